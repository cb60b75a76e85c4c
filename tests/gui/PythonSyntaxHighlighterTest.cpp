/*
 * Runs a syntax highlighter over short texts and checks which colour, bold and italic each listed
 * character ends up with. Each table row pairs a text with spans; highlight() turns the text into
 * one style word per character, asking styleAt() for each position, and the test compares the
 * words inside the spans. No window is needed, because the formats are read from the layouts of
 * the document's blocks.
 */
#include "gui/PythonSyntaxHighlighter.h"

#include "MainWindowTestSupport.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TESTING;

namespace
{
// What the highlighter gave one character: colour, bold, italic. "plain" when nothing.
std::string styleAt(const QTextBlock& block, int position)
{
    // Ranges are half-open: start 2 with length 4 covers positions 2 to 5. The first range that
    // holds the position and carries a foreground colour decides the result.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (position >= range.start && position < range.start + range.length)
        {
            const QTextCharFormat& format = range.format;
            // A range without a colour of its own is passed over, so a later range over the same
            // position can still answer.
            if (!format.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            const QColor colour = format.foreground().color();
            std::string style;
            // Colours without a name here fall through to their hex form, so a failed comparison
            // prints the colour that was found.
            if (colour == QColor(255, 150, 0))
                style = "orange";
            else if (colour == QColor(Qt::darkBlue))
                style = "darkblue";
            else if (colour == QColor(Qt::cyan))
                style = "cyan";
            else if (colour == QColor(Qt::red))
                style = "red";
            else if (colour == QColor(Qt::darkMagenta))
                style = "magenta";
            else if (colour == QColor(Qt::blue))
                style = "blue";
            else if (colour == QColor(Qt::darkGreen))
                style = "green";
            else
                style = colour.name().toStdString();
            // Bold is appended before italic, so a character with both would read "blue bold
            // italic"; the expected texts in the table have to keep that order.
            if (format.fontWeight() == QFont::Bold)
                style += " bold";
            if (format.fontItalic())
                style += " italic";
            return style;
        }
    return "plain";
}

// The style of every character of every line, one entry per character.
std::vector<std::vector<std::string>> highlight(const QString& text)
{
    QTextDocument document;
    // Declared after the document, so it is destroyed first, while the document it is attached to
    // still exists.
    GUI::PythonSyntaxHighlighter highlighter;
    highlighter.setDocument(&document);
    document.setPlainText(text);
    // Attaching schedules a full pass for the event loop; run it now.
    highlighter.rehighlight();
    std::vector<std::vector<std::string>> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    {
        std::vector<std::string> styles;
        // A block's length counts its paragraph separator too. "x=0x1F" has length 7 and gives 6
        // entries; an empty line has length 1 and gives none.
        for (int i = 0; i < block.length() - 1; ++i)
            styles.push_back(styleAt(block, i));
        lines.push_back(styles);
    }
    return lines;
}

struct Span
{
    // Counted from 0, as are the character positions.
    int line;
    int from;
    int to; // exclusive
    const char* style;
};

struct Case
{
    const char* name;
    const char* text;
    // Characters outside the spans are not compared: the row for "x = 0x1F" says nothing about
    // character 0.
    std::vector<Span> spans;
};
} // namespace

TEST(PythonSyntaxHighlighter, ColoursEachLineByTheLastMatchingRule)
{
    startOffscreenApplication();
    const Case cases[] = {
        {"hexadecimal number after a bare equals sign",
         "x=0x1F",
         {{0, 0, 1, "plain"}, {0, 1, 2, "cyan bold"}, {0, 2, 6, "orange"}}},
        {"equals sign before a blank keeps the default",
         "x = 0x1F",
         {{0, 1, 4, "plain"}, {0, 4, 8, "orange"}}},
        {"real number: point and sign are operators",
         "1.5e-3",
         {{0, 0, 1, "orange"},
          {0, 1, 2, "cyan bold"},
          {0, 2, 4, "orange"},
          {0, 4, 5, "cyan bold"},
          {0, 5, 6, "orange"}}},
        {"a called keyword is a function name",
         "print(a)",
         {{0, 0, 5, "blue italic"},
          {0, 5, 6, "cyan bold"},
          {0, 6, 7, "plain"},
          {0, 7, 8, "cyan bold"}}},
        {"keyword not called", "return x", {{0, 0, 6, "darkblue bold"}, {0, 6, 8, "plain"}}},
        {"comment covers placeholders", "# see ${a}", {{0, 0, 10, "green italic"}}},
        {"placeholder inside a string inside a call",
         "cmd.append(\"${x}\")",
         {{0, 0, 3, "plain"},
          {0, 3, 4, "cyan bold"},
          {0, 4, 10, "blue italic"},
          {0, 10, 11, "cyan bold"},
          {0, 11, 12, "red"},
          {0, 12, 16, "magenta bold"},
          {0, 16, 17, "red"},
          {0, 17, 18, "cyan bold"}}},
        {"two strings are one red run",
         "a = \"x\" + \"y\"",
         {{0, 0, 4, "plain"}, {0, 4, 13, "red"}}},
        {"word operator without a boundary in front",
         "within",
         {{0, 0, 4, "plain"}, {0, 4, 6, "cyan bold"}}},
        {"a placeholder over two lines is none",
         "\"${a\n}\"",
         {{0, 0, 2, "plain"},
          {0, 2, 3, "cyan bold"},
          {0, 3, 4, "plain"},
          {1, 0, 1, "cyan bold"},
          {1, 1, 2, "plain"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto lines = highlight(QString::fromUtf8(c.text));
        for (const Span& span : c.spans)
        {
            // A failed ASSERT leaves the whole test, so the rows after it are not run; a failed
            // EXPECT below lets the loop go on to the next character.
            ASSERT_LT(static_cast<std::size_t>(span.line), lines.size());
            for (int i = span.from; i < span.to; ++i)
            {
                ASSERT_LT(static_cast<std::size_t>(i), lines[span.line].size());
                EXPECT_EQ(lines[span.line][i], span.style)
                    << "line " << span.line << ", character " << i;
            }
        }
    }
}
