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

// shown becomes the worker's text as QString::fromStdWString gives it, in shown's own storage
// where every character fits one unit, which is the rule for the tools' answers: a refresh
// rewrites thousands of texts of the same length. The conversion drops a leading byte order
// mark, so such a text, and an empty one, take its way.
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
        shown = QString::fromStdWString(text);
        return;
    }
    shown.resize(static_cast<qsizetype>(text.size()));
    QChar* units = shown.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        units[i] = QChar(static_cast<char16_t>(text[i]));
}

// The worker's text as the model shows it.
inline QString toShownCondorText(const UTILITIES::String& text)
{
    QString shown;
    setShownCondorText(shown, text);
    return shown;
}

// Reports changed rows to a model's views, a run of neighbouring changed rows in one signal: the
// views handle the run at once instead of row by row. Rows are told in ascending order.
template <typename Model> class CondorChangedRuns
{
public:
    CondorChangedRuns(Model& model, int first, int last)
        : m_model(model), m_first(first), m_last(last)
    {
    }
    CondorChangedRuns(const CondorChangedRuns&) = delete;
    CondorChangedRuns& operator=(const CondorChangedRuns&) = delete;
    ~CondorChangedRuns() { flush(); }

    void tell(int row, bool changed)
    {
        if (m_from >= 0 && (!changed || row != m_to + 1))
            flush();
        if (!changed)
            return;
        if (m_from < 0)
            m_from = row;
        m_to = row;
    }

private:
    void flush()
    {
        if (m_from >= 0)
            emit m_model.dataChanged(m_model.index(m_from, m_first), m_model.index(m_to, m_last));
        m_from = -1;
    }

    Model& m_model;
    int m_first;
    int m_last;
    int m_from = -1;
    int m_to = -1;
};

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
        CondorChangedRuns<Model> runs(model, first, last);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            runs.tell(r, updateCondorRow(rows[r], fresh[static_cast<std::size_t>(r)], first, last));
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
    // Reported in the same runs as the whole merge reports them.
    CondorChangedRuns<Model> runs(model, first, last);
    for (const std::size_t r : changed)
    {
        const int row = static_cast<int>(r);
        runs.tell(row, updateCondorRow(rows[row], fresh[r], first, last));
    }
    return true;
}
} // namespace GUI
