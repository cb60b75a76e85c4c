/*
 * Operates the dialogs for CSV and fixed column format definitions through their widgets and
 * checks what reaches the column validators, the written files, the settings and the importers.
 * The fixture finds widgets by object name, emits button signals and queues answers for the file
 * dialogs. Each list item carries its column's validator and settings box, so most checks read the
 * model and not the screen. Definitions go full circle: built in one dialog, saved, loaded by a
 * new one, and finally used to import data.
 */
#include "ToolDialogTestSupport.h"
#include "gui/CSVDataFormatDlg.h"
#include "gui/ColGroupBox.h"
#include "gui/FixedColDataFormatDlg.h"
#include "gui/FixedColFrame.h"
#include "gui/StringGroupBox.h"
#include "importers/ImporterFixedColumn.h"
#include "main/ProcessResult.h"
#include "support/MappingFileText.h"
#include "utilities/Validator.h"
#include "utilities/ValidatorDouble.h"
#include "utilities/ValidatorInt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

using namespace TESTING;
using GUI::DataFormatDlg;
using UTILITIES::Validator;

namespace
{
const std::string SAMPLES = ORVANE_SAMPLES_DIR;

// One column as the dialog shows it after a load: name, type, optional flag and settings.
struct Column
{
    std::string name;
    std::string type;
    bool optional;
    // For a text column the keys are its valid values. The map is ordered, so two columns compare
    // equal in whatever order their validators list the entries.
    std::map<std::string, std::string> properties;
    bool operator==(const Column& other) const
    {
        return name == other.name && type == other.type && optional == other.optional &&
               properties == other.properties;
    }
};

// Lets a failed comparison of columns print readable text, such as "CREATED:eDateValidator?" for
// an optional date column without settings.
std::ostream& operator<<(std::ostream& out, const Column& column)
{
    out << column.name << ":" << column.type << (column.optional ? "?" : "");
    for (const auto& [key, value] : column.properties)
        out << " " << key << "=" << value;
    return out;
}

// Holds one dialog at a time over the settings of the base fixture. The helpers work on whichever
// dialog make() built last, so make() has to come first in each test.
class DataFormatDlgTest : public MainWindowFixture
{
protected:
    template <typename Dialog> void make()
    {
        // The new dialog is built before the assignment deletes the former one. Widgets,
        // validators and model pointers taken from the former dialog must not be used afterwards;
        // the settings object is shared by both.
        dialog = std::make_unique<Dialog>(nullptr, settings.get());
        dialog->show();
        QCoreApplication::processEvents();
    }
    template <typename T> T* widget(const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        // A function that returns a value cannot use ASSERT, so a missing widget is reported here
        // and the null pointer still goes to the caller.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Emits the signal itself instead of simulating a click, so the connected handler runs even if
    // the button is disabled. Whether a button may be used is checked apart, through enabled().
    void press(const char* name) { widget<QPushButton>(name)->released(); }
    QListView* list() { return widget<QListView>("lV_Cols"); }
    QStandardItemModel& model() { return dialog->getModel(); }

    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (int row = 0; row < model().rowCount(); ++row)
            result.push_back(model().item(row)->text().toStdString());
        return result;
    }
    // Enabled among Save, Remove, the type box, Up and Down, in that order.
    std::string enabled()
    {
        // One digit per control, so "11101" means that Up alone is disabled. isEnabled() is also
        // false if a parent widget is disabled.
        std::string result;
        for (const char* name : {"pB_Save", "pB_RemoveCol", "cB_DataType", "pB_Up", "pB_Down"})
            result += widget<QWidget>(name)->isEnabled() ? "1" : "0";
        return result;
    }
    void select(int row)
    {
        // ClearAndSelect makes the row both the current and the only selected one, so a test does
        // not depend on the selection left by earlier steps.
        list()->selectionModel()->setCurrentIndex(model().index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
    }
    bool rename(int row, const std::string& name)
    {
        // Writes with the edit role, as an editor in the list would, so the model's check for
        // unique names applies. The result is false if the name was refused.
        return model().setData(model().index(row, 0), QString::fromStdString(name), Qt::EditRole);
    }
    // Adds a column, names it and gives it a type.
    void addColumn(const std::string& name, const std::string& type)
    {
        press("pB_Add");
        // A new column is placed above the selected one, but at the end if the last one or none is
        // selected, so its row is found by the placeholder name. Since this function leaves its
        // column selected, repeated calls append in call order. The placeholder is the English
        // one, so the function fits the English dialog only.
        const std::vector<std::string> now = names();
        const int row =
            static_cast<int>(std::find(now.begin(), now.end(), "New column") - now.begin());
        ASSERT_TRUE(rename(row, name));
        select(row);
        chooseType(type);
    }
    // Chooses a validator type by its name: the combo box shows the user's words for it.
    void chooseType(const std::string& type)
    {
        auto* types = widget<QComboBox>("cB_DataType");
        const int index = types->findData(QString::fromStdString(type));
        // findData gives -1 for an unknown type, and setting that index would clear the choice
        // instead of failing.
        ASSERT_GE(index, 0) << type;
        // The box signals a change only if the index differs: choosing the type a column already
        // has keeps its validator and its settings.
        types->setCurrentIndex(index);
    }
    Validator* validator(int row)
    {
        // The pointer belongs to the column's present type. Choosing another type puts a new
        // validator into the item, so fetch it again after chooseType().
        return model().item(row)->data(DataFormatDlg::VALIDATOR_ROLE).value<Validator*>();
    }
    QWidget* settingsWidget(int row)
    {
        return model().item(row)->data(DataFormatDlg::WIDGET_ROLE).value<QWidget*>();
    }
    // The settings box of the selected column, as the dialog shows it.
    template <typename T> T* shown(const char* name)
    {
        // Searches only inside the settings group, so a box that belongs to another column and is
        // not shown there is not found.
        T* found = widget<QGroupBox>("gB_ColSettings")->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::vector<Column> columns()
    {
        std::vector<Column> result;
        for (int row = 0; row < model().rowCount(); ++row)
        {
            // Copies everything as text, so the result outlives the dialog and can be compared
            // with the columns of a later one.
            Column column{model().item(row)->text().toStdString(),
                          UTILITIES::wideToNarrow(validator(row)->getType()),
                          validator(row)->isOptional(),
                          {}};
            for (const auto& [key, value] : validator(row)->getProperties())
                column.properties[UTILITIES::wideToNarrow(key)] = UTILITIES::wideToNarrow(value);
            result.push_back(column);
        }
        return result;
    }
    void saveTo(const std::string& path, bool apply)
    {
        widget<QCheckBox>("cB_Save")->setChecked(apply);
        // The answer is queued before the press because the dialog asks for its path while the
        // button's handler runs. The same holds for loadFrom().
        dialogs->answers.push_back({QString::fromStdString(path)});
        press("pB_Save");
    }
    void loadFrom(const std::string& path)
    {
        dialogs->answers.push_back({QString::fromStdString(path)});
        press("pB_Load");
    }
    std::string importValue(const char* importer, const char* key)
    {
        // Reads the settings object in memory; a value seen here need not be in the project file
        // before settings->save().
        return UTILITIES::wideToNarrow(
            settings->getSettingsGroup(ORVANE::ProjectSettings::IMPORT_SETTINGS, wide(importer))
                ->getValue(wide(key)));
    }

    std::unique_ptr<DataFormatDlg> dialog;
};
} // namespace

// Follows the buttons and the order of the rows while columns are added, renamed, moved and
// removed. Each step starts from the list the previous one left, so a changed step shifts the row
// numbers of those after it.
TEST_F(DataFormatDlgTest, ControlsFollowTheColumnsAndTheirSelection)
{
    make<GUI::CSVDataFormatDlg>();
    EXPECT_EQ(enabled(), "00000");
    std::vector<std::string> types, labels;
    // Each entry has a fixed type name as data and a translated label as text. The rest of the
    // tests rely on the data, which stays the same in any language.
    auto* typeBox = widget<QComboBox>("cB_DataType");
    for (int i = 0; i < typeBox->count(); ++i)
    {
        types.push_back(typeBox->itemData(i).toString().toStdString());
        labels.push_back(typeBox->itemText(i).toStdString());
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"eStringValidator", "eDoubleValidator", "eIntegerValidator",
                                        "ePathValidator", "eDateValidator", "eTimeValidator"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Text", "Decimal number", "Whole number", "Path",
                                                "Date", "Time"}));

