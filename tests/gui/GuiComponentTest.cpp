/*
 * Checks the settings editors from outside: each test declares items in a settings store, builds
 * editors for them, drives the Qt widgets as a user would and compares what is shown with what is
 * stored. The display and the stored text are checked separately, because an editor may show a
 * clamped or reformatted value while the store keeps the original. Later tests build on the same
 * pattern for groups, whose dependent rows follow the main value, and for path choosers, which run
 * first against scripted dialogs and then against Qt's own. Items have to be declared, and their
 * flags and dependencies set, before the editor is built.
 */
#include "SettingsTestSupport.h"
#include "gui/BatchExporterComponent.h"
#include "gui/BatchExporterDlg.h"
#include "gui/CustomValidator.h"
#include "gui/GroupComponent.h"
#include "gui/PathComponent.h"
#include "gui/StringComponent.h"
#include "utilities/ValidatorPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest/QTest>

using namespace TESTING;
using UTILITIES::String;
using UTILITIES::Validator;

namespace
{
// GoogleTest constructs a new fixture for each test, so items declared in one test never reach
// another. Within a single test the items share one store and therefore need distinct names.
class GuiComponents : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Qt needs an application object before the
    // first widget is constructed.
    static void SetUpTestSuite() { startOffscreenApplication(); }

    // Builds the editor through the factory and takes ownership, since the result has no parent
    // widget to delete it. The pointer is null when the factory declines the item. The editor
    // works on the fixture's settings by address, and a test's local editors are destroyed before
    // that member is.
    std::unique_ptr<GUI::GuiComponent> make(const std::string& name)
    {
        return std::unique_ptr<GUI::GuiComponent>(GUI::createGuiComponent(&settings, wide(name)));
    }
    // Three path items below scratch: "source" (an existing file that must exist), "target"
    // (a file that may be new) and "folder" (a folder). Gives the existing file's path.
    String declarePathItems(const ScratchFolder& scratch)
    {
        // Only this file is written to disk. The target is merely declared, so a test that needs
        // its folder has to create it.
        const String existing = scratch.write("in/data.csv", "x");
        declareItem(settings, "source", 1, Validator::PATH_TYPE, {L"false", L"true", L"false"},
                    UTILITIES::wideToNarrow(existing));
        declareItem(settings, "target", 2, Validator::PATH_TYPE, {L"false", L"false", L"false"},
                    scratch.native("out/result.txt"));
        declareItem(settings, "folder", 3, Validator::PATH_TYPE, {L"false", L"false", L"true"},
                    scratch.native("in/"));
        return existing;
    }
    // Reads the store, not the widget, so a test can tell a value that was written from one that
    // is only displayed.
    std::string value(const std::string& name)
    {
        return UTILITIES::wideToNarrow(settings.getValue(wide(name)));
    }

    UTILITIES::Settings settings;
};

