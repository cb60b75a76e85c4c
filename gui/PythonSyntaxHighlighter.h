#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

namespace GUI
{
// Colours the Python scripts of batch commands: keywords, numbers, operators, strings, "${...}"
// placeholders, function calls and comments. Each line is coloured alone, by a fixed list of
// rules in which a later rule's colour wins over an earlier one's.
class PythonSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // Without a document; the owner attaches it with setDocument.
    PythonSyntaxHighlighter();

protected:
    void highlightBlock(const QString& text) override;

private:
    struct HighlightingRule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };

    std::vector<HighlightingRule> m_rules;
};
} // namespace GUI