    press("pB_Add");
    EXPECT_EQ(names(), std::vector<std::string>{"New column"});
    // One column is enough for saving, but nothing is selected yet, so the other four stay off.
    EXPECT_EQ(enabled(), "10000");
    {
        // The first column still has the placeholder name, so a second one would repeat it: the
        // press ends in a message and adds no row.
        BoxWatcher watcher;
        press("pB_Add");
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Error");
        EXPECT_EQ(watcher.boxes[0].text,
                  "The column name has to be unique!\nPlease enter a different name!");
    }
    EXPECT_EQ(names().size(), 1u);

    // Each column is renamed before the next is added, which frees the placeholder name. With
    // nothing selected, the rows are appended as A, B, C.
    ASSERT_TRUE(rename(0, "A"));
    press("pB_Add");
    ASSERT_TRUE(rename(1, "B"));
    press("pB_Add");
    ASSERT_TRUE(rename(2, "C"));
    // Renaming to a taken name keeps the old name without a word.
    EXPECT_FALSE(rename(2, "A"));
    // A column's own present name counts as taken too.
    EXPECT_FALSE(rename(2, "C"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));

    select(1);
    EXPECT_EQ(enabled(), "11111");
    // Row 1 is selected, so the new column goes in above B and pushes B and C down.
    press("pB_Add");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "New column", "B", "C"}));
    ASSERT_TRUE(rename(1, "D"));
    select(3);
    EXPECT_EQ(enabled(), "11110");
    // C is the last row; here the new column follows the selected one instead of going in above
    // it.
    press("pB_Add");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "D", "B", "C", "New column"}));
    select(0);
    EXPECT_EQ(enabled(), "11101");

    // The moved column stays the only selected one and can be moved on.
    press("pB_Down");
    // From A, D, B, C the first press gives D, A, B, C and the second D, B, A, C. The second moves
    // A again only because the selection went along with it to row 1.
    press("pB_Down");
    EXPECT_EQ(names(), (std::vector<std::string>{"D", "B", "A", "C", "New column"}));
    EXPECT_EQ(dialog->getSelectedRow(), 2);
    press("pB_Up");
    EXPECT_EQ(names(), (std::vector<std::string>{"D", "A", "B", "C", "New column"}));

    // A QPointer turns null when its widget is deleted. It shows that removing column A destroys
    // its settings box before the press returns, and does not merely hide it.
    QPointer<QWidget> box = settingsWidget(1);
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isVisible());
    press("pB_RemoveCol");
    EXPECT_EQ(names(), (std::vector<std::string>{"D", "B", "C", "New column"}));
    EXPECT_TRUE(box.isNull());
    // What the properties show now belongs to the row the list selected instead, if any.
    for (GUI::ColGroupBox* left :
         widget<QGroupBox>("gB_ColSettings")->findChildren<GUI::ColGroupBox*>())
        EXPECT_EQ(left, settingsWidget(dialog->getSelectedRow()));
}

