/*
 * Drives the merge that brings a shown table up to date with freshly read rows, using a fake model
 * that notes each report as text. Cases are written as "key=value" strings, turned into the two
 * row types the merge takes, and turned back into strings for comparison. One test runs the whole
 * merge, one holds the shortcut that is told the changed rows against it, and one compares the
 * text conversion with Qt's own. The order of the events matters as much as the resulting rows.
 */
#include "gui/CondorRowMerge.h"

#include "utilities/StringHelpers.h"

#include <QModelIndex>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Records what the merge reports, in order: "changed <first row>-<last row>", "insert <row>",
// "remove <row>".
struct RecordingModel
{
    std::vector<std::string> events;
    // Rows asked for through index(), in call order; dataChanged() takes the two newest as the
    // ends of its range.
    std::vector<int> indexedRows;

    QModelIndex index(int row, int)
    {
        // The returned index is invalid and carries no row, so the number has to be kept here for
        // dataChanged().
        indexedRows.push_back(row);
        return QModelIndex();
    }
    // The two indexes of a report may be made in either order.
    void dataChanged(const QModelIndex&, const QModelIndex&)
    {
        const std::size_t n = indexedRows.size();
        if (n < 2)
        {
            events.push_back("changed without indexes");
            return;
        }
        // minmax returns references into indexedRows, which stay valid because nothing is appended
        // before both become text. Indexes made for row 2 and then row 1 give "changed 1-2".
        const auto [top, bottom] = std::minmax(indexedRows[n - 2], indexedRows[n - 1]);
        events.push_back("changed " + std::to_string(top) + "-" + std::to_string(bottom));
    }
    void beginInsertRowsFor(int row) { events.push_back("insert " + std::to_string(row)); }
    // The merge needs the end calls to compile against this type, but only the begin calls leave
    // an event.
    void endInsertRowsFor() {}
    void beginRemoveRowsFor(int row) { events.push_back("remove " + std::to_string(row)); }
    void endRemoveRowsFor() {}
};

// Rows of a key and one value: "key=value".
QList<QStringList> shownRows(const std::vector<std::string>& rows)
{
    QList<QStringList> shown;
    for (const std::string& row : rows)
        shown.append(QString::fromStdString(row).split(QLatin1Char('=')));
    return shown;
}

GUI::CondorRows freshRows(const std::vector<std::string>& rows)
{
    GUI::CondorRows fresh;
    for (const std::string& row : rows)
    {
        // Cuts at the first '=' while shownRows() splits at each one, so a test value must not
        // contain another. Without any '=', find gives npos, at + 1 wraps to 0, and the whole text
        // becomes both key and value.
        const std::size_t at = row.find('=');
        fresh.push_back({UTILITIES::narrowToWide(row.substr(0, at)),
                         UTILITIES::narrowToWide(row.substr(at + 1))});
    }
    return fresh;
}

// Undoes shownRows(), so that merged rows can be compared with the strings of a case.
std::vector<std::string> texts(const QList<QStringList>& rows)
{
    std::vector<std::string> result;
    for (const QStringList& row : rows)
        result.push_back(row.join(QLatin1Char('=')).toStdString());
    return result;
}
} // namespace

