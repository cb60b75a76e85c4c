/*
 * Drives a GUI::ItemSelector without a surrounding window: its child lists and buttons are looked
 * up by object name, clicked from code, and then compared with expected contents. List entries are
 * flattened to "text=key" strings, so one comparison covers caption, key and order. Signals are
 * caught by spies and reduced to their keys. GoogleTest builds a new selector for each test, but
 * the steps inside the button test build on one another.
 */
#include "gui/ItemSelector.h"

#include "MainWindowTestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace TESTING
{
namespace
{
class ItemSelectorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A QWidget needs an existing application object, and the fixture holds the selector as a
        // member, so this has to run before the first fixture is constructed.
        startOffscreenApplication();
        // The spies keep signal arguments as QVariant and keys() reads this type back out, so it
        // is registered before a spy is created.
        qRegisterMetaType<UTILITIES::String>("UTILITIES::String");
    }

    QListWidget* list(const char* name) { return selector.findChild<QListWidget*>(name); }
    // click() runs directly connected slots before it returns, so the checks can follow without
    // spinning the event loop.
    void press(const char* name) { selector.findChild<QPushButton*>(name)->click(); }

    // "text=key" of every entry, in list order.
    static std::vector<std::string> entries(QListWidget* list)
    {
        std::vector<std::string> result;
        for (int i = 0; i < list->count(); ++i)
            result.push_back(list->item(i)->text().toStdString() + "=" +
                             list->item(i)->data(Qt::UserRole).toString().toStdString());
        return result;
    }
    static std::vector<std::string> keys(const QSignalSpy& spy)
    {
        std::vector<std::string> result;
        for (const QList<QVariant>& call : spy)
            result.push_back(UTILITIES::wideToNarrow(call.at(0).value<UTILITIES::String>()));
        return result;
    }
    void select(QListWidget* list, const std::vector<int>& rows)
    {
        // setSelected adds to what is already selected, so the old selection has to go first. Rows
        // count from 0 in the list's current order, which shifts after every move.
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
    }

    GUI::ItemSelector selector;
    const GUI::ItemSelector::ItemMap all{
        {L"CSV", L"CSV files"}, {L"DB", L"Database"}, {L"Dir", L"File/Dir"}, {L"XML", L"XML list"}};
};
} // namespace

TEST_F(ItemSelectorTest, SetItemsFillsBothListsInKeyOrderWithoutTheSelectedInAvailable)
{
    // XML is passed before DB, yet Database is expected first: the order comes from the keys, not
    // from the argument.
    selector.setItems(all, {{L"XML", L"XML list"}, {L"DB", L"Database"}});
    EXPECT_EQ(entries(list("lW_Selected")),
              (std::vector<std::string>{"Database=DB", "XML list=XML"}));
    EXPECT_EQ(entries(list("lW_Available")),
              (std::vector<std::string>{"CSV files=CSV", "File/Dir=Dir"}));
    for (const char* name : {"lW_Selected", "lW_Available"})
        EXPECT_EQ(list(name)->selectionMode(), QAbstractItemView::ExtendedSelection) << name;

    // A second call replaces everything.
    selector.setItems(all, {});
    EXPECT_TRUE(entries(list("lW_Selected")).empty());
    EXPECT_EQ(list("lW_Available")->count(), 4);
}

TEST_F(ItemSelectorTest, ButtonsMoveEntriesToTheEndWithOneSignalPerItem)
{
    selector.setItems(all, {{L"Dir", L"File/Dir"}});
    QSignalSpy added(&selector, &GUI::ItemSelector::selectionAdded);
    QSignalSpy removed(&selector, &GUI::ItemSelector::selectionRemoved);

    // With Dir already selected, the available list is CSV, DB, XML, so rows 0 and 2 skip DB.
    select(list("lW_Available"), {0, 2}); // CSV, XML
    press("pb_add");
    EXPECT_EQ(keys(added), (std::vector<std::string>{"CSV", "XML"}));
    EXPECT_EQ(entries(list("lW_Selected")),
              (std::vector<std::string>{"File/Dir=Dir", "CSV files=CSV", "XML list=XML"}));
    EXPECT_EQ(entries(list("lW_Available")), (std::vector<std::string>{"Database=DB"}));

    select(list("lW_Selected"), {0});
    press("pb_remove");
    EXPECT_EQ(keys(removed), (std::vector<std::string>{"Dir"}));
    // Dir lands behind Database because moved entries are appended.
    EXPECT_EQ(entries(list("lW_Available")),
              (std::vector<std::string>{"Database=DB", "File/Dir=Dir"}));

    // Emptying the spy limits the next comparison to the signals of the following press.
    added.clear();
    press("pb_addAll");
    EXPECT_EQ(keys(added), (std::vector<std::string>{"DB", "Dir"}));
    EXPECT_EQ(list("lW_Available")->count(), 0);
    EXPECT_EQ(
        entries(list("lW_Selected")),
        (std::vector<std::string>{"CSV files=CSV", "XML list=XML", "Database=DB", "File/Dir=Dir"}));

    removed.clear();
    press("pb_removeAll");
    EXPECT_EQ(keys(removed), (std::vector<std::string>{"CSV", "XML", "DB", "Dir"}));
    EXPECT_EQ(list("lW_Selected")->count(), 0);
    EXPECT_EQ(list("lW_Available")->count(), 4);

    // Nothing selected: nothing moves, nothing is reported.
    added.clear();
    list("lW_Available")->clearSelection();
    press("pb_add");
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(list("lW_Available")->count(), 4);
}

TEST_F(ItemSelectorTest, ButtonCaptionsAndLabels)
{
    std::vector<std::string> captions;
    for (const char* name : {"pb_add", "pb_remove", "pb_addAll", "pb_removeAll"})
        captions.push_back(selector.findChild<QPushButton*>(name)->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{">", "<", ">>", "<<"}));
    std::vector<std::string> labels;
    // The search is recursive and the whole vector is compared, so an extra label anywhere in the
    // widget fails the test too.
    for (QLabel* label : selector.findChildren<QLabel*>())
        labels.push_back(label->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"Available Items", "Selected Items"}));
}
} // namespace TESTING