// Edits one column through its settings box and reads the validator after each step, without
// saving: the box writes to the validator at once. Later steps swap the type and with it both
// validator and box.
TEST_F(DataFormatDlgTest, SettingsBoxesEditTheColumnValidatorInPlace)
{
    make<GUI::CSVDataFormatDlg>();
    press("pB_Add");
    select(0);
    EXPECT_EQ(widget<QComboBox>("cB_DataType")->currentData().toString().toStdString(),
              "eStringValidator");
    EXPECT_EQ(widget<QComboBox>("cB_DataType")->currentText().toStdString(), "Text");
    auto* box = shown<GUI::ColGroupBox>("");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title().toStdString(), "Settings for 'Text'");
    auto* optional = shown<QCheckBox>("cB_Optional");
    EXPECT_TRUE(optional->isChecked());
    // Moves the flag off its default, so that the type change further down can show that it is set
    // back.
    optional->setChecked(false);
    EXPECT_FALSE(validator(0)->isOptional());

    // Valid values: the placeholder only once, the list written into the validator at once.
    shown<QPushButton>("pB_AddValue")->released();
    {
        BoxWatcher watcher;
        shown<QPushButton>("pB_AddValue")->released();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Error");
        EXPECT_EQ(watcher.boxes[0].text, "Valid values must be unique!");
    }
    auto* values = shown<QListView>("lV_ValidValues");
    auto* valueModel = values->model();
    // Renaming the placeholder to a real value makes room for the next press of the add button,
    // which would otherwise be refused.
    ASSERT_TRUE(valueModel->setData(valueModel->index(0, 0), QStringLiteral("zeta")));
    shown<QPushButton>("pB_AddValue")->released();
    ASSERT_TRUE(valueModel->setData(valueModel->index(1, 0), QStringLiteral("alpha")));
    EXPECT_FALSE(valueModel->setData(valueModel->index(1, 0), QStringLiteral("zeta")));
    // The refused rename leaves alpha in place, so the validator holds exactly zeta and alpha.
    EXPECT_EQ(validator(0)->getProperties().size(), 2u);
    EXPECT_EQ(validator(0)->getProperties().count(UTXT("alpha")), 1u);

    // A new box over the validator lists the values sorted.
    std::unique_ptr<GUI::ColGroupBox> again(GUI::createColumnGroupBox(validator(0)));
    // This second box is built straight from the validator and owned by the test. It lists alpha
    // first, while the box in the dialog keeps the order of entry with zeta first.
    auto* againModel = again->findChild<QListView*>(QStringLiteral("lV_ValidValues"))->model();
    ASSERT_EQ(againModel->rowCount(), 2);
    EXPECT_EQ(againModel->index(0, 0).data().toString().toStdString(), "alpha");
    EXPECT_EQ(againModel->index(1, 0).data().toString().toStdString(), "zeta");
    // Row 0 of the dialog's box is zeta, so alpha has to remain after the deletion.
    values->selectionModel()->select(valueModel->index(0, 0), QItemSelectionModel::ClearAndSelect);
    shown<QPushButton>("pB_DeleteValue")->released();
    EXPECT_EQ(validator(0)->getProperties().size(), 1u);
    EXPECT_EQ(validator(0)->getProperties().count(UTXT("alpha")), 1u);

    // Another type: a new validator, optional again, with its own box.
    chooseType("eIntegerValidator");
    EXPECT_EQ(UTILITIES::wideToNarrow(validator(0)->getType()), "eIntegerValidator");
    EXPECT_TRUE(validator(0)->isOptional());
    EXPECT_TRUE(shown<QCheckBox>("cB_Optional")->isChecked());
    EXPECT_NE(shown<QSpinBox>("sB_Min"), nullptr);
    // The text box had the only list view in the group, so none left means that the former box was
    // taken out and not just covered.
    EXPECT_EQ(widget<QGroupBox>("gB_ColSettings")->findChildren<QListView*>().size(), 0u);

    chooseType("eDoubleValidator");
    // The limits are entered the wrong way round on purpose of the check: the validator must get
    // them sorted as 5 to 10, while the spin boxes keep showing 10 and 5 as entered.
    shown<QDoubleSpinBox>("sB_Min")->setValue(10);
    shown<QDoubleSpinBox>("sB_Max")->setValue(5);
    // Taken after the type change, since the pointer of the former validator is no longer the
    // column's.
    const auto* range = dynamic_cast<UTILITIES::ValidatorDouble*>(validator(0));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->getMinValue(), 5.0);
    EXPECT_EQ(range->getMaxValue(), 10.0);
    EXPECT_EQ(shown<QDoubleSpinBox>("sB_Min")->value(), 10.0);
    EXPECT_EQ(shown<QDoubleSpinBox>("sB_Max")->value(), 5.0);

    // A boolean column has no box.
    auto boolean = UTILITIES::createValidator(Validator::BOOLEAN_TYPE, true, {});
    // Callers have to expect a null pointer for a type without settings as well as for a missing
    // validator.
    EXPECT_EQ(GUI::createColumnGroupBox(boolean.get()), nullptr);
    EXPECT_EQ(GUI::createColumnGroupBox(nullptr), nullptr);
}

