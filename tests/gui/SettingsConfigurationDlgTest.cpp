/*
 * Drives the dialog that composes named settings configurations, both by itself and from the main
 * window, and checks the store, its file and the settings that result. Prompts, warnings and modal
 * dialogs block the click that opens them, so helpers with timers are set up before the click and
 * answer from inside the nested event loop. The fixture opens the dialog without blocking, finds
 * its widgets by object name, and reads the store afresh from the user folder to see what was
 * really written. Changes made in the dialog reach the store and its file with a save button;
 * several tests compare both before and after.
 */
#include "gui/SettingsConfigurationDlg.h"

#include "MainWindowTestSupport.h"
#include "gui/AboutDlg.h"
#include "gui/ItemSelector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace TESTING
{
namespace
{
using ORVANE::ProjectSettings;

// Describes a single mandatory text column called NAME, which is also the header line of the
// list.csv written by the first test.
const char* const CSV_DEFINITION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n<spalte>\n<name>NAME</name>\n"
    "<optional>false</optional>\n<datentyp>\n<string></string>\n</datentyp>\n</spalte>\n"
    "</CSVInputXML>\n";

// Answers the name prompts as they come: each step puts its text into the line edit and then
// presses "save", "cancel", Escape ("escape") or the close box ("close"). Records the text each
// prompt came up with.
class PromptScript
{
public:
    struct Step
    {
        std::string text;
        std::string action;
    };

    // The script must be in place before the click that opens the prompt and live until that click
    // returns. The timer is a member, so its connection, which uses this, ends with the script.
    explicit PromptScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    // One entry per answered prompt, in order; label and button keep what the latest prompt
    // showed.
    std::vector<std::string> shown;
    std::string label;
    std::string button;

private:
    void answer()
    {
        // While the prompt runs its own event loop it is the active modal widget. Before that
        // there may be none, and qobject_cast passes the null on.
        auto* prompt = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A prompt may still be up at the next tick, so it is marked with a property and takes
        // just one step. Once the steps are used up, a further prompt gets no answer and the click
        // that opened it keeps waiting.
        if (!prompt || prompt->objectName() != "ConfigurationNamePrompt" ||
            prompt->property("answered").toBool() || m_next >= m_steps.size())
            return;
        prompt->setProperty("answered", true);
        auto* edit = prompt->findChild<QLineEdit*>("lE_Name");
        // Read before the step's text is put in, so this is what the dialog itself offered.
        shown.push_back(edit->text().toStdString());
        label = prompt->findChild<QLabel*>()->text().toStdString();
        button = prompt->findChild<QPushButton*>("pB_SaveName")->text().toStdString();
        const Step& step = m_steps[m_next++];
        edit->setText(QString::fromStdString(step.text));
        // An action other than the three named here closes the prompt by its close box, so a
        // misspelt word does the same.
        if (step.action == "save")
            prompt->findChild<QPushButton*>("pB_SaveName")->click();
        else if (step.action == "cancel")
            prompt->findChild<QPushButton*>("pB_CancelName")->click();
        else if (step.action == "escape")
            QTest::keyClick(prompt, Qt::Key_Escape);
        else
            prompt->close();
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
};

class SettingsConfigurationDlgTest : public MainWindowFixture
{
protected:
    // Qt can store a signal's argument in a QSignalSpy or a queued connection only when the type
    // is registered with its meta-type system.
    SettingsConfigurationDlgTest() { qRegisterMetaType<UTILITIES::String>("UTILITIES::String"); }

    // Uses show() and not a modal call, so control returns to the test, which then works the
    // dialog step by step.
    GUI::SettingsConfigurationDlg& openDialog()
    {
        dialog = std::make_unique<GUI::SettingsConfigurationDlg>(configurations.get(),
                                                                 settings.get(), nullptr);
        dialog->show();
        QCoreApplication::processEvents();
        return *dialog;
    }
    // A missing widget is recorded as a failure and comes back as null. Most callers use the
    // result at once, so the name has to be one that the dialog has.
    template <typename T> T* part(const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The importer and the exporter box hold selectors whose lists and buttons share the same
    // object names, so the search has to start at the group box.
    GUI::ItemSelector* selector(const char* box)
    {
        return part<QGroupBox>(box)->findChild<GUI::ItemSelector*>();
    }
    // Selects the available entries of those texts and presses ">".
    void add(const char* box, const std::vector<std::string>& texts)
    {
        auto* available = selector(box)->findChild<QListWidget*>("lW_Available");
        // Without this, entries still selected from an earlier call would be moved along with the
        // requested ones.
        available->clearSelection();
        for (const std::string& text : texts)
        {
            const auto found = available->findItems(QString::fromStdString(text), Qt::MatchExactly);
            // Leaves this helper only: the button is not pressed, but the calling test goes on.
            ASSERT_EQ(found.size(), 1) << text;
            found.front()->setSelected(true);
        }
        selector(box)->findChild<QPushButton*>("pb_add")->click();
    }
    // Takes the object name of the list, such as "lW_Selected" for the chosen entries, and gives
    // the texts in row order.
    std::vector<std::string> listed(const char* box, const char* list)
    {
        std::vector<std::string> result;
        auto* widget = selector(box)->findChild<QListWidget*>(list);
        for (int i = 0; i < widget->count(); ++i)
            result.push_back(widget->item(i)->text().toStdString());
        return result;
    }
    std::vector<std::string> comboEntries(QComboBox* combo)
    {
        std::vector<std::string> result;
        for (int i = 0; i < combo->count(); ++i)
            result.push_back(combo->itemText(i).toStdString());
        return result;
    }
    void addConfiguration(const std::string& name)
    {
        // click() returns after the prompt has closed, so the script can be a local. The name must
        // be neither empty nor taken, because one step answers just one prompt.
        PromptScript script({{name, "save"}});
        part<QPushButton>("pB_AddConfiguration")->click();
    }
    // A store reading the same per-user folder afresh, as the next program start would.
    std::unique_ptr<ORVANE::ProjectSettingsConfiguration> reread()
    {
        return std::make_unique<ORVANE::ProjectSettingsConfiguration>(wide(user));
    }
    std::string configurationsFile() { return user + "/Orvane/OrvaneConfig.ini"; }
    // Not the opposite of editingDisabled(): if some of the three widgets are enabled and others
    // are not, both functions return false, so a mixed state fails either check.
    bool editingEnabled()
    {
        return part<QWidget>("cB_IncludeGeneral")->isEnabled() &&
               part<QWidget>("gB_Importers")->isEnabled() &&
               part<QWidget>("gB_Exporter")->isEnabled();
    }
    bool editingDisabled()
    {
        return !part<QWidget>("cB_IncludeGeneral")->isEnabled() &&
               !part<QWidget>("gB_Importers")->isEnabled() &&
               !part<QWidget>("gB_Exporter")->isEnabled();
    }
    // Stores a configuration over the current settings, as an earlier session would have.
    void storeConfiguration(const std::string& name, const UTILITIES::StringList& importers)
    {
        // Names the importers to include and leaves the exporters empty. The values come from the
        // current settings, so a test that wants special values has to set them before this call.
        ProjectSettings snapshot(importers, {});
        snapshot.applySettings(*settings, false);
        configurations->addConfiguration(wide(name), snapshot, false);
        // Saved at once, so the configuration is in the file as well as in the store that the
        // dialog will be given.
        ASSERT_TRUE(configurations->save());
    }

    void useCsvDefinitionAndDelimiter(const char* delimiter)
    {
        folder.write("definition.xml", CSV_DEFINITION);
        setImportValue("CSV", "dataStorageFormatFile", folder.native("definition.xml"));
        setImportValue("CSV", "tokenDelimiter", delimiter);
    }

    // The dialog holds plain pointers to the store and the settings of the base fixture. As a
    // member of the derived class it is destroyed before them.
    std::unique_ptr<GUI::SettingsConfigurationDlg> dialog;
};

// Presses OK on the next message box and keeps its text.
void answerWarning(std::string* text)
{
    // On the heap because this function returns before the box appears. The timer removes itself
    // after the answer, and the text must stay alive until then.
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout,
                     [=]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         *text = box->text().toStdString();
                         box->button(QMessageBox::Ok)->click();
                         timer->stop();
                         timer->deleteLater();
                     });
    timer->start();
}
} // namespace

// Follows one configuration through its whole life: composed in the dialog, saved, read back from
// the file, applied to separate settings, and then chosen in the main window's combo box while a
// data source is open.
TEST_F(SettingsConfigurationDlgTest, NightConfigurationIsComposedSavedAndAppliedFromTheMainWindow)
{
    useCsvDefinitionAndDelimiter("|");
    setExportValue("Zentrio", "CompressionFormat", "jp2");
    {
        // Shows that "|" and "jp2" are not the defaults. If they were, the later checks would pass
        // even when the configuration carried no values at all.
        ProjectSettings defaults(UTILITIES::StringList{L"CSV"}, {L"Zentrio"});
        ASSERT_NE(defaults.getSettingsGroup(L"importSettings", L"CSV")->getValue(L"tokenDelimiter"),
                  L"|");
        ASSERT_NE(defaults.getSettingsGroup(L"exportSettings", L"Zentrio")
                      ->getValue(L"CompressionFormat"),
                  L"jp2");
    }
    openDialog();
    addConfiguration("night");
    EXPECT_EQ(dialog->currentConfigurationName(), L"night");
    EXPECT_TRUE(listed("gB_Importers", "lW_Selected").empty());
    EXPECT_TRUE(listed("gB_Exporter", "lW_Selected").empty());
    EXPECT_FALSE(part<QCheckBox>("cB_IncludeGeneral")->isChecked());
    EXPECT_TRUE(editingEnabled());

    // The spies are connected before the buttons are pressed; one press with one entry selected
    // has to give one signal.
    QSignalSpy importerAdded(selector("gB_Importers"), &GUI::ItemSelector::selectionAdded);
    QSignalSpy exporterAdded(selector("gB_Exporter"), &GUI::ItemSelector::selectionAdded);
    add("gB_Importers", {"CSV files"});
    add("gB_Exporter", {"Zentrio"});
    EXPECT_EQ(importerAdded.count(), 1);
    EXPECT_EQ(exporterAdded.count(), 1);
    part<QPushButton>("pB_Save")->click();

    auto fresh = reread();
    EXPECT_EQ(fresh->getConfigurationNames(), (UTILITIES::StringList{L"night"}));
    const ORVANE::ConfigurationSelection selection = fresh->getConfigurationSelection(L"night");
    EXPECT_EQ(selection.importers, (std::set<UTILITIES::String>{L"CSV"}));
    EXPECT_EQ(selection.exporters, (std::set<UTILITIES::String>{L"Zentrio"}));
    EXPECT_FALSE(selection.includeGlobalSettings);
    // Built on another folder, so the two values checked below come from the configuration and not
    // from the settings this test changed.
    ProjectSettings target(wide(folder.native("other-user")));
    fresh->applyConfiguration(target, L"night");
    EXPECT_EQ(target.getSettingsGroup(L"importSettings", L"CSV")->getValue(L"tokenDelimiter"),
              L"|");
    EXPECT_EQ(
        target.getSettingsGroup(L"exportSettings", L"Zentrio")->getValue(L"CompressionFormat"),
        L"jp2");
    // The dialog goes before the main window comes up, which then lists what was saved.
    dialog.reset();

    // The main window's combo box, shown for the test (this edition hides it).
    open();
    auto* combo = child<QComboBox>("cB_SettingsConfiguration");
    combo->show();
    EXPECT_EQ(comboEntries(combo),
              (std::vector<std::string>{"Select Configuartion to load", "night"}));
    // A source is loaded first so that applying the configuration can be seen to drop it again.
    const std::string list = folder.native("list.csv");
    folder.write("list.csv", "NAME\nfirst\n");
    dialogs->answers = {{QString::fromStdString(list)}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(waitFor([&] { return !window->isBusy(); }));
    ASSERT_EQ(child<QLabel>("lb_DataSource")->text().toStdString(), "list.csv");

    // Moves the delimiter away from the stored value. Otherwise finding "|" after the selection
    // would prove nothing.
    setImportValue("CSV", "tokenDelimiter", ";");
    // Entry 0 is the invitation to choose, so "night" is entry 1.
    combo->setCurrentIndex(1);
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", L"CSV")->getValue(L"tokenDelimiter"),
              L"|");
    // The source is dropped, yet an importer is there again and already carries the
    // configuration's delimiter.
    EXPECT_TRUE(waitFor(
        [&] { return child<QLabel>("lb_DataSource")->text() == "<no datasource selected>"; }));
    EXPECT_NE(project->getImporter(), nullptr);
    EXPECT_EQ(project->getImporter()->getSettings().getValue(L"tokenDelimiter"), L"|");

    // The placeholder applies nothing.
    setImportValue("CSV", "tokenDelimiter", ";");
    combo->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", L"CSV")->getValue(L"tokenDelimiter"),
              L";");
}

