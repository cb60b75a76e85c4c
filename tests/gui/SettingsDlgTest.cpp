/*
 * Works the settings dialog in its uses from the main window and by itself, and checks what
 * reaches the settings in memory, the file and the next import or export. Rows have no object
 * names of their own, so helpers find an editor by the label shown in front of it. Modal dialogs
 * are inspected by callbacks registered before the action that opens them, since that action does
 * not return until the dialog is closed. Several tests read the settings again from the user
 * folder or compare the file's text, so that memory and disk are checked apart. Edits stay inside
 * the dialog until Save.
 */
#include "gui/SettingsDlg.h"

#include "SettingsTestSupport.h"
#include "gui/GroupComponent.h"
#include "gui/PathComponent.h"
#include "gui/SettingsElementGroup.h"
#include "gui/SettingsTab.h"
#include "support/MessageCatalogue.h"
#include "support/RasterFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest/QTest>
#include <gdal_priv.h>

#include <csignal>
#include <map>
#include <sys/resource.h>

using namespace TESTING;
using UTILITIES::String;

namespace
{
std::string text(const QString& value) { return value.toStdString(); }

// The label of a component's row 0: its item's label.
QString labelOf(const GUI::GuiComponent* component)
{
    // Each step may yield null, and qobject_cast accepts null, so a component with another layout
    // or without a label in that cell gives an empty text.
    auto* layout = qobject_cast<QGridLayout*>(component->layout());
    QLayoutItem* first = layout ? layout->itemAtPosition(0, 0) : nullptr;
    auto* label = first ? qobject_cast<QLabel*>(first->widget()) : nullptr;
    return label ? label->text() : QString();
}

// The component of the item with that label anywhere below root; null when there is none.
GUI::GuiComponent* componentFor(QWidget* root, const QString& label)
{
    // Searches the whole tree, including rows nested in other rows and hidden ones, and returns
    // the first match. The label has to be the one in the current language.
    for (auto* component : root->findChildren<GUI::GuiComponent*>())
        if (labelOf(component) == label)
            return component;
    return nullptr;
}

// The labels of the rows that an element group shows at its top level, in their order.
std::vector<std::string> topLevelRows(QGroupBox* group)
{
    std::vector<std::string> rows;
    // Reads just the group's own grid, so rows nested inside another component are not listed.
    auto* grid = group->findChild<QGridLayout*>("gridLayout");
    // Empty cells give a null item, and a spacer gives a null widget; both are passed over without
    // an entry.
    for (int row = 0; row < grid->rowCount(); ++row)
        if (QLayoutItem* item = grid->itemAtPosition(row, 0))
            if (auto* component = qobject_cast<GUI::GuiComponent*>(item->widget()))
                rows.push_back(text(labelOf(component)));
    return rows;
}

// Every value of the program settings: global items and every element group.
std::map<std::string, std::string> allValues(ORVANE::ProjectSettings& settings)
{
    std::map<std::string, std::string> values;
    // The prefix keeps equal item names of different groups apart, as in
    // "import/CSV/tokenDelimiter"; global items have no prefix.
    const auto add = [&](const std::string& prefix, const UTILITIES::Settings& group)
    {
        for (const auto& [name, item] : group)
            values[prefix + UTILITIES::wideToNarrow(name)] = UTILITIES::wideToNarrow(item.m_value);
    };
    add("", settings);
    for (const String& key : settings.getImporterGroupKeys())
        add("import/" + UTILITIES::wideToNarrow(key) + "/",
            *settings.getSettingsGroup(ORVANE::ProjectSettings::IMPORT_SETTINGS, key));
    for (const String& key : settings.getExporterGroupKeys())
        add("export/" + UTILITIES::wideToNarrow(key) + "/",
            *settings.getSettingsGroup(ORVANE::ProjectSettings::EXPORT_SETTINGS, key));
    return values;
}

// Counts notifications without looking at them. The subject is handed its address, so it has to be
// detached before it goes out of scope.
struct CountingObserver : UTILITIES::Observer
{
    void update(UTILITIES::Subject*, const UTILITIES::UpdateParameters&) override { ++count; }
    int count = 0;
};

class SettingsDlgTest : public MainWindowFixture
{
protected:
    // The program settings file in the test's own user folder.
    std::string iniPath() { return user + "/Orvane/Orvane.ini"; }
    QTextBrowser* view() { return child<QTextBrowser>("tB_Protocol"); }
    std::string viewText() { return text(view()->toPlainText()); }