// Builds the base component directly instead of through the factory, so at first its layout holds
// only the label in column 0.
TEST_F(GuiComponents, BaseLaysOutTheLabelAndHandsOverItsWidgets)
{
    declareItem(settings, "text", 1, Validator::STRING_TYPE, {}, "abc");
    auto item = settings.find(L"text");
    GUI::GuiComponent component(&settings, L"text", &item->second);
    auto* layout = qobject_cast<QGridLayout*>(component.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "ElementLayout");
    EXPECT_EQ(layout->spacing(), 6);
    auto* label = qobject_cast<QLabel*>(layout->itemAtPosition(0, 0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "text label");
    EXPECT_EQ(label->size(), QSize(200, 22));
    EXPECT_TRUE(component.hasFixedHeight());

    auto* editor = new QLineEdit();
    component.addWidget(editor, 1);
    auto* row = new QLabel("row");
    // The row widget starts at row 1, column 0 and is expected to span three columns, while the
    // spacer added next must land in row 0, column 2.
    component.addRowWidget(row, 1, 0);
    component.addHorizontalSpacer(2);
    int rowSpan = 0, columnSpan = 0, r = 0, c = 0;
    layout->getItemPosition(layout->indexOf(row), &r, &c, &rowSpan, &columnSpan);
    EXPECT_EQ(columnSpan, 3);
    ASSERT_NE(layout->itemAtPosition(0, 2), nullptr);
    EXPECT_NE(layout->itemAtPosition(0, 2)->spacerItem(), nullptr);

    // The list starts with a pointer to a label that is already deleted. The call must drop that
    // entry rather than append to it, and must not dereference it.
    QList<QWidget*> taken{new QLabel("stale")};
    delete taken.front();
    component.takeWidgets(taken);
    // The order counts too: the label made by the constructor comes first, then the widgets in the
    // order they were added.
    EXPECT_EQ(taken, (QList<QWidget*>{label, editor, row}));
    EXPECT_EQ(layout->indexOf(editor), -1);
    // Taken widgets are the caller's now; a second call hands over nothing.
    QList<QWidget*> again;
    component.takeWidgets(again);
    EXPECT_TRUE(again.isEmpty());
    qDeleteAll(taken);

    // A QPointer turns null as soon as its object is destroyed, so the check below proves that
    // removeWidgets deletes the widget at once and does not just take it out of the layout.
    QPointer<QLineEdit> removed = new QLineEdit();
    component.addWidget(removed, 1);
    component.removeWidgets();
    EXPECT_TRUE(removed.isNull());
    EXPECT_EQ(layout->count(), 1); // the spacer stays
}

// Runs one item of each listed validator type through the factory, then the cases where it
// declines, then the one item that is recognised by its name.
TEST_F(GuiComponents, FactoryChoosesTheEditorByValidatorType)
{
    struct Case
    {
        const char* name;
        String type;
        UTILITIES::StringList parameters;
        std::string value;
        const char* editorClass;
    };
    const std::vector<Case> cases = {
        {"boolean", Validator::BOOLEAN_TYPE, {}, "true", "QCheckBox"},
        {"date", Validator::DATE_TYPE, {}, "1.2.2003", "QDateEdit"},
        {"double", Validator::DOUBLE_TYPE, {}, "1", "QDoubleSpinBox"},
        {"integer", Validator::INTEGER_TYPE, {}, "1", "QSpinBox"},
        {"path", Validator::PATH_TYPE, {L"false", L"false", L"false"}, "/tmp/a.txt", "QLineEdit"},
        {"string", Validator::STRING_TYPE, {}, "x", "QLineEdit"},
        {"time", Validator::TIME_TYPE, {}, "1:2:3", "QTimeEdit"},
    };
    // Keeps counting after the loop, so the extra items declared further down also get their own
    // position.
    int order = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        declareItem(settings, c.name, order++, c.type, c.parameters, c.value);
        auto component = make(c.name);
        ASSERT_NE(component, nullptr);
        auto* layout = qobject_cast<QGridLayout*>(component->layout());
        // Column 0 holds the label and column 1 the editor. The cell is asserted first because the
        // next lines dereference it.
        ASSERT_NE(layout->itemAtPosition(0, 1), nullptr);
        // Compares the class name reported by the meta-object, so a derived editor that declares
        // its own Q_OBJECT would fail here even though a qobject_cast to the base would succeed.
        EXPECT_STREQ(layout->itemAtPosition(0, 1)->widget()->metaObject()->className(),
                     c.editorClass);
        // A path's line edit shows the whole path as its tip; its button has the description.
        EXPECT_EQ(layout->itemAtPosition(0, 1)->widget()->toolTip().toStdString(),
                  c.type == Validator::PATH_TYPE ? c.value : std::string(c.name) + " description");
        EXPECT_TRUE(component->hasFixedHeight());
        // Filling an editor must not count as an edit. The double item shows the risk: its stored
        // "1" would turn into "1.000000" if setting the initial number wrote it back.
        EXPECT_EQ(value(c.name), c.value) << "building a component writes nothing";
    }

    EXPECT_EQ(make("missing"), nullptr);
    declareItem(settings, "unvalidated", order++, Validator::STRING_TYPE, {}, "x");
    // The validator decides which editor is built, so an item without one yields no editor, just
    // like an unknown name.
    settings.find(L"unvalidated")->second.m_validator.reset();
    EXPECT_EQ(make("unvalidated"), nullptr);
    // The batch-command item is its own editor, alone in its row and growing; no other item is.
    declareItem(settings, "BATCHEXPORTER", order++, Validator::STRING_TYPE, {}, "cmd");
    // This item has the same validator type as the "string" case above, which got a QLineEdit, so
    // here the name alone makes the difference.
    const auto batch = make("BATCHEXPORTER");
    ASSERT_NE(qobject_cast<GUI::BatchExporterComponent*>(batch.get()), nullptr);
    EXPECT_FALSE(batch->hasFixedHeight());
    EXPECT_EQ(batch->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
    EXPECT_NE(batch->findChild<GUI::BatchExporterDlg*>(), nullptr);
    EXPECT_EQ(value("BATCHEXPORTER"), "cmd");
    // Called directly, the batch builder declines an item with another name and returns null
    // instead of a component.
    EXPECT_EQ(
        GUI::createBatchExporterComponent(&settings, L"string", &settings.find(L"string")->second),
        nullptr);
}

// The bridge lets Qt's input widgets ask one of the program's validators. It receives a raw
// pointer, so the validator is declared first and outlives it.
TEST_F(GuiComponents, CustomValidatorAnswersWithTheItemsValidator)
{
    const auto text = UTILITIES::createValidator(Validator::STRING_TYPE, false, {});
    GUI::CustomValidator bridge(text.get());
    int position = 0;
    QString input = "a";
    EXPECT_EQ(bridge.validate(input, position), QValidator::Acceptable);
    input = "  ";
    // Text of blanks only is Invalid, not Intermediate. A QLineEdit refuses a keystroke that leads
    // to Invalid, whereas Intermediate would let it through.
    EXPECT_EQ(bridge.validate(input, position), QValidator::Invalid);
    // With no validator to ask, the bridge accepts the input instead of failing on the null
    // pointer.
    GUI::CustomValidator none(nullptr);
    input = "";
    EXPECT_EQ(none.validate(input, position), QValidator::Acceptable);
}

// Each case goes through the same steps: store a text, build the editor, compare what it shows,
// check that the store is untouched, apply the edit if there is one and compare the store again.
TEST_F(GuiComponents, EditorsShowAndWriteValuesInTheStoredForms)
{
    struct Case
    {
        const char* name;
        String type;
        UTILITIES::StringList parameters;
        std::string stored;
        // Turns the state of the widget into text. Dates and times use a fixed format here, so the
        // comparison does not depend on the editor's own display format.
        std::function<std::string(GUI::GuiComponent&)> shown;
        std::string expectedShown;
        // Null: the user changes nothing.
        std::function<void(GUI::GuiComponent&)> edit;
        std::string expectedValue;
    };
    const auto date = [](GUI::GuiComponent& c)
    { return c.findChild<QDateEdit*>()->date().toString(Qt::ISODate).toStdString(); };
    const auto time = [](GUI::GuiComponent& c)
    { return c.findChild<QTimeEdit*>()->time().toString("HH:mm:ss.zzz").toStdString(); };
    // Looking for the common base class lets one reader serve both the integer and the double spin
    // box. The text follows the widget's locale, so "2.50" presumes one with a decimal point.
    const auto number = [](GUI::GuiComponent& c)
    { return c.findChild<QAbstractSpinBox*>()->text().toStdString(); };
    const auto ticked = [](GUI::GuiComponent& c)
    { return std::string(c.findChild<QCheckBox*>()->isChecked() ? "ticked" : "clear"); };
    const auto combo = [](GUI::GuiComponent& c)
    { return c.findChild<QComboBox*>()->currentText().toStdString(); };
    // Each entry is the stored value, a '#' and the label to display: "b#Beta" is stored as "b"
    // and shown as "Beta".
    const UTILITIES::StringList three = {L"a#Alpha", L"b#Beta", L"c#Gamma"};

    // Where a stored text doesn't fit its editor, the display falls back but the text is kept. An
    // integer of 50 in the range 0 to 10 shows 10 and stays "50". The unreadable "many" shows 0,
    // which lies within -5 to 5, while the unreadable "much" shows 1.00, because a spin box with
    // the range 1 to 5 cannot go below its minimum. Only a real edit replaces the stored text, as
    // when 2.75 is written as "2.750000".
    const std::vector<Case> cases = {
        {"date shown and written without leading zeros",
         Validator::DATE_TYPE,
         {},
         "05.03.2013",
         date,
         "2013-03-05",
         [](GUI::GuiComponent& c) { c.findChild<QDateEdit*>()->setDate(QDate(2013, 3, 6)); },
         "6.3.2013"},
        {"time drops the fraction",
         Validator::TIME_TYPE,
         {},
         "12:30:15.750",
         time,
         "12:30:15.000",
         [](GUI::GuiComponent& c) { c.findChild<QTimeEdit*>()->setTime(QTime(12, 31, 15)); },
         "12:31:15"},
        {"double written with six decimals",
         Validator::DOUBLE_TYPE,
         {L"0", L"10"},
         "2.5",
         number,
         "2.50",
         [](GUI::GuiComponent& c) { c.findChild<QDoubleSpinBox*>()->setValue(2.75); },
         "2.750000"},
        {"integer above its range shown clamped, not written",
         Validator::INTEGER_TYPE,
         {L"0", L"10"},
         "50",
         number,
         "10",
         nullptr,
         "50"},
        {"integer written as digits",
         Validator::INTEGER_TYPE,
         {L"0", L"10"},
         "3",
         number,
         "3",
         [](GUI::GuiComponent& c) { c.findChild<QSpinBox*>()->setValue(7); },
         "7"},
        {"boolean ticked writes true",
         Validator::BOOLEAN_TYPE,
         {},
         "false",
         ticked,
         "clear",
         [](GUI::GuiComponent& c) { c.findChild<QCheckBox*>()->setChecked(true); },
         "true"},
        {"boolean cleared writes false",
         Validator::BOOLEAN_TYPE,
         {},
         "true",
         ticked,
         "ticked",
         [](GUI::GuiComponent& c) { c.findChild<QCheckBox*>()->setChecked(false); },
         "false"},
        {"combo of labels writes the chosen value", Validator::STRING_TYPE, three, "b", combo,
         "Beta", [](GUI::GuiComponent& c) { c.findChild<QComboBox*>()->setCurrentIndex(2); }, "c"},
        {"value outside the allowed ones shows the first and is kept", Validator::STRING_TYPE,
         three, "zz", combo, "Alpha", nullptr, "zz"},
        {"one allowed value is a bold label",
         Validator::STRING_TYPE,
         {L"only#Only one"},
         "only",
         [](GUI::GuiComponent& c)
         {
             // Fetched by its cell, because a search for the first QLabel could return the item's
             // own label from column 0 instead of the one that stands in for the editor.
             auto* label = qobject_cast<QLabel*>(
                 qobject_cast<QGridLayout*>(c.layout())->itemAtPosition(0, 1)->widget());
             return (label->font().bold() ? "bold " : "plain ") + label->text().toStdString();
         },
         "bold Only one",
         nullptr,
         "only"},
        {"unreadable date leaves the initial date",
         Validator::DATE_TYPE,
         {},
         "someday",
         date,
         "2000-01-01",
         nullptr,
         "someday"},
        {"unreadable time leaves the initial time",
         Validator::TIME_TYPE,
         {},
         "noon",
         time,
         "00:00:00.000",
         nullptr,
         "noon"},
        {"unreadable integer shows 0",
         Validator::INTEGER_TYPE,
         {L"-5", L"5"},
         "many",
         number,
         "0",
         nullptr,
         "many"},
        {"unreadable double shows 0",
         Validator::DOUBLE_TYPE,
         {L"1", L"5"},
         "much",
         number,
         "1.00",
         nullptr,
         "much"},
    };
    int order = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The items pile up in one store during the loop, so each case gets its own name, such as
        // "item1" for the first.
        const std::string name = "item" + std::to_string(order);
        declareItem(settings, name, order++, c.type, c.parameters, c.stored);
        auto component = make(name);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(c.shown(*component), c.expectedShown);
        EXPECT_EQ(value(name), c.stored);
        // A std::function made from nullptr tests false. Those cases expect the stored text
        // unchanged, so the last check then guards against a write without any edit.
        if (c.edit)
            c.edit(*component);
        EXPECT_EQ(value(name), c.expectedValue);
    }
}

