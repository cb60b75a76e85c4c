#pragma once

#include "CondorThread.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace GUI
{
// Whether the shown text equals the worker's text, without converting either: most cells of a
// refresh are unchanged. Characters beyond the 16-bit range, and surrogates, are compared
// converted.
inline bool sameCondorText(const QString& shown, const UTILITIES::String& text)
{
    if (static_cast<std::size_t>(shown.size()) < text.size())
        return false;
    const QChar* units = shown.constData();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<char32_t>(text[i]);
        if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
            return shown == QString::fromStdWString(text);
        if (units[i].unicode() != c)
            return false;
    }
    return static_cast<std::size_t>(shown.size()) == text.size();
}

// The worker's text as the model shows it: QString::fromStdWString's text, converted unit by unit
// where every character fits one unit, which is the rule for the tools' answers. That conversion
// drops a leading byte order mark, so such a text takes its way.
inline QString toShownCondorText(const UTILITIES::String& text)
{
    if (!text.empty() && static_cast<char32_t>(text.front()) == 0xFEFF)
        return QString::fromStdWString(text);
    QString shown(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* units = shown.data();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<char32_t>(text[i]);
        if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
            return QString::fromStdWString(text);
        units[i] = QChar(static_cast<char16_t>(c));
    }
    return shown;
}

// shown = toShownCondorText(text), in shown's own storage where it can: a refresh rewrites
// thousands of texts of the same length.
inline void setShownCondorText(QString& shown, const UTILITIES::String& text)
{
    const bool oneUnitEach = !text.empty() && static_cast<char32_t>(text.front()) != 0xFEFF &&
                             std::all_of(text.begin(), text.end(),
                                         [](UTILITIES::Char unit)
                                         {
                                             const auto c = static_cast<char32_t>(unit);
                                             return c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF);
                                         });
    if (!oneUnitEach)
    {
        shown = toShownCondorText(text);
        return;
    }
    shown.resize(static_cast<qsizetype>(text.size()));
    QChar* units = shown.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        units[i] = QChar(static_cast<char16_t>(text[i]));
}

// Copies the worker's columns first..last of a row into the model's row; true when a text
// changed.
inline bool updateCondorRow(QStringList& shown, const CondorRow& row, int first, int last)
{
    bool changed = false;
    const int columns = static_cast<int>(row.size());
    for (int c = first; c <= last && c < columns; ++c)
    {
        const UTILITIES::String& text = row[static_cast<std::size_t>(c)];
        if (!sameCondorText(shown[c], text))
        {
            setShownCondorText(shown[c], text);
            changed = true;
        }
    }
    return changed;
}

// Whether the worker's rows carry the model's keys in the model's order, and these keys are
// distinct (they ascend, by length first or as texts). A refresh of the same jobs then updates
// every row where it stands, without a conversion or a look-up per row.
inline bool sameCondorKeys(const QList<QStringList>& rows, const CondorRows& fresh)
{
    if (static_cast<std::size_t>(rows.size()) != fresh.size())
        return false;
    bool byLength = true;
    bool asText = true;
    for (qsizetype r = 0; r < rows.size(); ++r)
    {
        const CondorRow& row = fresh[static_cast<std::size_t>(r)];
        if (rows[r].isEmpty() || row.empty() || !sameCondorText(rows[r].front(), row.front()))
            return false;
        if (r == 0)
            continue;
        const QString& before = rows[r - 1].front();
        const QString& key = rows[r].front();
        byLength = byLength &&
                   (before.size() < key.size() || (before.size() == key.size() && before < key));
        asText = asText && before < key;
        if (!byLength && !asText)
            return false;
    }
    return true;
}