// Known rows keep their shown place even if the fresh ones come in another order: a=1, b=2 merged
// with b=2, a=3 gives a=3, b=2 and a single change in row 0. Rows with new keys are appended.
TEST(CondorRowMerge, RowsAreMatchedByKeyWhateverTheirOrderAndRepeatedKeys)
{
    const struct
    {
        const char* name;
        std::vector<std::string> shown;
        std::vector<std::string> fresh;
        std::vector<std::string> merged;
        // Rows are counted in the table as it is at that moment. In the last case key 3 changes at
        // row 2 and key 4 is inserted at row 3 before row 1 goes; with the removal first, key 3
        // would sit at row 1. Neighbouring changes form one run for the keys 1 to 5, but are
        // reported singly for b, a, c.
        std::vector<std::string> events;
    } cases[] = {
        {"same jobs, numbered keys",
         {"8=a", "9=b", "10=c"},
         {"8=a", "9=x", "10=c"},
         {"8=a", "9=x", "10=c"},
         {"changed 1-1"}},
        {"same jobs, neighbours changed",
         {"1=a", "2=b", "3=c", "4=d", "5=e"},
         {"1=v", "2=w", "3=c", "4=d", "5=z"},
         {"1=v", "2=w", "3=c", "4=d", "5=z"},
         {"changed 0-1", "changed 4-4"}},
        {"same slots, named keys",
         {"slot1@a=Idle", "slot10@a=Idle", "slot2@a=Idle"},
         {"slot1@a=Busy", "slot10@a=Idle", "slot2@a=Busy"},
         {"slot1@a=Busy", "slot10@a=Idle", "slot2@a=Busy"},
         {"changed 0-0", "changed 2-2"}},
        {"same keys, neither order ascending",
         {"b=1", "a=2", "c=3"},
         {"b=1", "a=5", "c=6"},
         {"b=1", "a=5", "c=6"},
         {"changed 1-1", "changed 2-2"}},
        {"same keys, other order", {"a=1", "b=2"}, {"b=2", "a=3"}, {"a=3", "b=2"}, {"changed 0-0"}},
        // The last row of a repeated key is the known one; a second fresh row of it is new.
        {"repeated key",
         {"a=1", "a=2"},
         {"a=3", "a=4"},
         {"a=1", "a=3", "a=4"},
         {"changed 1-1", "insert 2"}},
        {"one gone, one new",
         {"1=a", "2=b", "3=c"},
         {"1=a", "3=x", "4=d"},
         {"1=a", "3=x", "4=d"},
         {"changed 2-2", "insert 3", "remove 1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingModel model;
        QList<QStringList> rows = shownRows(c.shown);
        GUI::mergeCondorRows(model, rows, freshRows(c.fresh), 1, 1);
        EXPECT_EQ(texts(rows), c.merged);
        EXPECT_EQ(model.events, c.events);
    }
}

TEST(CondorRowMerge, ToldTheChangedRowsTheMergeComparesOnlyThoseAndReportsAsTheWholeMerge)
{
    const struct
    {
        const char* name;
        std::vector<std::string> shown;
        std::vector<std::string> fresh;
        // Positions in fresh, which are positions in shown too as long as keys and row counts
        // agree.
        std::vector<std::size_t> changed;
        // False where the shortcut has to decline: a told row has another key, or the row counts
        // differ.
        bool inPlace;
        std::vector<std::string> events;
    } cases[] = {
        {"neighbours",
         {"1=a", "2=b", "3=c", "4=d"},
         {"1=a", "2=x", "3=y", "4=d"},
         {1, 2},
         true,
         {"changed 1-2"}},
        // A row told as changed may hold its text: it ends a run like an unchanged one.
        {"told but unchanged inside a run",
         {"1=a", "2=b", "3=c", "4=d"},
         {"1=x", "2=b", "3=y", "4=z"},
         {0, 1, 2, 3},
         true,
         {"changed 0-0", "changed 2-3"}},
        {"apart",
         {"1=a", "2=b", "3=c", "4=d"},
         {"1=x", "2=b", "3=c", "4=y"},
         {0, 3},
         true,
         {"changed 0-0", "changed 3-3"}},
        {"nothing told", {"1=a", "2=b"}, {"1=a", "2=b"}, {}, true, {}},
        {"a told key differs", {"1=a", "2=b"}, {"1=a", "5=b"}, {1}, false, {}},
        {"another row count", {"1=a", "2=b"}, {"1=a", "2=b", "3=c"}, {2}, false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GUI::CondorRows fresh = freshRows(c.fresh);
        RecordingModel told;
        QList<QStringList> rows = shownRows(c.shown);
        EXPECT_EQ(GUI::mergeChangedCondorRows(told, rows, fresh, c.changed, 1, 1), c.inPlace);
        // Declined cases expect no events, so a report made before giving up fails here.
        EXPECT_EQ(told.events, c.events);
        if (!c.inPlace)
        {
            EXPECT_EQ(texts(rows), c.shown) << "nothing done";
            continue;
        }
        // The whole merge gets its own copy of the shown rows and finds the changes by itself;
        // both ways must end in the same rows and the same reports.
        RecordingModel whole;
        QList<QStringList> wholeRows = shownRows(c.shown);
        EXPECT_TRUE(GUI::mergeCondorRows(whole, wholeRows, fresh, 1, 1));
        EXPECT_EQ(texts(rows), texts(wholeRows));
        EXPECT_EQ(told.events, whole.events);
    }
}

TEST(CondorRowMerge, TextsAreShownAsQtConvertsThem)
{
    const std::wstring texts[] = {
        L"",
        L"slot1@node",
        L"kn\u00f8ten \u20ac",
        L"\U0001F600 beyond one unit",
        L"\ufeffleading byte order mark",
        L"inner \ufeff mark",
        L"\ufffe\uffff",
        std::wstring(1, static_cast<wchar_t>(0xD800)) + L" lone surrogate",
        std::wstring(1, L'\0') + L"zero",
    };
    for (const std::wstring& text : texts)
    {
        SCOPED_TRACE(QString::fromStdWString(text).toStdString());
        // Qt sets the expected text, so whatever it does with a byte order mark or a lone
        // surrogate is demanded of toShownCondorText() too.
        const QString expected = QString::fromStdWString(text);
        EXPECT_EQ(GUI::toShownCondorText(text), expected);
    }
}
