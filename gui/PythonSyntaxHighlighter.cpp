/*
 * Compiles a fixed list of pattern and format pairs once and applies it to each line Qt asks to
 * have coloured. The rules run in list order and setFormat replaces what an earlier rule set, so
 * the position in the list is the priority. No state passes from line to line.
 */
#include "PythonSyntaxHighlighter.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace GUI
{
namespace
{
QTextCharFormat makeFormat(const QColor& colour, int weight, bool italic = false)
{
    QTextCharFormat format;
    format.setForeground(QBrush(colour, Qt::SolidPattern));
    // Normal is the editor's own weight; left unset, the run keeps the editor's font.
    if (weight != QFont::Normal)
        format.setFontWeight(weight);
    if (italic)
        format.setFontItalic(true);
    return format;
}
} // namespace

PythonSyntaxHighlighter::PythonSyntaxHighlighter()
    : QSyntaxHighlighter(static_cast<QObject*>(nullptr))
{
    const QColor number(255, 150, 0);
    // Moving a rule changes the result. In "print(" the keyword rule first makes the word bold
    // dark blue, then the call rule turns it blue and italic and the bold is gone. In "0x1F" the
    // first number rule finds only "0" and "1", and the hexadecimal rule later covers the whole
    // literal.
    const struct
    {
        const char* pattern;
        QTextCharFormat format;
    } rules[] = {
        {R"(\b(assert|break|continue|del|elif|else|except|exec|finally|for|global|if|lambda|pass|print|raise|return|try|while|yield|as|with)\b)",
         makeFormat(Qt::darkBlue, QFont::Bold)},
        {R"((\d+\.?\d*|\d*\.\d+)([eE][+-]?[0-9]+)?)", makeFormat(number, QFont::Normal)},
        {R"(0\d+)", makeFormat(number, QFont::Normal)},
        {R"(0[xX][a-fA-F0-9]+)", makeFormat(number, QFont::Normal)},
        {R"(\d+L)", makeFormat(number, QFont::Normal)},
        {R"(\d+)", makeFormat(number, QFont::Normal)},
        // No word boundary in front: the end of "within" counts as "in".
        {R"((in|is|and|or|not)\b)", makeFormat(Qt::cyan, QFont::Bold)},
        // A one-character operator needs a word character right after it.
        {R"(\b!=|==|<<|>>|[-~+/*%=<>&^|.]\b)", makeFormat(Qt::cyan, QFont::Bold)},
        {R"([]{}:(),;[])", makeFormat(Qt::cyan, QFont::Bold)},
        // From the first to the last double quote of the line.
        {R"(".*")", makeFormat(Qt::red, QFont::Normal)},
        {R"(\$\{.*\})", makeFormat(Qt::darkMagenta, QFont::Bold)},
        {R"(\b[A-Za-z0-9_]+(?=\())", makeFormat(Qt::blue, QFont::Normal, true)},
        {"#[^\n]*", makeFormat(Qt::darkGreen, QFont::Normal, true)},
    };
    for (const auto& rule : rules)
    {
        HighlightingRule compiled{QRegularExpression(QString::fromLatin1(rule.pattern)),
                                  rule.format};
        // Compiles the pattern now, as it is reused for every line.
        compiled.pattern.optimize();
        m_rules.push_back(std::move(compiled));
    }
}

void PythonSyntaxHighlighter::highlightBlock(const QString& text)
{
    for (const HighlightingRule& rule : m_rules)
    {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext())
        {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() > 0)
                setFormat(static_cast<int>(match.capturedStart()),
                          static_cast<int>(match.capturedLength()), rule.format);
        }
    }
    // The state is the same for every line, so editing a line that already has it does not make Qt
    // recolour the next one.
    setCurrentBlockState(0);
}
} // namespace GUI