// Each round stores a configuration while the language is Deutsch, switches to English and applies
// it. With the general settings included the language goes back to Deutsch; left out, it stays
// English.
TEST_F(SettingsConfigurationDlgTest, GeneralSettingsAreAppliedOnlyWhenIncluded)
{
    struct Case
    {
        const char* name;
        bool include;
        const char* languageAfterApply;
    };
    // The case names are also used as configuration names, so they have to differ: a taken name
    // would bring the prompt up again.
    for (const Case& c : {Case{"included", true, "Deutsch"}, Case{"left out", false, "English"}})
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settings->setValue(ProjectSettings::LANGUAGE, L"Deutsch", false));
        openDialog();
        addConfiguration(c.name);
        if (c.include)
            part<QCheckBox>("cB_IncludeGeneral")->click();
        part<QPushButton>("pB_SaveClose")->click();
        EXPECT_FALSE(dialog->isVisible());
        dialog.reset();

        // Set to the other language after saving, so the two outcomes can be told apart.
        ASSERT_TRUE(settings->setValue(ProjectSettings::LANGUAGE, L"English", false));
        auto fresh = reread();
        EXPECT_EQ(fresh->getConfigurationSelection(wide(c.name)).includeGlobalSettings, c.include);
        fresh->applyConfiguration(*settings, wide(c.name));
        EXPECT_EQ(settings->getValue(ProjectSettings::LANGUAGE), wide(c.languageAfterApply));
        // Ends each round with English as the language in use, whatever the configuration applied,
        // so the next round starts alike.
        UTILITIES::setLanguage(UTXT("English"));
    }
}