    // Imports and exports go on after the click that starts them, so tests wait here before they
    // look at the result.
    bool finished()
    {
        return waitFor([&] { return !window->isBusy(); });
    }
    // Opens the window over the File/Dir importer and imports IN/scene.tif, a small RGB GeoTIFF.
    void openAndImportScene()
    {
        std::filesystem::create_directories(folder.native("IN"));
        std::filesystem::create_directories(folder.native("OUT"));
        RasterFixture scene;
        scene.driver = "GTiff";
        scene.bands = 3;
        // In GDAL's order: left edge 500000, pixel width 2, no rotation, top edge 5400060, no
        // rotation, and pixel height -2, which makes rows run southwards.
        scene.geoTransform = std::array<double, 6>{500000, 2, 0, 5400060, 0, -2};
        std::string error;
        ASSERT_TRUE(scene.write(folder.native("IN/scene.tif"), error)) << error;
        // Chosen before open(), so that the window comes up with this importer.
        settings->setValue(L"lastSelectedImporter", L"File/Dir", false);
        setImportValue("File/Dir", "Format", "DIRECTORY");
        setImportValue("File/Dir", "DirOnly", "false");
        // Together with the folder holding a single matching file, this makes the record count
        // below exactly 1.
        setImportValue("File/Dir", "fileFilter_LoadData", "*.tif");
        open();
        // The folder choice is queued before the click, which asks for it.
        dialogs->answers = {{QString::fromStdString(folder.native("IN"))}};
        child<QPushButton>("pB_OpenDataSource")->click();
        ASSERT_TRUE(finished());
        // A failed ASSERT leaves just this helper. Tests that call it check HasFatalFailure()
        // afterwards, so they don't go on without the record.
        ASSERT_EQ(project->getDataStorage().getRecordCount(), 1u) << viewText();
    }

