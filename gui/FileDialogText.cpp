/*
 * Rewrites file filters and start folders into what Qt's dialogs take. A '|' in the filter decides
 * the form: with it the parts are read in pairs, without it the text is split at ";;". Either way
 * the entries are rebuilt by the same helpers and joined with ";;".
 */
#include "FileDialogText.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace GUI
{
namespace
{
// The patterns of one entry, separated by blanks as Qt expects, "*.*" as "*".
QString qtPatterns(const QString& patterns)
{
    QStringList result;
    // Blanks separate patterns as ';' does, and empty pieces are dropped: "*.xml; *.*" becomes
    // "*.xml *".
    for (QString pattern :
         patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts))
        result.push_back(pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    return result.join(QLatin1Char(' '));
}

// "Name (patterns)" with the patterns in Qt's form; a bare pattern list stays bare.
QString qtEntry(const QString& description, const QString& patterns)
{
    const QString name = description.trimmed();
    if (name.isEmpty())
        return qtPatterns(patterns);
    return name + QStringLiteral(" (") + qtPatterns(patterns) + QLatin1Char(')');
}

const QRegularExpression& namedEntry()
{
    // The expression is anchored at the end and its parentheses cannot nest, so the last pair
    // holds the patterns: "Data (old) (*.txt)" gives "Data (old)" and "*.txt".
    static const QRegularExpression expression(QStringLiteral("^(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    return expression;
}
} // namespace

QString toQtFileFilter(const QString& filter)
{
    QStringList entries;
    if (filter.contains(QLatin1Char('|')))
    {
        const QStringList parts = filter.split(QLatin1Char('|'));
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        {
            // The description's own "(...)" repeats the patterns that follow it.
            const QRegularExpressionMatch named = namedEntry().match(parts[i]);
            // A pair of blanks, as a trailing "||" leaves behind, would only add an empty entry.
            if (parts[i].trimmed().isEmpty() && parts[i + 1].trimmed().isEmpty())
                continue;
            entries.push_back(
                qtEntry(named.hasMatch() ? named.captured(1) : parts[i], parts[i + 1]));
        }
        // A last part without a partner holds no '|', so the nested call takes the branch below
        // and goes no deeper.
        if (parts.size() % 2 == 1 && !parts.back().trimmed().isEmpty())
            entries.push_back(toQtFileFilter(parts.back()));
        return entries.join(QStringLiteral(";;"));
    }
    for (const QString& entry : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
    {
        const QRegularExpressionMatch named = namedEntry().match(entry);
        if (named.hasMatch())
            entries.push_back(qtEntry(named.captured(1), named.captured(2)));
        else if (!entry.trimmed().isEmpty())
            entries.push_back(qtPatterns(entry));
    }
    return entries.join(QStringLiteral(";;"));
}

QString toDialogStart(const QString& start)
{
    // "c:", "c:/data" and a leading double backslash match; "c:data" does not.
    static const QRegularExpression windowsPath(
        QStringLiteral("^\\s*([A-Za-z]:([\\\\/]|$)|\\\\\\\\)"));
    if (windowsPath.match(start).hasMatch())
        return QDir::homePath();
    return start;
}
} // namespace GUI