// Covers the loop around the name prompt: it returns until the name is neither empty nor taken, or
// until it is left by one of three ways.
TEST_F(SettingsConfigurationDlgTest, NamePromptComesBackForEmptyOrTakenNamesAndCanBeCancelled)
{
    storeConfiguration("day", {L"CSV"});
    openDialog();
    {
        PromptScript script({{"", "save"}, {"day", "save"}, {"night", "save"}});
        part<QPushButton>("pB_AddConfiguration")->click();
        EXPECT_EQ(script.label, "Enter name of new configuration:");
        EXPECT_EQ(script.button, "Save");
        // Three prompts came up. The first was blank, the second followed the refused empty name,
        // and the third still showed the refused "day" for correction; "night" then ended the
        // loop.
        EXPECT_EQ(script.shown, (std::vector<std::string>{"", "", "day"}));
    }
    auto* combo = part<QComboBox>("cB_Configurations");
    EXPECT_EQ(comboEntries(combo), (std::vector<std::string>{"day", "night"}));
    EXPECT_EQ(combo->currentText().toStdString(), "night");

    for (const char* way : {"cancel", "escape", "close"})
    {
        SCOPED_TRACE(way);
        // The empty name is refused first, so the way out is tried on a prompt that has come back.
        // Its text "evening" must not become a configuration.
        PromptScript script({{"", "save"}, {"evening", way}});
        part<QPushButton>("pB_AddConfiguration")->click();
        // One prompt for the refused name and one that was left; a third would mean that leaving
        // had not ended the loop.
        EXPECT_EQ(script.shown.size(), 2u);
        EXPECT_EQ(comboEntries(combo), (std::vector<std::string>{"day", "night"}));
        EXPECT_EQ(combo->currentText().toStdString(), "night");
    }
}