    // Starts a settings dialog with start and runs inspect on it while it is up; a dialog that
    // inspect leaves open is cancelled.
    void runSettingsDialog(const std::function<void()>& start,
                           const std::function<void(GUI::SettingsDlg*)>& inspect)
    {
        // Stays false if no settings dialog appeared. Otherwise the checks inside inspect would be
        // skipped without a sign.
        bool ran = false;
        // Registered first: start() blocks while the dialog is up, so nothing placed after it
        // could reach the dialog.
        answerNextModal<GUI::SettingsDlg>(
            [&](GUI::SettingsDlg* dialog)
            {
                ran = true;
                inspect(dialog);
                // A failed ASSERT inside inspect returns early and may leave the dialog up.
                // Rejecting it lets start() return instead of hanging the test.
                if (dialog->isVisible())
                    dialog->reject();
                return true;
            });
        start();
        EXPECT_TRUE(ran);
    }
    // File -> Settings.
    void openProgramSettings(const std::function<void(GUI::SettingsDlg*)>& inspect)
    {
        QAction* action = child<QAction>("actionSettings");
        ASSERT_TRUE(action->isEnabled());
        runSettingsDialog([action] { action->trigger(); }, inspect);
    }
};

// Walks through the General tab, makes the protocol go to a file, saves, and then looks for the
// choice in the file on disk and for its effect in the protocol view.
TEST_F(SettingsDlgTest, ProgramSettingsShowTheGeneralRowsAndSaveToTheFile)
{
    // An importer that needs no definition file, so that re-applying it writes no line.
    settings->setValue(L"lastSelectedImporter", L"File/Dir", false);
    open();
    std::filesystem::create_directories(folder.native("logs"));
    const std::string protocolPath = folder.native("logs/run.log");
    openProgramSettings(
        [&](GUI::SettingsDlg* dialog)
        {
            EXPECT_EQ(dialog->objectName(), "SettingsDlgClass");
            EXPECT_EQ(dialog->windowTitle(), "Settings");
            auto* tabs = dialog->findChild<QTabWidget*>("tabSettings");
            ASSERT_EQ(tabs->count(), 3);
            EXPECT_EQ(tabs->tabText(0), "General");
            EXPECT_EQ(tabs->tabText(1), "Importer");
            EXPECT_EQ(tabs->tabText(2), "Exporter");
            EXPECT_EQ(tabs->currentIndex(), 0);
            auto* general = tabs->widget(0)->findChild<QGroupBox*>("gB_Settings");
            ASSERT_NE(general, nullptr);
            EXPECT_EQ(general->title(), "Settings for 'General'");
            // Just the top-level rows. The file name and file mode belong to "Write Protocol to
            // File" and are looked up separately below.
            EXPECT_EQ(
                topLevelRows(general),
                (std::vector<std::string>{"Language", "Record Errors", "Write Protocol to File",
                                          "Protocol mode", "Use Condor"}));
            for (const char* button : {"pB_Save", "pB_Cancel"})
            {
                auto* b = dialog->findChild<QPushButton*>(button);
                EXPECT_TRUE(b->isVisible() && b->isEnabled()) << button;
            }
            for (const std::string& row : topLevelRows(general))
                EXPECT_TRUE(componentFor(general, QString::fromStdString(row))->isVisible()) << row;
            EXPECT_TRUE(grabToArtefact(dialog, "SettingsDlg-General.png"));

            GUI::GuiComponent* fileName = componentFor(dialog, "Filename for Protocol");
            GUI::GuiComponent* fileMode = componentFor(dialog, "File mode");
            ASSERT_TRUE(fileName && fileMode);
            // The two dependent rows exist from the start and are merely hidden; ticking the box
            // shows the same objects, so the pointers stay good.
            EXPECT_FALSE(fileName->isVisible());
            EXPECT_FALSE(fileMode->isVisible());
            componentFor(dialog, "Write Protocol to File")->findChild<QCheckBox*>()->click();
            EXPECT_TRUE(fileName->isVisible());
            EXPECT_TRUE(fileMode->isVisible());
            auto* select = fileName->findChild<QPushButton*>();
            EXPECT_EQ(select->text(), "Select File");
            // The answer for the file dialog has to be waiting before the button is pressed.
            dialogs->answers = {{QString::fromStdString(protocolPath)}};
            QTest::mouseClick(select, Qt::LeftButton);
            ASSERT_EQ(dialogs->calls.size(), 1u);
            EXPECT_EQ(dialogs->calls[0].kind, "save");
            // The field shows the bare file name, while the saved value checked below is the full
            // path.
            EXPECT_EQ(fileName->findChild<QLineEdit*>()->text(), "run.log");
            QTest::mouseClick(dialog->findChild<QPushButton*>("pB_Save"), Qt::LeftButton);
            EXPECT_FALSE(dialog->isVisible());
        });

    // A second settings object over the same folder, so the values come from the file and not from
    // the window's settings.
    ORVANE::ProjectSettings reread(wide(user));
    EXPECT_EQ(reread.getValue(L"useExternalFileForProtocol"), L"true");
    EXPECT_EQ(reread.getValue(L"filenameOfExternalProtocol"), wide(protocolPath));
    const std::string line =
        "Program information will be written to protocol file " + protocolPath + ".";
    // Compares the whole view with one line, so an extra message would fail the test too; that is
    // why an importer without a definition file was chosen.
    EXPECT_TRUE(waitFor([&] { return viewText() == line; })) << viewText();
}

// Leaves the dialog in three ways after edits of different kinds, and expects values, file,
// observers and the imported data to be as before.
TEST_F(SettingsDlgTest, CancelEscapeAndCloseBoxLeaveEverythingAsItWas)
{
    openAndImportScene();
    if (HasFatalFailure())
        return;
    QLabel* readCount = child<QLabel>("lB_ReadDataSetsValue");
    const QString countBefore = readCount->text();
    ASSERT_EQ(countBefore, "1");
    // Brings the file up to date first, so that a later difference in it can only stem from the
    // dialog.
    ASSERT_TRUE(settings->save());
    CountingObserver observer;
    settings->attach(&observer);
    const std::vector<std::pair<const char*, std::function<void(GUI::SettingsDlg*)>>> ways = {
        {"Cancel", [](GUI::SettingsDlg* d)
         { QTest::mouseClick(d->findChild<QPushButton*>("pB_Cancel"), Qt::LeftButton); }},
        {"Escape", [](GUI::SettingsDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close box", [](GUI::SettingsDlg* d) { d->close(); }},
    };
    for (const auto& [name, leave] : ways)
    {
        SCOPED_TRACE(name);
        const std::string fileBefore = readFile(iniPath());
        auto before = allValues(*settings);
        // A structured binding cannot be captured implicitly by a C++17 lambda, so leave gets a
        // copy of its own.
        openProgramSettings(
            [&, leave = leave](GUI::SettingsDlg* dialog)
            {
                // Three edits are made: a check box and a combo box among the general items, then
                // a text field of the CSV importer, which is not the importer in use.
                componentFor(dialog, "Record Errors")->findChild<QCheckBox*>()->click();
                auto* mode = componentFor(dialog, "Protocol mode")->findChild<QComboBox*>();
                mode->setCurrentIndex(mode->findData("3"));
                auto* tabs = dialog->findChild<QTabWidget*>("tabSettings");
                tabs->setCurrentIndex(1);
                auto* elements = tabs->widget(1)->findChild<QComboBox*>("cB_ElementList");
                elements->setCurrentIndex(elements->findData("CSV"));
                auto* separator = componentFor(tabs->widget(1), "Separator for CSV-Data")
                                      ->findChild<QLineEdit*>();
                separator->setText("!");
                // setText() does not emit this signal, so it is sent by hand, as if the user had
                // left the field.
                emit separator->editingFinished();
                leave(dialog);
                EXPECT_FALSE(dialog->isVisible());
            });
        auto after = allValues(*settings);
        // The window size is the one value that closing may change even without Save, so it is
        // taken out of both maps. The file must stay the same nevertheless.
        before.erase("dimensionSettingsWindow");
        after.erase("dimensionSettingsWindow");
        EXPECT_EQ(after, before);
        EXPECT_EQ(readFile(iniPath()), fileBefore);
        // Lets pending events run first, so that a notification delivered late would still be
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(observer.count, 0);
        EXPECT_EQ(project->getDataStorage().getRecordCount(), 1u);
        EXPECT_EQ(readCount->text(), countBefore);
    }
    // The observer is a local object and the settings outlive it.
    settings->detach(&observer);
}

TEST_F(SettingsDlgTest, StoredSizeOpensTheDialogThereAndTheClosingSizeIsStored)
{
    settings->setValue(L"dimensionSettingsWindow", L"800#600", false);
    open();
    // The callback leaves the dialog open, so runSettingsDialog() cancels it. The new size is thus
    // stored without a Save.
    openProgramSettings(
        [&](GUI::SettingsDlg* dialog)
        {
            EXPECT_EQ(dialog->pos(), QPoint(10, 30));
            EXPECT_EQ(dialog->size(), QSize(800, 600));
            dialog->resize(700, 500);
        });
    EXPECT_EQ(settings->getValue(L"dimensionSettingsWindow"), L"700#500");
}

// Edits CSV, switches to FixedColumns, edits there and switches back. The first edit has to
// survive the switching, and both wait for the one Save.
TEST_F(SettingsDlgTest, ImporterEditsInTwoElementsAreCommittedByOneSave)
{
    GUI::SettingsDlg dialog(nullptr, settings.get());
    dialog.show();
    auto* tabs = dialog.findChild<QTabWidget*>("tabSettings");
    tabs->setCurrentIndex(1);
    QWidget* page = tabs->widget(1);
    EXPECT_EQ(page->findChild<QLabel*>("lB_SettingsList")->text(), "Available Importer");
    auto* elements = page->findChild<QComboBox*>("cB_ElementList");
    elements->setCurrentIndex(elements->findData("CSV"));
    EXPECT_EQ(page->findChild<QGroupBox*>("gB_Settings")->title(), "Settings for 'CSV'");
    auto* separator = componentFor(page, "Separator for CSV-Data")->findChild<QLineEdit*>();
    // Focus changes reach the widgets only in an active window, and the typed edit is finished by
    // such a change.
    QApplication::setActiveWindow(&dialog);
    separator->setFocus(Qt::MouseFocusReason);
    // With the old text selected, the typed character replaces it instead of being added to it.
    separator->selectAll();
    QTest::keyClicks(separator, "|");
    // Leaving the field finishes the edit.
    elements->setFocus(Qt::MouseFocusReason);
    elements->setCurrentIndex(elements->findData("FixedColumns"));
    // Switching hides the element's page but does not destroy it, so the pointer is still good
    // when CSV is chosen again below.
    EXPECT_FALSE(separator->isVisible());
    auto* headers = componentFor(page, "Number of Headerlines")->findChild<QSpinBox*>();
    ASSERT_TRUE(headers->isVisible());
    headers->setValue(3);
    elements->setCurrentIndex(elements->findData("CSV"));
    EXPECT_TRUE(separator->isVisible());
    EXPECT_EQ(separator->text(), "|");
    // Checked after both edits, with the new separator on display: the settings still hold the old
    // one.
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", L"CSV")->getValue(L"tokenDelimiter"),
              L";")
        << "nothing reaches the program settings before Save";

    QTest::mouseClick(dialog.findChild<QPushButton*>("pB_Save"), Qt::LeftButton);
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", L"CSV")->getValue(L"tokenDelimiter"),
              L"|");
    EXPECT_EQ(
        settings->getSettingsGroup(L"importSettings", L"FixedColumns")->getValue(L"headerCount"),
        L"3");
}

// Feeds the dialog unusual settings to see which tabs, lists and groups it builds from them.
TEST_F(SettingsDlgTest, StructureFollowsTheGroupsAndTheHiddenFlags)
{
    // Only two importers have a group; every general item is hidden.
    ORVANE::ProjectSettings program(UTILITIES::StringList{L"CSV", L"FixedColumns"},
                                    UTILITIES::StringList{});
    // With the general items hidden, the General tab is left out: two tabs remain and the dialog
    // opens on Importer.
    for (auto& [name, item] : program)
        item.m_hidden = true;
    {
        GUI::SettingsDlg dialog(nullptr, &program);
        auto* tabs = dialog.findChild<QTabWidget*>("tabSettings");
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Importer");
        auto* elements = tabs->widget(0)->findChild<QComboBox*>("cB_ElementList");
        ASSERT_EQ(elements->count(), 2);
        EXPECT_EQ(elements->itemData(0).toString(), "CSV");
        EXPECT_EQ(elements->itemData(1).toString(), "FixedColumns");
        elements->setCurrentIndex(1);
        EXPECT_EQ(tabs->widget(0)->findChild<QGroupBox*>("gB_Settings")->title(),
                  "Settings for 'FixedColumns'");
        // Without exporters the tab is still there, but its list is empty and no group box is
        // built.
        EXPECT_EQ(tabs->widget(1)->findChild<QComboBox*>("cB_ElementList")->count(), 0);
        EXPECT_EQ(tabs->widget(1)->findChild<QGroupBox*>("gB_Settings"), nullptr);
    }

    // An element whose items are all hidden: its tab and an empty group.
    UTILITIES::Settings hiddenOnly;
    // This form of the dialog edits a single group: one tab under the given caption, without a
    // list of elements.
    GUI::SettingsDlg element(nullptr, &hiddenOnly, L"Quiet element");
    auto* tabs = element.findChild<QTabWidget*>("tabSettings");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Quiet element");
    auto* group = tabs->widget(0)->findChild<QGroupBox*>("gB_Settings");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Settings for 'Quiet element'");
    // The group box is there but holds no row.
    EXPECT_TRUE(group->findChildren<GUI::GuiComponent*>().isEmpty());

    // A tab over no known kind of group lists nothing.
    GUI::SettingsTab other(nullptr, &program, L"globalSettings", L"Other");
    EXPECT_EQ(other.findChild<QComboBox*>("cB_ElementList")->count(), 0);
}

// Builds five items, of which three must get no row, and checks that the two others stand in
// adjacent rows.
TEST_F(SettingsDlgTest, ElementGroupSkipsHiddenDependentAndUnvalidatedItems)
{
    UTILITIES::Settings element;
    declareItem(element, "first", 1, UTILITIES::Validator::STRING_TYPE, {}, "a");
    declareItem(element, "noValidator", 2, UTILITIES::Validator::STRING_TYPE, {}, "b");
    // Takes away just the validator; the item itself stays in the group and must be passed over.
    element.find(L"noValidator")->second.m_validator.reset();
    declareItem(element, "hidden", 3, UTILITIES::Validator::STRING_TYPE, {}, "c");
    element.find(L"hidden")->second.m_hidden = true;
    declareItem(element, "orphan", 4, UTILITIES::Validator::STRING_TYPE, {}, "d");
    // Marked as dependent although no other item here has it as a dependent, so there is no row
    // under which it could be shown.
    element.find(L"orphan")->second.m_dependent = true;
    declareItem(element, "last", 5, UTILITIES::Validator::BOOLEAN_TYPE, {}, "true");
    GUI::SettingsElementGroup group(nullptr, L"Test", &element);
    EXPECT_EQ(topLevelRows(&group), (std::vector<std::string>{"first label", "last label"}));
    auto* grid = group.findChild<QGridLayout*>("gridLayout");
    // No gap: the second row holds the second component, the spacer comes after it.
    ASSERT_NE(grid->itemAtPosition(1, 0), nullptr);
    EXPECT_NE(qobject_cast<GUI::GuiComponent*>(grid->itemAtPosition(1, 0)->widget()), nullptr);
    ASSERT_NE(grid->itemAtPosition(2, 0), nullptr);
    // Row 2 follows directly on the two components, so the three skipped items have not used up
    // grid rows.
    EXPECT_NE(grid->itemAtPosition(2, 0)->spacerItem(), nullptr);
}

// Makes every write of a file fail for as long as it lives (the process's file-size limit, which
// binds also the superuser).
class NoFileWrites
{
public:
    // The old limit is read first, since the new one is a copy of it with just the soft value
    // changed.
    NoFileWrites()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default the signal for exceeding the limit ends the process; ignored, it makes the
        // write return an error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        // Zero allows no byte to be written to a file. The hard limit is untouched, so the
        // destructor can raise the soft one again.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileWrites()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored after the limit, so there is no moment at which a write could still hit the
        // limit with the default handler in place.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // What was in force before, kept for the destructor.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Saves while files cannot be written: the user gets a warning with the path, the new value holds
// in memory, and the file keeps its old text.
TEST_F(SettingsDlgTest, SaveThatCannotWriteTheFileWarnsAndKeepsTheOldFile)
{
    open();
    ASSERT_TRUE(settings->save());
    const std::string fileBefore = readFile(iniPath());
    std::string warning;
    openProgramSettings(
        [&](GUI::SettingsDlg* dialog)
        {
            componentFor(dialog, "Record Errors")->findChild<QCheckBox*>()->click();
            // Registered from inside the settings dialog's callback, because the box appears while
            // the Save click is still running.
            answerNextModal<QMessageBox>(
                [&](QMessageBox* box)
                {
                    warning = text(box->text());
                    box->accept();
                    return true;
                });
            // Lives to the end of the callback, so it covers the Save click and is gone before the
            // file is read for comparison.
            NoFileWrites failing;
            QTest::mouseClick(dialog->findChild<QPushButton*>("pB_Save"), Qt::LeftButton);
        });
    EXPECT_NE(warning.find(iniPath()), std::string::npos) << warning;
    // The edit counts for the running program although it could not be stored.
    EXPECT_EQ(settings->getValue(L"writeListOfFailedDataSets"), L"true");
    EXPECT_EQ(readFile(iniPath()), fileBefore);
}

// Exports once with the default format, which fails, switches the format in the dialog, and
// exports again. The second result shows that the saved choice reached the exporter.
TEST_F(SettingsDlgTest, ExporterSettingsChosenInTheDialogDriveTheNextExport)
{
    openAndImportScene();
    if (HasFatalFailure())
        return;
    QComboBox* exporters = child<QComboBox>("cB_Export");
    exporters->setCurrentIndex(exporters->findData("Zentrio"));
    ASSERT_EQ(project->getExporterTypeKey(), L"Zentrio");

    // ECW, the default, cannot be written here.
    dialogs->answers = {{QString::fromStdString(folder.native("OUT"))}};
    // This failure is the counterpart to the success below: it shows that the dialog's change made
    // the difference.
    child<QPushButton>("pB_ExportData")->click();
    ASSERT_TRUE(finished());
    EXPECT_EQ(text(window->statusBar()->currentMessage()), "Export failed");

    QPushButton* exporterSettings = child<QPushButton>("pB_ExportSettings");
    runSettingsDialog(
        [exporterSettings] { exporterSettings->click(); },
        [&](GUI::SettingsDlg* dialog)
        {
            auto* tabs = dialog->findChild<QTabWidget*>("tabSettings");
            EXPECT_EQ(tabs->count(), 1);
            EXPECT_EQ(tabs->tabText(0), "Zentrio");
            EXPECT_EQ(tabs->widget(0)->findChild<QGroupBox*>("gB_Settings")->title(),
                      "Settings for 'Zentrio'");
            GUI::GuiComponent* format = componentFor(dialog, "Compression format");
            // The format row is a group: it holds the choice and, below it, the rows that belong
            // to the chosen value.
            ASSERT_NE(qobject_cast<GUI::GroupComponent*>(format), nullptr);
            const auto shownLabels = [&]
            {
                std::vector<std::string> labels;
                // Takes direct children that are visible. The rows of the other formats exist as
                // well but are hidden.
                for (auto* dependent : format->findChildren<GUI::GuiComponent*>())
                    if (dependent->parentWidget() == format && dependent->isVisible())
                        labels.push_back(text(labelOf(dependent)));
                return labels;
            };
            const std::vector<std::string> ecwItems = shownLabels();
            EXPECT_FALSE(ecwItems.empty());
            auto* combo = format->findChild<QComboBox*>();
            combo->setCurrentIndex(combo->findData("jp2"));
            const std::vector<std::string> jp2Items = shownLabels();
            EXPECT_FALSE(jp2Items.empty());
            // The labels shown for the two formats must have nothing in common, so a row left over
            // from the first format is found.
            for (const std::string& label : ecwItems)
                EXPECT_EQ(std::count(jp2Items.begin(), jp2Items.end(), label), 0) << label;
            QTest::mouseClick(dialog->findChild<QPushButton*>("pB_Save"), Qt::LeftButton);
        });
    // Gives pending notifications about the changed settings a chance to arrive before the next
    // export starts.
    QCoreApplication::processEvents();

    dialogs->answers = {{QString::fromStdString(folder.native("OUT"))}};
    child<QPushButton>("pB_ExportData")->click();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(std::filesystem::exists(folder.native("OUT/scene.jp2"))) << viewText();

    // The window goes first; the format is then read from the user folder, which shows that the
    // choice is there for the next start.
    window.reset();
    ORVANE::ProjectSettings reread(wide(user));
    EXPECT_EQ(
        reread.getSettingsGroup(L"exportSettings", L"Zentrio")->getValue(L"CompressionFormat"),
        L"jp2");
}

TEST_F(SettingsDlgTest, DialogTextsComeFromTheCatalogue)
{
    // Set before the dialog is built, since its captions are compared right after construction.
    UTILITIES::setLanguage(UTXT("Deutsch"));
    GUI::SettingsDlg dialog(nullptr, settings.get());
    EXPECT_EQ(text(dialog.windowTitle()), "Einstellungen");
    EXPECT_EQ(text(dialog.findChild<QPushButton*>("pB_Save")->text()), "Speichern");
    EXPECT_EQ(text(dialog.findChild<QPushButton*>("pB_Cancel")->text()), "Abbrechen");
    auto* tabs = dialog.findChild<QTabWidget*>("tabSettings");
    EXPECT_EQ(text(tabs->tabText(0)), "Allgemein");
    EXPECT_EQ(text(tabs->widget(0)->findChild<QGroupBox*>("gB_Settings")->title()),
              "Einstellungen für 'Allgemein'");
    // The captions of the element tabs stay as they are; the label before the list is German.
    EXPECT_EQ(text(tabs->tabText(1)), "Importer");
    EXPECT_EQ(text(tabs->widget(1)->findChild<QLabel*>("lB_SettingsList")->text()),
              "Verfügbare Importer");
    // Item label and button caption in German: the same kind of row says file or directory
    // depending on what its item asks for.
    const std::map<QString, std::string> buttons = {{"Dateiname für das Protokoll", "Datei wählen"},
                                                    {"Condor-Verzeichnis", "Verzeichnis wählen"}};
    for (const auto& [item, caption] : buttons)
    {
        GUI::GuiComponent* component = componentFor(&dialog, item);
        // Also catches a label that is not found: the null pointer stays null in the cast and ends
        // the test before it is used.
        ASSERT_NE(qobject_cast<GUI::PathComponent*>(component), nullptr) << text(item);
        EXPECT_EQ(text(component->findChild<QPushButton*>()->text()), caption);
    }
}

// Opens the importer's own settings by its button and changes a secret item, then makes sure that
// neither the old nor the new value shows up in the protocol.
TEST_F(SettingsDlgTest, ImporterSettingsButtonEditsTheGroupAndSecretsStayOutOfTheProtocol)
{
    settings->setValue(L"lastSelectedImporter", L"File/Dir", false);
    UTILITIES::Settings* group = settings->getSettingsGroup(L"importSettings", L"File/Dir");
    // Added before the window opens, so that the item is part of the group when the dialog is
    // built from it.
    ASSERT_TRUE(group->addItem(
        L"accessKey", 900, L"Access key", L"old-secret", L"The key", false, false, true,
        UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {})));
    open();
    const std::string viewBefore = viewText();
    QPushButton* importerSettings = child<QPushButton>("pB_ImportSettings");
    ASSERT_TRUE(importerSettings->isEnabled());
    runSettingsDialog(
        [importerSettings] { importerSettings->click(); },
        [&](GUI::SettingsDlg* dialog)
        {
            auto* tabs = dialog->findChild<QTabWidget*>("tabSettings");
            EXPECT_EQ(text(tabs->tabText(0)), "File/Dir");
            auto* key = componentFor(dialog, "Access key")->findChild<QLineEdit*>();
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->echoMode(), QLineEdit::Password);
            // Looks at what the field displays, which in password mode are mask characters and not
            // the value.
            EXPECT_EQ(key->displayText().toStdString().find("old-secret"), std::string::npos);
            key->setText("new-secret");
            emit key->editingFinished();
            // The edit is finished but not saved, so the group still has the old value.
            EXPECT_EQ(group->getValue(L"accessKey"), L"old-secret");
            QTest::mouseClick(dialog->findChild<QPushButton*>("pB_Save"), Qt::LeftButton);
        });
    EXPECT_EQ(group->getValue(L"accessKey"), L"new-secret");
    QCoreApplication::processEvents();
    // The shared word "secret" covers both "old-secret" and "new-secret" with one search.
    EXPECT_EQ(viewText().find("secret"), std::string::npos) << viewText();
    // Stronger than the search above: saving must not have added a line at all.
    EXPECT_EQ(viewText(), viewBefore);
}
} // namespace