// Takes one definition the whole way: built by hand, saved without and with applying it, loaded by
// new dialogs, and finally used by the program in a process of its own, which finds it through the
// saved settings.
TEST_F(DataFormatDlgTest, CsvDefinitionIsWrittenReadBackAppliedAndUsedByTheImporter)
{
    make<GUI::CSVDataFormatDlg>();
    addColumn("FILE", "eStringValidator");
    // addColumn() leaves the new column selected, so shown() reaches the box of that column.
    shown<QCheckBox>("cB_Optional")->setChecked(false);
    addColumn("QUALITY", "eIntegerValidator");
    shown<QCheckBox>("cB_Optional")->setChecked(false);
    shown<QSpinBox>("sB_Min")->setValue(0);
    shown<QSpinBox>("sB_Max")->setValue(100);
    addColumn("FORMAT", "eStringValidator");
    shown<QCheckBox>("cB_Optional")->setChecked(false);
    auto* valueModel = shown<QListView>("lV_ValidValues")->model();
    shown<QPushButton>("pB_AddValue")->released();
    ASSERT_TRUE(valueModel->setData(valueModel->index(0, 0), QStringLiteral("GeoTIFF")));
    shown<QPushButton>("pB_AddValue")->released();
    ASSERT_TRUE(valueModel->setData(valueModel->index(1, 0), QStringLiteral("JPEG")));
    addColumn("CREATED", "eDateValidator");
    // Kept as the reference for both loads below.
    const std::vector<Column> built = columns();
    ASSERT_EQ(built.size(), 4u);
    EXPECT_EQ(built[0].type + (built[0].optional ? "?" : ""), "eStringValidator");
    // The date column was left alone and is still optional; the other three were switched to
    // required.
    EXPECT_EQ(built[3].type + (built[3].optional ? "?" : ""), "eDateValidator?");
    const auto* quality = dynamic_cast<UTILITIES::ValidatorInt*>(validator(1));
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->getMinValue(), 0);
    EXPECT_EQ(quality->getMaxValue(), 100);
    EXPECT_FALSE(quality->isOptional());
    EXPECT_EQ(built[2].properties.size(), 2u);
    // The valid values are the keys of the properties, so both being present adds up to 2.
    EXPECT_EQ(built[2].properties.count("GeoTIFF") + built[2].properties.count("JPEG"), 2u);
    EXPECT_TRUE(grabToArtefact(dialog.get(), "csv-definition-dialog.png"));
    for (const char* name :
         {"lB_existingFile", "pB_Load", "gB_Cols", "pB_Add", "pB_RemoveCol", "lV_Cols", "pB_Up",
          "pB_Down", "cB_Save", "gB_ColSettings", "lB_Type", "cB_DataType", "pB_Save", "pB_Close"})
        EXPECT_NE(dialog->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Create Format Definition ...");

    // Saving without the check box and loading must both leave this value alone; only a save with
    // the box checked may replace it.
    const std::string before = importValue("CSV", "dataStorageFormatFile");
    {
        BoxWatcher watcher;
        saveTo(folder.native("definition.xml"), false);
        EXPECT_TRUE(watcher.boxes.empty());
    }
    EXPECT_FALSE(folder.read("definition.xml").empty());
    EXPECT_EQ(importValue("CSV", "dataStorageFormatFile"), before);
    ASSERT_EQ(dialogs->calls.back().kind, "save");

    // A new dialog starts without columns, so what it shows after the load can only come from the
    // file.
    make<GUI::CSVDataFormatDlg>();
    loadFrom(folder.native("definition.xml"));
    EXPECT_EQ(columns(), built);
    EXPECT_EQ(importValue("CSV", "dataStorageFormatFile"), before);

    saveTo(folder.native("applied.xml"), true);
    EXPECT_EQ(importValue("CSV", "dataStorageFormatFile"), folder.native("applied.xml"));
    // The file dialogs of the CSV dialog start at the definition of the program settings.
    make<GUI::CSVDataFormatDlg>();
    loadFrom(folder.native("applied.xml"));
    EXPECT_EQ(dialogs->calls.back().kind, "file");
    EXPECT_EQ(dialogs->calls.back().folder, folder.native("applied.xml"));
    EXPECT_EQ(columns(), built);
    dialog.reset();
    // The program runs as a separate process and sees only what is on disk, so the applied path
    // has to be written out before the run.
    ASSERT_TRUE(settings->save());

    // The program reads the applied definition from the settings alone.
    std::filesystem::create_directories(folder.native("images"));
    std::filesystem::copy_file(SAMPLES + "/images/ortho_muenchen.tif",
                               folder.native("images/ortho_muenchen.tif"));
    folder.write("map.xml", mappingFileText({{"IMAGE_NAME", "FILE"},
                                             {"IMAGE_QUALITY", "QUALITY"},
                                             {"RESOURCE_INFO", "FORMAT"},
                                             {"RECORDING_START_DATE", "CREATED"},
                                             {"RECORDING_END_DATE", "CREATED"}}));
    // The limits are 0 to 100 and the formats GeoTIFF and JPEG. The first record fits, the second
    // fails with quality 150, and the third has a quality of 50 but fails with PNG.
    folder.write("records.csv", "FILE;QUALITY;FORMAT;CREATED\n"
                                "images/ortho_muenchen.tif;85;GeoTIFF;02.05.2010\n"
                                "images/b.tif;150;JPEG;02.05.2010\n"
                                "images/c.tif;50;PNG;02.05.2010\n");
    // No argument names the format definition, so the columns can be checked only if the program
    // finds the applied file in the settings.
    const ProcessResult result = TESTING::runProgram(ORVANE_EXECUTABLE,
                                                     {"--importer=CSV", "-sourceFile=records.csv",
                                                      "--exporter=ERDAS Apollo Image Manager",
                                                      "-exporterMappingFile=map.xml"},
                                                     folder.native());
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    const std::string output = result.out + result.err;
    EXPECT_NE(output.find("1 data set read and validated!"), std::string::npos) << output;
    // Each rejected line is named with its validator's own message.
    auto range =
        UTILITIES::createValidator(Validator::INTEGER_TYPE, false, {UTXT("0"), UTXT("100")});
    // The failed validation makes the validator set its error message, which is compared with the
    // program's output below. The limits repeat those entered in the dialog.
    EXPECT_FALSE(range->validate(UTXT("150")));
    auto format =
        UTILITIES::createValidator(Validator::STRING_TYPE, false, {UTXT("GeoTIFF"), UTXT("JPEG")});
    EXPECT_FALSE(format->validate(UTXT("PNG")));
    for (const auto& [line, validator] :
         std::vector<std::pair<std::string, Validator*>>{{"3", range.get()}, {"4", format.get()}})
    {
        const std::string message = UTILITIES::wideToNarrow(validator->getErrorMessage());
        // Only the first line of the message is looked for. If it has no line break, find gives
        // npos and substr takes the whole text.
        EXPECT_NE(output.find("'" + line + "': " + message.substr(0, message.find('\n'))),
                  std::string::npos)
            << message << "\n"
            << output;
    }
    // The accepted record must still be exported although the two others were rejected.
    EXPECT_TRUE(std::filesystem::exists(folder.native("images/ortho_muenchen.tif.xml")));
}