// Choosing an entry must write its value and signal once, while choosing the entry that is already
// current must do neither.
TEST_F(GuiComponents, ComboSignalsEveryChoiceButNotTheCurrentOne)
{
    declareItem(settings, "mode", 1, Validator::STRING_TYPE, {L"a#Alpha", L"b#Beta", L"c#Gamma"},
                "b");
    auto component = make("mode");
    QSignalSpy spy(component.get(), &GUI::GuiComponent::componentValueChanged);
    auto* box = component->findChild<QComboBox*>();
    // The entry's value travels as user data behind the visible label, so the label never has to
    // be translated back when the choice is stored.
    EXPECT_EQ(box->itemData(0, Qt::UserRole).toString(), "a");
    // Plants a marker in the store without telling the editor, which still stands on index 1. If
    // choosing index 1 again caused a write, the marker would be replaced by "b".
    settings.find(L"mode")->second.m_value = L"changed behind";
    box->setCurrentIndex(1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(value("mode"), "changed behind");
    box->setCurrentIndex(0);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the stored value "a", not the label "Alpha", and the same choice
    // overwrites the marker.
    EXPECT_EQ(spy.at(0).at(0).value<String>(), L"a");
    EXPECT_EQ(value("mode"), "a");
}

// Types real key events, because a validator attached to a line edit filters user input but not
// text set from code.
TEST_F(GuiComponents, LineEditKeepsTextValidAndMasksSecrets)
{
    declareItem(settings, "name", 1, Validator::STRING_TYPE, {}, "ab");
    auto component = make("name");
    auto* edit = component->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    edit->setFocus();
    // Puts the cursor behind the last character without selecting anything, so that Backspace
    // turns "ab" into "a".
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "a");
    // This key would empty the field, which the validator refuses, so "a" remains. The typed "xy"
    // then extends it to "axy", and the store is checked once Return has completed the edit.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "a") << "the last character of a required text stays";
    QTest::keyClicks(edit, "xy");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(value("name"), "axy");

    declareItem(settings, "secret", 2, Validator::STRING_TYPE, {}, "hunter2");
    // Set before the editor is built, so that it comes up with password echo.
    settings.find(L"secret")->second.m_encrypted = true;
    auto masked = make("secret");
    auto* secretEdit = masked->findChild<QLineEdit*>();
    EXPECT_EQ(secretEdit->echoMode(), QLineEdit::Password);
    // displayText() is what appears on screen, with the mask characters in place, whereas text()
    // would still return the real content.
    EXPECT_NE(secretEdit->displayText(), "hunter2");
}

