/*
 * Checks the line-number margin and the cursor-line highlight of the script editor. The fixture
 * builds a new editor for each test; the test fills it with text and compares what the editor
 * reports with values worked out separately from font metrics, the document layout or the pixels
 * of a grabbed image. Tests that depend on geometry resize and show the editor first, because the
 * places of the numbers follow the visible area and the scroll bar.
 */
#include "gui/BatchExporterEditor.h"

#include "MainWindowTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace TESTING;

namespace
{
// Joins without a trailing newline, so the document gets exactly count blocks: lines(3) gives "x =
// 0", "x = 1" and "x = 2".
QString lines(int count)
{
    QStringList text;
    for (int i = 0; i < count; ++i)
        text << QStringLiteral("x = %1").arg(i);
    return text.join(QLatin1Char('\n'));
}

class ScriptEditor : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { startOffscreenApplication(); }

    int digitWidth() const { return editor.fontMetrics().horizontalAdvance(QLatin1Char('9')); }
    QWidget* margin() const
    {
        // Looks the margin up by its meta-object class name, so no declaration of that class is
        // needed here. Null means that no direct child matches; the tests assert against it before
        // use.
        for (QObject* child : editor.children())
            if (child->inherits("GUI::LineNumberArea"))
                return static_cast<QWidget*>(child);
        return nullptr;
    }

    GUI::BatchExporterEditor editor;
};
} // namespace

TEST_F(ScriptEditor, TheMarginGrowsByOneDigitAtTenAndAtAHundredLines)
{
    QWidget* area = margin();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->parentWidget(), &editor);
    // An empty document still holds one block, hence room for one digit plus 3 pixels.
    EXPECT_EQ(editor.lineNumberAreaWidth(), 3 + digitWidth());
    editor.resize(300, 200);
    editor.show();
    const auto empty = editor.lineNumberPlaces(area->rect());
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.front().number, 1);

    struct Step
    {
        int lines;
        int digits;
    };
    for (const Step step : {Step{9, 1}, Step{10, 2}, Step{99, 2}, Step{100, 3}})
    {
        SCOPED_TRACE(step.lines);
        editor.setPlainText(lines(step.lines));
        EXPECT_EQ(editor.lineNumberAreaWidth(), 3 + step.digits * digitWidth());
        // The text area has to start where the margin ends, or the numbers would cover the text.
        EXPECT_EQ(editor.viewport()->geometry().left() - editor.contentsRect().left(),
                  editor.lineNumberAreaWidth());
        EXPECT_EQ(area->width(), editor.lineNumberAreaWidth());
    }
}

TEST_F(ScriptEditor, TheCursorLineIsHighlightedUnlessReadOnly)
{
    editor.setPlainText(lines(3));
    // textCursor() returns a copy, so the move takes effect only through setTextCursor(). From the
    // start of the text, Down lands in block 1.
    QTextCursor cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::Down);
    editor.setTextCursor(cursor);
    const QList<QTextEdit::ExtraSelection> selections = editor.extraSelections();
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections.front().format.background().color(), QColor(Qt::yellow).lighter(160));
    EXPECT_TRUE(selections.front().format.property(QTextFormat::FullWidthSelection).toBool());
    EXPECT_EQ(selections.front().cursor.blockNumber(), 1);
    EXPECT_FALSE(selections.front().cursor.hasSelection());

    editor.setReadOnly(true);
    // Moves on to block 2, so that the highlight is judged after a cursor move in read-only mode
    // too.
    cursor.movePosition(QTextCursor::Down);
    editor.setTextCursor(cursor);
    EXPECT_TRUE(editor.extraSelections().isEmpty());
}

TEST_F(ScriptEditor, NumbersFollowTheTextWhenScrolled)
{
    editor.resize(300, 200);
    editor.show();
    editor.setPlainText(lines(500));
    QWidget* area = margin();
    ASSERT_NE(area, nullptr);
    QTextDocument* document = editor.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QScrollBar* bar = editor.verticalScrollBar();
    const int lineSpacing = editor.fontMetrics().lineSpacing();
    const auto topOf = [&](int line)
    {
        // Turns a line's position in the document into one in the viewport. The bar is read at
        // each call, so the result follows the scrolling.
        return static_cast<int>(
                   layout->blockBoundingRect(document->findBlockByNumber(line)).top()) -
               bar->value();
    };
    for (const int line : {0, 1, 2, 250, 480})
    {
        SCOPED_TRACE(line);
        // Adding the bar's value cancels the subtraction in topOf() and leaves the absolute
        // position. The assertion after it fails if the bar had to clamp that value.
        bar->setValue(topOf(line) + bar->value());
        ASSERT_EQ(topOf(line), 0);
        // Walking every line from the first gives the same numbers at the same places.
        std::vector<std::pair<int, int>> expected;
        // Lines cut by the upper or lower edge count as visible, so both bounds are inclusive.
        for (int i = 0; i < document->blockCount(); ++i)
            if (topOf(i) + lineSpacing >= 0 && topOf(i) <= area->rect().bottom())
                expected.emplace_back(i + 1, topOf(i));
        std::vector<std::pair<int, int>> painted;
        for (const auto& place : editor.lineNumberPlaces(area->rect()))
            painted.emplace_back(place.number, place.rect.top());
        EXPECT_EQ(painted, expected);
        // The line scrolled to the top edge carries its own number there.
        EXPECT_NE(std::find(painted.begin(), painted.end(), std::make_pair(line + 1, 0)),
                  painted.end());
    }
}

TEST_F(ScriptEditor, TheMarginPaintsBlackNumbersOnLightGrey)
{
    editor.resize(300, 200);
    editor.show();
    editor.setPlainText(lines(30));
    QWidget* area = margin();
    ASSERT_NE(area, nullptr);
    const QImage shot = area->grab().toImage();
    bool grey = false;
    bool dark = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
        {
            const QColor pixel = shot.pixelColor(x, y);
            grey = grey || pixel == QColor(Qt::lightGray);
            // Smoothed digits need not contain pure black, so a threshold is used. Light grey has
            // a lightness of 192 and cannot pass for dark.
            dark = dark || pixel.lightness() < 100;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(dark);
}