// Deletes one of two configurations and then the last one, checking before and after Save where
// the deletion has arrived.
TEST_F(SettingsConfigurationDlgTest, DeletionsReachTheStoreAndTheFileWithSave)
{
    storeConfiguration("A", {L"CSV"});
    storeConfiguration("B", {L"CSV"});
    openDialog();
    auto* combo = part<QComboBox>("cB_Configurations");
    EXPECT_EQ(comboEntries(combo), (std::vector<std::string>{"A", "B"}));
    // The first configuration is current on opening. Its importer key CSV is listed under the
    // display text "CSV files".
    EXPECT_EQ(listed("gB_Importers", "lW_Selected"), (std::vector<std::string>{"CSV files"}));
    part<QPushButton>("pB_DeleteConfiguration")->click();
    EXPECT_EQ(comboEntries(combo), (std::vector<std::string>{"B"}));
    // The remaining entry moves up and becomes current, so the second deletion below needs no
    // selection.
    EXPECT_EQ(dialog->currentConfigurationName(), L"B");
    EXPECT_EQ(configurations->getConfigurationNames().size(), 2u); // not before Save
    part<QPushButton>("pB_Save")->click();
    EXPECT_EQ(reread()->getConfigurationNames(), (UTILITIES::StringList{L"B"}));
    // Looks at the raw text too: an entry left behind in the file would be missed if the reader
    // passed over it.
    EXPECT_EQ(readFile(configurationsFile()).find("<name>A</name>"), std::string::npos);

    // The last one deleted and saved: none is left in the file.
    part<QPushButton>("pB_DeleteConfiguration")->click();
    // Qt's value for a combo box without a current entry. With nothing to edit, the three parts
    // are disabled again.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(editingDisabled());
    EXPECT_TRUE(grabToArtefact(dialog.get(), "settings-configuration-dialog-empty.png"));
    part<QPushButton>("pB_Save")->click();
    EXPECT_TRUE(reread()->getConfigurationNames().empty());
    EXPECT_EQ(readFile(configurationsFile()).find("<name>"), std::string::npos);
}