// Whether the widget would show, its window shown: not hidden itself nor by a parent below root.
bool showsIn(const QWidget* widget, const QWidget* root) { return widget->isVisibleTo(root); }

// Finds a dependent by the text of its first label. findChildren also descends into nested groups,
// so the parent check keeps only direct dependents: "Block Size" has to be looked up in the "Data
// Splitting" group, not in the outer one. Returns null when nothing matches.
GUI::GuiComponent* dependentOf(GUI::GuiComponent& group, const QString& label)
{
    for (auto* component : group.findChildren<GUI::GuiComponent*>())
        if (auto* first = component->findChild<QLabel*>(); first && first->text() == label)
            if (component->parentWidget() == &group)
                return component;
    return nullptr;
}

// One check box controls two sets of dependents. All of them exist from the start, and a change of
// value only switches which ones are visible.
TEST_F(GuiComponents, GroupShowsTheDependentsOfTheCurrentValue)
{
    declareItem(settings, "switch", 1, Validator::BOOLEAN_TYPE, {}, "false");
    declareItem(settings, "a", 2, Validator::STRING_TYPE, {}, "va");
    declareItem(settings, "b", 3, Validator::INTEGER_TYPE, {}, "4");
    declareItem(settings, "secret", 4, Validator::STRING_TYPE, {}, "vs");
    declareItem(settings, "plain", 5, Validator::STRING_TYPE, {}, "vp");
    settings.find(L"secret")->second.m_hidden = true;
    // Maps each value of the main item to the items shown for it. It has to precede make(), since
    // the dependencies are what make the factory return a group instead of a plain check box.
    settings.setDependencies(L"switch",
                             {{L"true", {L"a", L"b", L"secret"}}, {L"false", {L"plain"}}});
    auto component = make("switch");
    auto* group = qobject_cast<GUI::GroupComponent*>(component.get());
    ASSERT_NE(group, nullptr);
    group->show();

    // Row 0: the main item's own label and check box, nothing else.
    auto* layout = qobject_cast<QGridLayout*>(group->layout());
    ASSERT_NE(layout->itemAtPosition(0, 0), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(layout->itemAtPosition(0, 0)->widget())->text(),
              "switch label");
    EXPECT_NE(qobject_cast<QCheckBox*>(layout->itemAtPosition(0, 1)->widget()), nullptr);
    EXPECT_EQ(layout->itemAtPosition(0, 2), nullptr);
    // itemAtPosition returns a single item even if several share a cell, so a duplicate label
    // stacked on the first would go unnoticed. Counting over the whole layout catches it. Spacers
    // have a null widget, which the cast passes through as null.
    int labelsInRow0 = 0;
    for (int i = 0; i < layout->count(); ++i)
    {
        int row = 0, column = 0, rows = 0, columns = 0;
        layout->getItemPosition(i, &row, &column, &rows, &columns);
        if (row == 0 && qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
            ++labelsInRow0;
    }
    EXPECT_EQ(labelsInRow0, 1);

    // The group owns these widgets. The pointers stay valid because toggling the box hides and
    // shows dependents without rebuilding them.
    GUI::GuiComponent* a = dependentOf(*group, "a label");
    GUI::GuiComponent* b = dependentOf(*group, "b label");
    GUI::GuiComponent* secret = dependentOf(*group, "secret label");
    GUI::GuiComponent* plain = dependentOf(*group, "plain label");
    ASSERT_TRUE(a && b && secret && plain);
    // Joins the names of the visible dependents in a fixed order, giving "a,b" or "plain", so one
    // comparison covers both what shows and what doesn't.
    const auto shown = [&]
    {
        std::string names;
        for (auto [name, widget] :
             {std::pair{"a", a}, {"b", b}, {"secret", secret}, {"plain", plain}})
            if (showsIn(widget, group))
                names += std::string(names.empty() ? "" : ",") + name;
        return names;
    };
    EXPECT_EQ(shown(), "plain");
    // The main item's check box is the only one in the group, since the dependents are text and
    // integer items.
    auto* box = group->findChild<QCheckBox*>();
    box->setChecked(true);
    EXPECT_EQ(value("switch"), "true");
    EXPECT_EQ(shown(), "a,b") << "a hidden item never shows";
    box->setChecked(false);
    EXPECT_EQ(value("switch"), "false");
    EXPECT_EQ(shown(), "plain");
    // Dependents keep editing their own items while the group is built.
    EXPECT_EQ(value("a"), "va");
}

// Uses the program's own settings, where a dependent of one group is itself a group. The settings
// object is declared before the component that refers to it and so outlives it.
TEST_F(GuiComponents, GroupsNestAndFollowTheirCombo)
{
    ORVANE::ProjectSettings program(UTILITIES::StringList{}, UTILITIES::StringList{});
    std::unique_ptr<GUI::GuiComponent> component(GUI::createGuiComponent(&program, L"useCondor"));
    auto* group = qobject_cast<GUI::GroupComponent*>(component.get());
    ASSERT_NE(group, nullptr);
    group->show();
    GUI::GuiComponent* splitting = dependentOf(*group, "Data Splitting");
    ASSERT_NE(qobject_cast<GUI::GroupComponent*>(splitting), nullptr);
    GUI::GuiComponent* size = dependentOf(*splitting, "Block Size");
    GUI::GuiComponent* count = dependentOf(*splitting, "Block Count");
    ASSERT_TRUE(size && count);
    // Nothing has been changed yet, so this also relies on the default of the outer item being
    // off, and the checks after ticking rely on block size being the default split method.
    EXPECT_FALSE(showsIn(splitting, group));
    group->findChild<QCheckBox*>()->setChecked(true);
    EXPECT_TRUE(showsIn(splitting, group));
    EXPECT_TRUE(showsIn(size, group));
    EXPECT_FALSE(showsIn(count, group));
    auto* combo = splitting->findChild<QComboBox*>();
    // findData searches the entries' user data, which holds the stored values, so the test does
    // not depend on the visible label.
    combo->setCurrentIndex(combo->findData("BlockCount"));
    EXPECT_EQ(program.getValue(L"condorDataSetSplitMethod"), L"BlockCount");
    EXPECT_FALSE(showsIn(size, group));
    EXPECT_TRUE(showsIn(count, group));
    // Only the outer box changes. The count row is still the one chosen in the inner group, but
    // isVisibleTo also considers the parents in between, so hiding the inner group hides it too.
    group->findChild<QCheckBox*>()->setChecked(false);
    EXPECT_FALSE(showsIn(count, group));
}

// Replaces the dialogs with a script that records each request and returns a prepared answer, so
// the kind of chooser, its start path and its filter can be checked without opening a window.
TEST_F(GuiComponents, PathChoosersFollowTheValidatorFlags)
{
    ScratchFolder scratch;
    const String existing = declarePathItems(scratch);
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Ownership moves to the provider on the next line, so this plain pointer is kept to prepare
    // answers and read calls. It must not be used after the provider is replaced at the end.
    ScriptedDialogs* dialogs = scripted.get();
    GUI::setFileDialogProvider(std::move(scripted));
    settings.setValue(UTILITIES::Settings::FILE_FILTER_SETTINGS, L"CSV (*.csv)", true);

    struct Case
    {
        const char* name;
        const char* item;
        const char* button;
        const char* kind;
        std::string start;
        std::string shownBefore;
        std::string answer;
        std::string shownAfter;
        std::string valueAfter;
    };
    // The order matters, because each pass builds a new editor on the value the previous one left.
    // The second case stores out/new.txt, and the cancelled case expects to start there and to
    // leave it. The folder case shows that display and store differ: the chosen in/sub is
    // displayed with a trailing slash but stored without one.
    const std::vector<Case> cases = {
        {"must exist: open chooser at the file", "source", "Select File", "file",
         UTILITIES::wideToNarrow(existing), "data.csv", scratch.native("in/data.csv"), "data.csv",
         UTILITIES::wideToNarrow(existing)},
        {"may be new: save chooser", "target", "Select File", "save",
         scratch.native("out/result.txt"), "result.txt", scratch.native("out/new.txt"), "new.txt",
         scratch.native("out/new.txt")},
        {"cancelled: nothing changes", "target", "Select File", "save",
         scratch.native("out/new.txt"), "new.txt", "", "new.txt", scratch.native("out/new.txt")},
        {"directory: folder chooser", "folder", "Select Directory", "folder", scratch.native("in/"),
         scratch.native("in/"), scratch.native("in/sub"), scratch.native("in/sub/"),
         scratch.native("in/sub")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto component = make(c.item);
        ASSERT_NE(qobject_cast<GUI::PathComponent*>(component.get()), nullptr);
        auto* button = component->findChild<QPushButton*>();
        auto* shown = component->findChild<QLineEdit*>();
        EXPECT_EQ(button->text(), c.button);
        EXPECT_EQ(button->toolTip().toStdString(), std::string(c.item) + " description");
        EXPECT_TRUE(shown->isReadOnly());
        EXPECT_EQ(shown->text().toStdString(), c.shownBefore);
        // Clears the record of the previous pass, so that exactly one call after the click proves
        // that one click opens one chooser.
        dialogs->calls.clear();
        dialogs->answers = {QStringList{QString::fromStdString(c.answer)}};
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].kind, c.kind);
        EXPECT_EQ(dialogs->calls[0].folder, c.start);
        // The filter applies to choosing files, so it is not compared for the folder chooser.
        // Wrapping the name in std::string compares the text rather than two pointers.
        if (std::string(c.kind) != "folder")
        {
            EXPECT_EQ(dialogs->calls[0].filter, "CSV (*.csv)");
        }
        EXPECT_EQ(shown->text().toStdString(), c.shownAfter);
        EXPECT_EQ(value(c.item), c.valueAfter);
    }

    // A chosen file that must exist but does not: display and value stay, the reason is shown.
    auto component = make("source");
    auto* shown = component->findChild<QLineEdit*>();
    // This file is never written to the scratch folder, so the choice fails the item's must-exist
    // rule.
    dialogs->answers = {QStringList{QString::fromStdString(scratch.native("in/gone.csv"))}};
    QString warning;
    // Has to be arranged before the click, because the message box is modal and the click does not
    // return until it has been closed.
    answerNextModal<QMessageBox>(
        [&](QMessageBox* box)
        {
            warning = box->text();
            box->accept();
            return true;
        });
    QTest::mouseClick(component->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(shown->text(), "data.csv");
    EXPECT_EQ(value("source"), UTILITIES::wideToNarrow(existing));
    EXPECT_TRUE(warning.contains("gone.csv")) << warning.toStdString();
    // The provider is not part of the fixture and would outlast this test. Resetting it drops the
    // script, along with the object that dialogs points to.
    GUI::setFileDialogProvider(nullptr);
}

// Edits values under a German locale, where the decimal separator is a comma, and expects the
// stored text to keep its fixed form.
TEST_F(GuiComponents, StoredFormsDoNotFollowTheUsersLocale)
{
    // A default-constructed QLocale copies the current default, which is put back below so that
    // later tests are not affected.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    declareItem(settings, "date", 1, Validator::DATE_TYPE, {}, "05.03.2013");
    declareItem(settings, "time", 2, Validator::TIME_TYPE, {}, "12:30:15");
    declareItem(settings, "double", 3, Validator::DOUBLE_TYPE, {L"0", L"10"}, "2.5");
    {
        // The editors are built after the switch because widgets pick up the default locale when
        // they are created. The inner block destroys them before the old locale returns.
        auto date = make("date");
        auto time = make("time");
        auto number = make("double");
        auto* spin = number->findChild<QDoubleSpinBox*>();
        EXPECT_EQ(spin->text(), "2,50") << "the editor itself shows the user's form";
        date->findChild<QDateEdit*>()->setDate(QDate(2013, 11, 26));
        time->findChild<QTimeEdit*>()->setTime(QTime(9, 5, 7));
        spin->setValue(7.25);
    }
    QLocale::setDefault(previous);
    EXPECT_EQ(value("date"), "26.11.2013");
    EXPECT_EQ(value("time"), "9:5:7");
    // The same spin box that displays "2,50" must store 7.25 with a point and six decimals. The
    // time likewise keeps its short form: 09:05:07 is stored as "9:5:7".
    EXPECT_EQ(value("double"), "7.250000");
}

// Repeats the three kinds of choice with real QFileDialogs, to check the modes and start folder
// that the scripted provider cannot show.
TEST_F(GuiComponents, PathChoosersOpenTheToolkitsDialogs)
{
    GUI::setFileDialogProvider(nullptr);
    ScratchFolder scratch;
    // Qt's file dialogs keep their history in the user's configuration folder.
    ScopedEnvironment qtSettings("XDG_CONFIG_HOME", scratch.native("config"));
    const String existing = declarePathItems(scratch);
    // An existing-file dialog accepts only a name that is really there, so the file to be chosen
    // is created first. The folders below are created for the same reason: the dialogs have to
    // start in them or select them.
    scratch.write("in/other.csv", "y");
    std::filesystem::create_directories(scratch.native("in/sub"));
    std::filesystem::create_directories(scratch.native("out"));

    struct Case
    {
        const char* item;
        QFileDialog::AcceptMode mode;
        QFileDialog::FileMode fileMode;
        // Written without a trailing slash, since absolutePath() returns none, even for the folder
        // item whose stored value is "in/".
        std::string startFolder;
        const char* typed;
        std::string valueAfter;
    };
    const std::vector<Case> cases = {
        {"source", QFileDialog::AcceptOpen, QFileDialog::ExistingFile, scratch.native("in"),
         "other.csv", scratch.native("in/other.csv")},
        {"target", QFileDialog::AcceptSave, QFileDialog::AnyFile, scratch.native("out"),
         "fresh.txt", scratch.native("out/fresh.txt")},
        {"folder", QFileDialog::AcceptOpen, QFileDialog::Directory, scratch.native("in"), "sub",
         scratch.native("in/sub")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.item);
        auto component = make(c.item);
        // The expectations inside the handler count only if it runs. Without this flag, a click
        // that opened no dialog would skip them silently.
        bool answered = false;
        answerNextModal<QFileDialog>(
            [&](QFileDialog* dialog)
            {
                answered = true;
                EXPECT_EQ(dialog->acceptMode(), c.mode);
                EXPECT_EQ(dialog->fileMode(), c.fileMode);
                EXPECT_EQ(dialog->directory().absolutePath().toStdString(), c.startFolder);
                // "fileNameEdit" is the object name of the name field in Qt's own dialog. A native
                // dialog of the platform would have no such child.
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
                // QFileDialog declares accept() as protected, while it is public in QDialog. The
                // call is virtual, so through the base type the file dialog's own checks still
                // run.
                static_cast<QDialog*>(dialog)->accept();
                return true;
            });
        QTest::mouseClick(component->findChild<QPushButton*>(), Qt::LeftButton);
        EXPECT_TRUE(answered);
        EXPECT_EQ(value(c.item), c.valueAfter);
    }
}
} // namespace