// Merges a worker's rows into a model's rows by the key in column 0: known rows are updated in
// place (columns first..last copied and reported), new ones appended, vanished ones removed, so
// that selections survive a refresh. The model hands in its begin/end callbacks. Only the texts
// that changed are converted. True when the rows carried the worker's keys in the worker's order,
// so that the model's rows now stand as the worker's.
template <typename Model>
bool mergeCondorRows(Model& model, QList<QStringList>& rows, const CondorRows& fresh, int first,
                     int last)
{
    // Unchanged rows are not reported: a view repaints only what moved.
    if (sameCondorKeys(rows, fresh))
    {
        if (first > last)
            return true;
        // Neighbouring changed rows are reported in one signal: the views handle a run of them
        // at once instead of row by row.
        int changedFrom = -1;
        const int count = static_cast<int>(rows.size());
        for (int r = 0; r <= count; ++r)
        {
            const bool changed =
                r < count &&
                updateCondorRow(rows[r], fresh[static_cast<std::size_t>(r)], first, last);
            if (changed && changedFrom < 0)
                changedFrom = r;
            else if (!changed && changedFrom >= 0)
            {
                emit model.dataChanged(model.index(changedFrom, first), model.index(r - 1, last));
                changedFrom = -1;
            }
        }
        return true;
    }
    QHash<QString, int> index;
    index.reserve(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        index.insert(rows[r].value(0), r);
    for (const CondorRow& row : fresh)
    {
        const QString key = row.empty() ? QString() : QString::fromStdWString(row.front());
        const auto found = index.find(key);
        if (found != index.end())
        {
            const int r = found.value();
            index.erase(found);
            if (first <= last && updateCondorRow(rows[r], row, first, last))
                emit model.dataChanged(model.index(r, first), model.index(r, last));
        }
        else
        {
            QStringList texts;
            texts.reserve(static_cast<qsizetype>(row.size()));
            for (const UTILITIES::String& text : row)
                texts << QString::fromStdWString(text);
            model.beginInsertRowsFor(rows.size());
            rows.append(texts);
            model.endInsertRowsFor();
        }
    }
    // Removed from the bottom up, so that the positions still hold.
    QList<int> gone = index.values();
    std::sort(gone.begin(), gone.end(), std::greater<int>());
    for (const int r : gone)
    {
        model.beginRemoveRowsFor(r);
        rows.removeAt(r);
        model.endRemoveRowsFor();
    }
    return false;
}

// mergeCondorRows for a model whose rows stand as the worker's rows of a former refresh, told
// which rows may have changed since (ascending): only those are compared, with the same updates
// and signals as the whole merge. False, with nothing done, when the row count or a key of these
// rows differs; the whole merge is needed then.
template <typename Model>
bool mergeChangedCondorRows(Model& model, QList<QStringList>& rows, const CondorRows& fresh,
                            const std::vector<std::size_t>& changed, int first, int last)
{
    if (static_cast<std::size_t>(rows.size()) != fresh.size())
        return false;
    for (const std::size_t r : changed)
    {
        const auto row = static_cast<qsizetype>(r);
        if (row >= rows.size() || rows[row].isEmpty() || fresh[r].empty() ||
            !sameCondorText(rows[row].front(), fresh[r].front()))
            return false;
    }
    if (first > last)
        return true;
    // A run of neighbouring changed rows is reported once it ends, as the whole merge does.
    int changedFrom = -1;
    int previous = -1;
    for (const std::size_t r : changed)
    {
        const int row = static_cast<int>(r);
        if (changedFrom >= 0 && row != previous + 1)
        {
            emit model.dataChanged(model.index(changedFrom, first), model.index(previous, last));
            changedFrom = -1;
        }
        if (updateCondorRow(rows[row], fresh[r], first, last))
        {
            if (changedFrom < 0)
                changedFrom = row;
            previous = row;
        }
        else if (changedFrom >= 0)
        {
            emit model.dataChanged(model.index(changedFrom, first), model.index(previous, last));
            changedFrom = -1;
        }
    }
    if (changedFrom >= 0)
        emit model.dataChanged(model.index(changedFrom, first), model.index(previous, last));
    return true;
}
} // namespace GUI