TEST_F(SettingsConfigurationDlgTest, OpenedWithNoneStoredEverythingIsDisabled)
{
    openDialog();
    EXPECT_EQ(part<QComboBox>("cB_Configurations")->count(), 0);
    EXPECT_TRUE(editingDisabled());
    EXPECT_TRUE(dialog->currentConfigurationName().empty());
}

// Makes three kinds of change, a new configuration, a selection in it and a deletion, and expects
// Cancel to discard them together.
TEST_F(SettingsConfigurationDlgTest, CancelLeavesTheStoreAndItsFileUnchanged)
{
    storeConfiguration("A", {L"CSV"});
    const std::string before = readFile(configurationsFile());
    openDialog();
    addConfiguration("B");
    add("gB_Importers", {"CSV files"});
    // Adding B made it current, so the test goes back to A, the stored one, to delete it.
    dialog->findChild<QComboBox*>("cB_Configurations")->setCurrentIndex(0);
    part<QPushButton>("pB_DeleteConfiguration")->click();
    part<QPushButton>("pB_Cancel")->click();
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();
    EXPECT_EQ(configurations->getConfigurationNames(), (UTILITIES::StringList{L"A"}));
    // The text is compared in full, so even a rewrite with the same names but another layout would
    // be noticed.
    EXPECT_EQ(readFile(configurationsFile()), before);
}