// Adds start and width to the round trip. The dialog counts positions from 1 and the importer from
// 0, so the same column has different numbers on the two sides.
TEST_F(DataFormatDlgTest, FixedColumnsKeepStartsAndWidthsThroughTypesFilesAndTheImporter)
{
    make<GUI::FixedColDataFormatDlg>();
    addColumn("FIRST", "eStringValidator");
    // In this dialog the item's settings widget is a FixedColFrame, which holds the start and
    // width fields. The cast gives null for any other widget.
    auto* frame = qobject_cast<GUI::FixedColFrame*>(settingsWidget(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->findChild<QSpinBox*>(QStringLiteral("sB_Start"))->minimum(), 1);
    EXPECT_EQ(frame->findChild<QSpinBox*>(QStringLiteral("sB_Width"))->maximum(), 1000000);
    frame->setColumnStart(1);
    frame->setColumnWidth(3);
    addColumn("SECOND", "eStringValidator");
    auto* second = qobject_cast<GUI::FixedColFrame*>(settingsWidget(1));
    second->setColumnStart(6);
    second->setColumnWidth(3);
    // A type change keeps start and width.
    chooseType("eDateValidator");
    chooseType("eStringValidator");
    // Fetched again because a type change may give the column another widget, which would leave
    // the old pointer dangling.
    second = qobject_cast<GUI::FixedColFrame*>(settingsWidget(1));
    EXPECT_EQ(second->getColumnStart(), 6);
    EXPECT_EQ(second->getColumnWidth(), 3);
    EXPECT_TRUE(grabToArtefact(dialog.get(), "fixed-column-definition-dialog.png"));

    saveTo(folder.native("fixed.xml"), true);
    EXPECT_EQ(importValue("FixedColumns", "dataStorageFormatFile"), folder.native("fixed.xml"));
    std::unique_ptr<ORVANE::Importer> importer(ORVANE::createImporter(UTXT("FixedColumns")));
    importer->setSettings(*settings->getSettingsGroup(ORVANE::ProjectSettings::IMPORT_SETTINGS,
                                                      UTXT("FixedColumns")));
    // The source file has no heading; with a header count above 0 its only line would be skipped.
    importer->getSettings().setValue(ORVANE::ImporterFixedColumn::HEADER_COUNT, UTXT("0"), true);
    // Start 1 and width 3 cut out ABC; start 6 and width 3 cut out DEF. The xx and yy lie outside
    // both columns and must not show up in the record.
    folder.write("lines.txt", "ABCxxDEFyy\n");
    ORVANE::DataStorage storage;
    ORVANE::RunParameters parameters{{ORVANE::Importer::SOURCE_FILE, folder.path("lines.txt")}};
    ASSERT_TRUE(importer->importData(parameters, storage))
        << UTILITIES::wideToNarrow(importer->getErrorMessage());
    ASSERT_EQ(storage.getRecordCount(), 1u);
    EXPECT_EQ(*storage.getRecord(0), (UTILITIES::StringList{UTXT("ABC"), UTXT("DEF")}));

    // Positions beyond 99 survive loading and saving.
    ORVANE::ImporterFixedColumn writer;
    ORVANE::ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    // The file is written by the importer class and not by a dialog, so loading it tests the
    // dialog's reading alone. Start 150 and width 120 both need three digits.
    ASSERT_TRUE(writer.writeFormatDefinition(UTILITIES::FileName(folder.path("far.xml")),
                                             {UTXT("FAR")}, validators, {150}, {120}));
    make<GUI::FixedColDataFormatDlg>();
    loadFrom(folder.native("far.xml"));
    ASSERT_EQ(names(), std::vector<std::string>{"FAR"});
    auto* far = qobject_cast<GUI::FixedColFrame*>(settingsWidget(0));
    EXPECT_EQ(far->getColumnStart(), 150);
    EXPECT_EQ(far->getColumnWidth(), 120);
    // Saved by the dialog and read by a fresh importer, so a number cut short on either way would
    // show up below.
    saveTo(folder.native("far-again.xml"), false);
    ORVANE::ImporterFixedColumn reader;
    reader.getSettings().setValue(ORVANE::ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE,
                                  folder.path("far-again.xml"), true);
    ORVANE::DataStorage columns;
    ASSERT_TRUE(reader.initDataStorage(columns));
    // Start 150 in the dialog is offset 149 in the importer, while the width stays 120.
    EXPECT_EQ(reader.getColumnStarts(), std::vector<std::int32_t>{149});
    EXPECT_EQ(reader.getColumnWidths(), std::vector<std::int32_t>{120});
    // The save dialog starts at the file last loaded.
    EXPECT_EQ(dialogs->calls.back().folder, folder.native("far.xml"));
}

// Makes a save and then a load fail. Each must show one message box; the settings stay as they
// were, and the failed load leaves an empty list.
TEST_F(DataFormatDlgTest, FailuresAreShownAndChangeNothing)
{
    make<GUI::FixedColDataFormatDlg>();
    addColumn("ONLY", "eStringValidator");
    const std::string before = importValue("FixedColumns", "dataStorageFormatFile");
    // A regular file stands where the path needs a folder, so nothing can be created below it,
    // whatever rights the user has.
    folder.write("blocker", "a file");
    {
        BoxWatcher watcher;
        // Saved with the apply box checked: the path may enter the settings only after the file
        // has been written.
        saveTo(folder.native("blocker/fixed.xml"), true);
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Error");
        EXPECT_EQ(watcher.boxes[0].text, "Writing of format definition failed!");
    }
    EXPECT_EQ(importValue("FixedColumns", "dataStorageFormatFile"), before);
    EXPECT_EQ(folder.read("blocker"), "a file");

    // Neither element is closed, so the text is not well-formed XML.
    folder.write("broken.xml", "<FixedColumnXML><spalte>");
    {
        BoxWatcher watcher;
        loadFrom(folder.native("broken.xml"));
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "Error");
        // An importer reads the same file to supply the expected text, so the test demands the
        // importer's own message without repeating its wording.
        ORVANE::ImporterFixedColumn reader;
        reader.getSettings().setValue(ORVANE::ImporterFixedColumn::DATA_STORAGE_FORMAT_FILE,
                                      folder.path("broken.xml"), true);
        ORVANE::DataStorage storage;
        ASSERT_FALSE(reader.initDataStorage(storage));
        EXPECT_EQ(watcher.boxes[0].text, UTILITIES::wideToNarrow(reader.getErrorMessage()));
        EXPECT_FALSE(watcher.boxes[0].text.empty());
    }
    // The column ONLY is gone as well: after the failed load the dialog is as empty as a new one,
    // and its controls are off again.
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(enabled(), "00000");
}

