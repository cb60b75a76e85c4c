#pragma once

#include "CondorThread.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QStringList>

namespace GUI
{
// Merges a worker's rows into a model's rows by the key in column 0: known rows are updated in
// place (columns first..last copied and reported), new ones appended, vanished ones removed, so
// that selections survive a refresh. The model hands in its begin/end callbacks.
template <typename Model>
void mergeCondorRows(Model& model, QList<QStringList>& rows, const CondorRows& fresh, int first,
                     int last)
{
    QHash<QString, int> index;
    for (int r = 0; r < rows.size(); ++r)
        index.insert(rows[r].value(0), r);
    for (const CondorRow& row : fresh)
    {
        QStringList texts;
        for (const UTILITIES::String& text : row)
            texts << QString::fromStdWString(text);
        const QString key = texts.value(0);
        const auto found = index.find(key);
        if (found != index.end())
        {
            const int r = found.value();
            index.erase(found);
            if (first > last)
                continue;
            bool changed = false;
            for (int c = first; c <= last && c < texts.size(); ++c)
                if (rows[r][c] != texts[c])
                {
                    rows[r][c] = texts[c];
                    changed = true;
                }
            // Unchanged rows are not reported: a view repaints only what moved.
            if (changed)
                emit model.dataChanged(model.index(r, first), model.index(r, last));
        }
        else
        {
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
}
} // namespace GUI