// Guards against saving just the configuration on display: B gets a selection, but A is current
// when Save is pressed.
TEST_F(SettingsConfigurationDlgTest, ConfigurationAddedButNotCurrentIsStoredWithItsSelection)
{
    storeConfiguration("A", {L"CSV"});
    openDialog();
    addConfiguration("B");
    add("gB_Importers", {"File/Dir"});
    part<QComboBox>("cB_Configurations")->setCurrentIndex(0);
    EXPECT_EQ(dialog->currentConfigurationName(), L"A");
    // Back on B, its selection is still there.
    part<QComboBox>("cB_Configurations")->setCurrentIndex(1);
    EXPECT_EQ(listed("gB_Importers", "lW_Selected"), (std::vector<std::string>{"File/Dir"}));
    // Leaves B again on purpose, so that its selection has to come from what the dialog kept and
    // not from the visible list.
    part<QComboBox>("cB_Configurations")->setCurrentIndex(0);
    part<QPushButton>("pB_Save")->click();
    auto fresh = reread();
    EXPECT_EQ(fresh->getConfigurationNames(), (UTILITIES::StringList{L"A", L"B"}));
    EXPECT_EQ(fresh->getConfigurationSelection(L"B").importers,
              (std::set<UTILITIES::String>{L"File/Dir"}));
}

// Saves while the process may not write files beyond a small size, and expects a warning that
// names the file and the old content still in place.
TEST_F(SettingsConfigurationDlgTest, UnwritableFileIsNamedInAWarningAndKeptAsItWas)
{
    storeConfiguration("A", {L"CSV"});
    const std::string before = readFile(configurationsFile());
    openDialog();
    addConfiguration("B");

    // A file-size limit fails the write part-way, as a full disk does.
    rlimit previous = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default this signal ends the process when a write goes over the limit. Ignored, it lets
    // the write fail with an error that the program can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Just the soft limit is lowered. The hard limit stays as it was, which allows the process to
    // raise the soft one again afterwards.
    limited.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string warning;
    // Must be armed before Save, because the click does not return until the warning has been
    // confirmed.
    answerWarning(&warning);
    part<QPushButton>("pB_Save")->click();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler are put back before the checks, so that neither the test's own output nor
    // later tests run under them.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_NE(warning.find("OrvaneConfig.ini"), std::string::npos) << warning;
    EXPECT_EQ(readFile(configurationsFile()), before);
}