// Checks window, button, type and message texts in German, together with the translated
// placeholder name.
TEST_F(DataFormatDlgTest, GermanTextsComeFromTheCatalogue)
{
    // Set before make(), so the dialog takes its texts in this language while it is being built.
    UTILITIES::setLanguage(UTXT("Deutsch"));
    make<GUI::FixedColDataFormatDlg>();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Formatdefinition erstellen ...");
    EXPECT_EQ(widget<QPushButton>("pB_Load")->text().toStdString(), "Datei öffnen");
    EXPECT_EQ(widget<QCheckBox>("cB_Save")->text().toStdString(), "Definition übernehmen");
    press("pB_Add");
    // The placeholder is translated too, so addColumn(), which looks for the English one, cannot
    // be used here.
    EXPECT_EQ(names(), std::vector<std::string>{"Neue Spalte"});
    select(0);
    EXPECT_EQ(shown<GUI::ColGroupBox>("")->title().toStdString(), "Einstellungen für 'Text'");
    EXPECT_EQ(widget<QComboBox>("cB_DataType")->itemText(1).toStdString(), "Dezimalzahl");
    EXPECT_EQ(shown<QPushButton>("pB_AddValue")->text().toStdString(), "Gültigen Wert hinzufügen");
    {
        BoxWatcher watcher;
        // The column added above still has the placeholder name, so both presses are refused and
        // each brings its own box.
        press("pB_Add");
        press("pB_Add");
        ASSERT_EQ(watcher.boxes.size(), 2u);
        EXPECT_EQ(watcher.boxes[0].title, "Fehler");
        EXPECT_EQ(watcher.boxes[0].text,
                  "Der Spaltenname muss eindeutig sein!\nBitte geben Sie einen anderen Namen ein!");
    }
}