// Visits the rows of the three tabs and looks up what they show among the translations in the
// compiled message catalogue. It finds texts without a translation but does not check that a
// translation is the fitting one.
TEST_F(SettingsDlgTest, GermanShowsEveryLabelToolTipAndValueOfTheThreeTabsFromTheCatalogue)
{
    const std::map<std::string, std::string> catalogue = TESTING::readMessageCatalogue(
        std::string(ORVANE_PROGRAM_DIR) + "/Localisation/de_DE/LC_MESSAGES/orvane.mo");
    // A catalogue that could not be read would be empty or short; this stops the test before it
    // reports each text as missing.
    ASSERT_GT(catalogue.size(), 300u);
    QSet<QString> translations;
    // Just the translations go in, not the English originals. An English text passes only if some
    // translation is spelt the same.
    for (const auto& [id, translation] : catalogue)
        translations.insert(QString::fromStdString(translation));

    UTILITIES::setLanguage(UTXT("Deutsch"));
    GUI::SettingsDlg dialog(nullptr, settings.get());
    dialog.resize(720, 540);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* tabs = dialog.findChild<QTabWidget*>("tabSettings");
    ASSERT_EQ(tabs->count(), 3);

    // Counts the texts looked at, so that a walk which finds nothing cannot pass as a success.
    std::size_t checked = 0;
    const auto expectGerman = [&](const QString& shown, const std::string& where)
    {
        if (shown.isEmpty())
            return;
        ++checked;
        EXPECT_TRUE(translations.contains(shown)) << where << ": \"" << text(shown) << "\"";
    };
    // Row labels, the editors' tool tips (a path's line edit shows the path itself), combo entries,
    // label and button texts of every row that the page shows.
    const auto walk = [&](QWidget* page, const std::string& where)
    {
        for (GUI::GuiComponent* component : page->findChildren<GUI::GuiComponent*>())
        {
            // Rows of hidden items are built but never shown.
            if (!component->isVisibleTo(page))
                continue;
            const std::string row = where + " / " + text(labelOf(component));
            // Includes nested rows, which the outer loop also visits by themselves. Their texts
            // are then checked and counted more than once, which does no harm.
            for (QWidget* widget : component->findChildren<QWidget*>())
            {
                if (!widget->isVisibleTo(page))
                    continue;
                const bool pathField = qobject_cast<GUI::PathComponent*>(component) != nullptr &&
                                       qobject_cast<QLineEdit*>(widget) != nullptr;
                if (!pathField)
                    expectGerman(widget->toolTip(), row + " tool tip");
                if (auto* label = qobject_cast<QLabel*>(widget))
                    expectGerman(label->text(), row + " label");
                if (auto* button = qobject_cast<QPushButton*>(widget))
                    expectGerman(button->text(), row + " button");
                if (auto* combo = qobject_cast<QComboBox*>(widget))
                    for (int i = 0; i < combo->count(); ++i)
                        expectGerman(combo->itemText(i), row + " value");
            }
        }
    };
    walk(tabs->widget(0), "General");
    // Tab 0 has no list of elements and was walked above; on the others an element's rows show
    // only while it is selected.
    for (int tab = 1; tab < tabs->count(); ++tab)
    {
        tabs->setCurrentIndex(tab);
        auto* elements = tabs->widget(tab)->findChild<QComboBox*>("cB_ElementList");
        ASSERT_NE(elements, nullptr);
        ASSERT_GT(elements->count(), 1);
        for (int i = 0; i < elements->count(); ++i)
        {
            elements->setCurrentIndex(i);
            const std::string where = text(tabs->tabText(tab)) + " " + text(elements->itemText(i));
            expectGerman(elements->itemText(i), where + " name");
            walk(tabs->widget(tab), where);
        }
        EXPECT_TRUE(
            grabToArtefact(&dialog, "settings-deutsch-" + text(tabs->tabText(tab)) + ".png"));
    }
    // Back to the first tab for its picture, as the loop ended on the last one.
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(grabToArtefact(&dialog, "settings-deutsch-general.png"));
    // A lower bound and not an exact number, so new settings do not break it.
    EXPECT_GT(checked, 100u);

    // The texts named by users who missed them.
    GUI::GuiComponent* mode = componentFor(&dialog, "Protokollmodus");
    ASSERT_NE(mode, nullptr);
    auto* modes = mode->findChild<QComboBox*>();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(text(modes->toolTip()), "Ausgabemodus des Protokolls wählen.");
    // Fixes the order of the first two entries as well as their wording.
    EXPECT_EQ(text(modes->itemText(0)), "keine Ausgabe");
    EXPECT_EQ(text(modes->itemText(1)), "normale Ausgabe");
    for (const char* label :
         {"Fehler aufzeichnen", "Protokoll in Datei schreiben", "Condor verwenden"})
        EXPECT_NE(componentFor(&dialog, label), nullptr) << label;
}