// Opens the dialog modally from the main window, first by the button and then by the menu action,
// and follows its size through the settings: 800 by 600 in, 700 by 500 out and in again.
TEST_F(SettingsConfigurationDlgTest, MainWindowOpensTheDialogWithTheStoredSizeAndStoresItBack)
{
    // Width and height joined by "#", the form in which the new size is read back below.
    settings->setValue(ProjectSettings::DIMENSION_SETTINGS_CONFIGURATION_WINDOW, L"800#600", false);
    storeConfiguration("A", {L"CSV"});
    open();
    std::vector<QRect> seen;
    std::vector<std::string> names;
    // The dialog blocks the button's click(), so the checks run from a timer inside its event
    // loop.
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout,
                     [&, timer]
                     {
                         auto* shown = qobject_cast<GUI::SettingsConfigurationDlg*>(
                             QApplication::activeModalWidget());
                         if (!shown)
                             return;
                         seen.push_back(QRect(shown->pos(), shown->size()));
                         names.push_back(shown->windowTitle().toStdString());
                         EXPECT_TRUE(grabToArtefact(shown, "settings-configuration-dialog.png"));
                         auto* combo = shown->findChild<QComboBox*>("cB_Configurations");
                         EXPECT_EQ(combo->currentText().toStdString(), "A");
                         EXPECT_TRUE(shown->findChild<QWidget*>("gB_Importers")->isEnabled());
                         // Resized before Cancel, which shows that the size is kept even when the
                         // dialog's other changes are dropped.
                         shown->resize(700, 500);
                         shown->findChild<QPushButton*>("pB_Cancel")->click();
                         // Without stopping, a later tick could find the dialog again and add a
                         // second entry to seen.
                         timer->stop();
                     });
    timer->start();
    // Reached through the button of the configuration row, shown for the test.
    child<QPushButton>("pB_EditSettingsConfiguration")->show();
    ASSERT_TRUE(child<QPushButton>("pB_EditSettingsConfiguration")->isEnabled());
    child<QPushButton>("pB_EditSettingsConfiguration")->click();
    // The click has returned, so the dialog is closed and the timer can be deleted directly.
    delete timer;
    ASSERT_EQ(seen.size(), 1u);
    // Position 10, 30 and the stored size; just width and height come from the settings value.
    EXPECT_EQ(seen[0], QRect(10, 30, 800, 600));
    EXPECT_EQ(names[0], "Settings Configuration");
    EXPECT_EQ(settings->getValue(ProjectSettings::DIMENSION_SETTINGS_CONFIGURATION_WINDOW),
              L"700#500");

    // And through the File entry's action.
    timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout,
                     [&, timer]
                     {
                         if (auto* shown = qobject_cast<GUI::SettingsConfigurationDlg*>(
                                 QApplication::activeModalWidget()))
                         {
                             // Closed at once: this round is about the size that the first round
                             // stored.
                             seen.push_back(shown->geometry());
                             shown->close();
                             timer->stop();
                         }
                     });
    timer->start();
    child<QAction>("actionSettings_Configuration")->trigger();
    delete timer;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].size(), QSize(700, 500));
}
// Collects the visible texts of the settings configuration dialog and the about box in English,
// then again in German, and compares them by object name.
TEST_F(SettingsConfigurationDlgTest, BothDialogsShowTheirTextsInGerman)
{
    // The texts of labels, buttons and group boxes, by object name; captions that are symbols
    // stay as they are.
    const auto texts = [](QWidget* dialog)
    {
        std::map<std::string, std::string> found;
        // The labels excluded here are left out of the comparison, as are empty ones, so they may
        // read the same in both languages.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->objectName() != "lb_Revision_Orvane" &&
                label->objectName() != "lb_Revison_KVBatch" && label->objectName() != "lb_Date" &&
                label->objectName() != "label")
                found[label->objectName().toStdString()] = label->text().toStdString();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text().size() > 2)
                found[button->objectName().toStdString()] = button->text().toStdString();
        found["title"] = dialog->windowTitle().toStdString();
        if (auto* box = dialog->findChild<QGroupBox*>("gB_Configuration"))
            found["gB_Configuration"] = box->title().toStdString();
        return found;
    };
    storeConfiguration("A", {L"CSV"});
    std::map<std::string, std::string> english = texts(&openDialog());
    GUI::AboutDlg about(nullptr);
    // The prefix keeps the two dialogs apart in one map; both have an entry called "title".
    for (const auto& [key, text] : texts(&about))
        english["about." + key] = text;
    // Pins how many texts were collected. If the search found too few, the comparison below would
    // still pass; a text added to either dialog changes this number.
    ASSERT_EQ(english.size(), 18u);
    dialog.reset();

    // Switched before the second pair of dialogs is built; the English texts are already copied
    // into the map.
    UTILITIES::setLanguage(UTXT("Deutsch"));
    std::map<std::string, std::string> german = texts(&openDialog());
    GUI::AboutDlg aboutGerman(nullptr);
    for (const auto& [key, text] : texts(&aboutGerman))
        german["about." + key] = text;
    for (const auto& [key, text] : english)
    {
        SCOPED_TRACE(key);
        if (key == "about.title") // "AboutDlg": the main window sets its own title
            continue;
        // Both checks are needed. A text that translate() hands back unchanged would satisfy the
        // second one but fails here, and a key missing in German reads as empty and fails there.
        EXPECT_NE(german[key], text) << "untranslated";
        EXPECT_EQ(german[key], UTILITIES::wideToNarrow(UTILITIES::translate(text)));
    }
    // Two texts written out, so the test does not rest on translate() alone.
    EXPECT_EQ(german["pB_Save"], "Speichern");
    EXPECT_EQ(german["lB_Available"], "Verfügbare Elemente");
}
} // namespace TESTING
