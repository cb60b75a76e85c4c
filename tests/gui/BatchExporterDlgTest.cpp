/*
 * Drives the batch command dialog through its widgets, found by object name, and compares what it
 * writes into the settings with expected strings. A command has no record of its own: it is the
 * n-th part of five parallel strings, joined by "§§§", which the fixture writes with store() and
 * reads back with stored(). A test normally stores the lists, opens the dialog on the same
 * settings object, operates it and reads the lists again. Widgets can be reached only after
 * open(), and answers for message boxes and file dialogs have to be in place before the click that
 * asks for them.
 */
#include "gui/BatchExporterDlg.h"

#include "MainWindowTestSupport.h"
#include "exporters/ExporterBatch.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/BatchExporterEditor.h"
#include "support/ImagineSwitch.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace TESTING;
using ORVANE::ExporterBatch;

namespace
{
// Compared with the label's whole text, so a change of wording in the dialog has to be repeated
// here.
const std::string MISMATCH =
    "Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen";

// The five lists in the order title, command, parameters, type, filter.
using Lists = std::array<std::string, 5>;

// Owns the settings and the dialog under test. The dialog works on pointers into the settings, so
// the settings have to outlive it.
class BatchCommandEditor : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, because Qt widgets cannot be constructed
    // without an application object.
    static void SetUpTestSuite() { startOffscreenApplication(); }

    // Members are initialised in the order of their declaration: the folder exists before APPDATA
    // points into it, and APPDATA is set before the exporter is constructed. Imagine starts
    // switched off, which leaves "Extern" as the single command type.
    BatchCommandEditor()
        : appData("APPDATA", folder.native("user")), settings(exporter.getSettings()),
          imagine(false)
    {
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It
        // lets the tests set answers and read the recorded calls while the provider owns the
        // object.
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        GUI::setFileDialogProvider(std::move(scripted));
    }
    ~BatchCommandEditor() override
    {
        // The dialog goes first, while the file dialog provider is still installed and the
        // settings it points to are still alive.
        dialog.reset();
        GUI::setFileDialogProvider(nullptr);
    }

    // ASSERT_TRUE needs a function returning void, and a failure leaves only store(), not the
    // calling test. Call it before open(), so that the dialog finds the lists when it is
    // constructed.
    void store(const Lists& lists)
    {
        for (std::size_t i = 0; i < KEYS.size(); ++i)
            ASSERT_TRUE(settings.setValue(*KEYS[i], wide(lists[i]), true));
    }
    // Reads the settings object the dialog was given, so a change shows here as soon as the dialog
    // has stored it; text merely typed into a widget does not.
    Lists stored()
    {
        Lists lists;
        for (std::size_t i = 0; i < KEYS.size(); ++i)
            lists[i] = UTILITIES::wideToNarrow(settings.getValue(*KEYS[i]));
        return lists;
    }

    // Can be called repeatedly in one test: the new dialog is constructed first, then the
    // assignment destroys the old one. Widget pointers from before the call are invalid
    // afterwards. The exporter's entry must exist in the settings, as the result of find() is
    // dereferenced directly.
    GUI::BatchExporterDlg& open()
    {
        dialog = std::make_unique<GUI::BatchExporterDlg>(
            &settings, ExporterBatch::BATCHEXPORTER,
            &settings.find(ExporterBatch::BATCHEXPORTER)->second);
        dialog->resize(786, 624);
        // Without show() each isVisible() check on a child widget would yield false, whatever the
        // dialog had set.
        dialog->show();
        return *dialog;
    }
    // A wrong name or type is reported with the name looked for, and null is returned. ASSERT_NE
    // is not possible here because the function returns a value.
    template <typename T> T* child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListView* list() const { return child<QListView>("lV_Commands"); }
    // The cast is unchecked and relies on the dialog giving its list view a QStandardItemModel.
    QStandardItemModel* model() const { return static_cast<QStandardItemModel*>(list()->model()); }
    // Found by its type, not by a name, and looked up anew on each call because open() may have
    // replaced the dialog.
    GUI::BatchExporterEditor* editor() const
    {
        return dialog->findChild<GUI::BatchExporterEditor*>();
    }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    // Qt keeps the current index and the selection apart, so both are set. ClearAndSelect leaves
    // the given row as the whole selection, which selectedRow() relies on.
    void select(int row)
    {
        list()->setCurrentIndex(model()->index(row, 0));
        list()->selectionModel()->select(model()->index(row, 0),
                                         QItemSelectionModel::ClearAndSelect);
    }
    // Yields -1 when no row is selected and also when several are, so a row number proves a single
    // selection.
    int selectedRow() const
    {
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.front().row() : -1;
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < model()->rowCount(); ++row)
            texts.push_back(model()->item(row)->text().toStdString());
        return texts;
    }
    // Types into the line edit and finishes the edit as Return does.
    void edit(const char* name, const std::string& text)
    {
        auto* line = child<QLineEdit>(name);
        line->setText(QString::fromStdString(text));
        // setText() does not emit editingFinished, so the signal is emitted by hand; without it
        // the dialog would not be told that the edit is complete.
        emit line->editingFinished();
    }
    // Leaves the script editor, which commits its text.
    void leaveEditor()
    {
        // The event is sent straight to the editor and handled before sendEvent() returns. The
        // test therefore does not depend on which window has the focus, and stored() may be called
        // right after.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(editor(), &focusOut);
    }
    // Returns the states by button name, so that a single comparison covers the six buttons and a
    // failure prints them together.
    std::map<std::string, bool> enabled() const
    {
        std::map<std::string, bool> states;
        for (const char* name :
             {"pB_AddCommand", "pB_RemoveCommand", "pB_Up", "pB_Down", "pB_Load", "pB_Save"})
            states[name] = child<QPushButton>(name)->isEnabled();
        return states;
    }

    // Has the same order as Lists, so stored()[1] is the command lines and stored()[2] the
    // scripts. It holds addresses, which are valid even before the strings they point to have been
    // constructed.
    static inline const std::array<const UTILITIES::String*, 5> KEYS = {
        &ExporterBatch::BATCHCOMMAND_TITLE, &ExporterBatch::BATCH_COMMAND,
        &ExporterBatch::BATCH_PARAMETERS, &ExporterBatch::BATCH_TYPE, &ExporterBatch::DIR_FILTER};

    // The order of these members matters: each may use those above it while being constructed, and
    // destruction runs from the bottom up.
    ScratchFolder folder;
    ScopedEnvironment appData;
    ExporterBatch exporter;
    UTILITIES::Settings settings;
    ImagineSwitch imagine;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<GUI::BatchExporterDlg> dialog;
};
} // namespace

TEST_F(BatchCommandEditor, AddingToAnEmptyListStoresANewCommandOfTheFirstType)
{
    for (const bool withImagine : {false, true})
    {
        SCOPED_TRACE(withImagine);
        // Lives for one round and is set before open(), because the types offered depend on it:
        // "Extern" alone, or two types with "IMAGINE" first.
        ImagineSwitch imagineSwitch(withImagine);
        // Both rounds share the settings, so the two commands added in the first round have to be
        // cleared before the second.
        store({"", "", "", "", ""});
        open();
        const std::string type = withImagine ? "IMAGINE" : "Extern";
        auto* types = child<QComboBox>("cB_CommandTyp");
        ASSERT_EQ(types->count(), withImagine ? 2 : 1);
        EXPECT_EQ(types->itemText(0).toStdString(), type);
        EXPECT_EQ(model()->rowCount(), 0);

        click("pB_AddCommand");
        EXPECT_EQ(stored(), (Lists{"Neues Komando", "", "", type, ""}));
        click("pB_AddCommand");
        // n commands are joined by n - 1 separators even when their values are empty. Two empty
        // command lines thus give "§§§", while the single one above gives an empty string.
        EXPECT_EQ(stored(), (Lists{"Neues Komando§§§Neues Komando", "§§§", "§§§",
                                   type + "§§§" + type, "§§§"}));
        // The exporter takes what the editor stored.
        exporter.setSettings(settings);
        EXPECT_EQ(exporter.getCommands().size(), 2u);
    }
}

TEST_F(BatchCommandEditor, LoadsTheStoredListsWhenTheyAgree)
{
    struct Case
    {
        const char* name;
        Lists lists;
        std::vector<std::string> titles;
        std::vector<std::string> firstCommandLines; // command line of each row
    };
    // "cmd§§§" has one separator and so counts as two command lines, the second empty. An empty
    // string counts as one empty value beside a single title, so {"t", "", "", "", ""} is one
    // command and not a mismatch, even without a type.
    const Case cases[] = {
        {"empty last command line",
         {"a§§§b", "cmd§§§", "x§§§y", "Extern§§§Extern", "§§§"},
         {"a", "b"},
         {"cmd", ""}},
        {"lone command with nothing but a title", {"t", "", "", "", ""}, {"t"}, {""}},
        {"lone command with a script", {"t", "", "prot.writeLine('x')", "Extern", ""}, {"t"}, {""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        store(c.lists);
        open();
        EXPECT_EQ(titles(), c.titles);
        EXPECT_FALSE(child<QLabel>("lB_ListMismatch")->isVisible());
        for (int row = 0; row < model()->rowCount(); ++row)
        {
            // The line edit shows the selected command, so each row has to be selected before its
            // command line can be read.
            select(row);
            EXPECT_EQ(child<QLineEdit>("lE_Command")->text().toStdString(),
                      c.firstCommandLines[row]);
        }
        // The first row is selected on opening; the exporter reads the same lists alike.
        exporter.setSettings(settings);
        EXPECT_EQ(exporter.getCommands().size(), c.titles.size());
    }
}

TEST_F(BatchCommandEditor, ListsOfDifferentLengthsAreReplacedOnlyWhenConfirmed)
{
    // Three command lines stand against two entries in each of the other lists, so no row could be
    // put together without guessing which line belongs to which title.
    const Lists differing{"a§§§b", "p§§§q§§§r", "x§§§y", "Extern§§§Extern", "§§§"};
    store(differing);
    open();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(child<QComboBox>("cB_CommandTyp")->count(), 0);
    EXPECT_TRUE(child<QLabel>("lB_ListMismatch")->isVisible());
    EXPECT_EQ(child<QLabel>("lB_ListMismatch")->text().toStdString(), MISMATCH);

    std::string question;
    // Arranged before the click, because the click itself raises the question. Answering No must
    // leave the stored strings exactly as they were, still mismatched.
    answerNextMessageBox(QMessageBox::No, nullptr, &question);
    click("pB_AddCommand");
    EXPECT_NE(question.find("BATCHCOMMAND_TITLE, batchCommand, batchParameters, batchType and "
                            "dirFilter"),
              std::string::npos)
        << question;
    EXPECT_EQ(stored(), differing);
    EXPECT_EQ(model()->rowCount(), 0);

    // Emptied so that the check after the click proves that the question was asked a second time.
    question.clear();
    answerNextMessageBox(QMessageBox::Yes, nullptr, &question);
    click("pB_AddCommand");
    EXPECT_FALSE(question.empty());
    // Yes discards the old lists as a whole: one new command remains, with nothing taken over from
    // "a" or "b".
    EXPECT_EQ(stored(), (Lists{"Neues Komando", "", "", "Extern", ""}));
    EXPECT_FALSE(child<QLabel>("lB_ListMismatch")->isVisible());
    EXPECT_EQ(child<QComboBox>("cB_CommandTyp")->count(), 1);
}

TEST_F(BatchCommandEditor, AddInsertsAboveTheSelectionAndMovesSwapNeighbours)
{
    store({"a§§§b", "pa§§§pb", "sa§§§sb", "Extern§§§Extern", "fa§§§fb"});
    open();
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(enabled(), (std::map<std::string, bool>{{"pB_AddCommand", true},
                                                      {"pB_RemoveCommand", true},
                                                      {"pB_Up", false},
                                                      {"pB_Down", true},
                                                      {"pB_Load", true},
                                                      {"pB_Save", true}}));
    // The new command takes row 0 and pushes "a" down to row 1. The selection stays with "a", not
    // with the row number, hence the 1 expected below.
    click("pB_AddCommand");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Neues Komando", "a", "b"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(stored(), (Lists{"Neues Komando§§§a§§§b", "§§§pa§§§pb", "§§§sa§§§sb",
                               "Extern§§§Extern§§§Extern", "§§§fa§§§fb"}));

    select(2);
    EXPECT_FALSE(enabled()["pB_Down"]);
    EXPECT_TRUE(enabled()["pB_Up"]);
    // With the last row selected the new command goes to the end, below "b", instead of above the
    // selection.
    click("pB_AddCommand");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Neues Komando", "a", "b", "Neues Komando"}));

    // Up from row 2: "b" changes places with "a" and stays selected; all five lists follow.
    select(2);
    click("pB_Up");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Neues Komando", "b", "a", "Neues Komando"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(child<QLineEdit>("lE_Command")->text().toStdString(), "pb");
    EXPECT_EQ(stored(),
              (Lists{"Neues Komando§§§b§§§a§§§Neues Komando", "§§§pb§§§pa§§§", "§§§sb§§§sa§§§",
                     "Extern§§§Extern§§§Extern§§§Extern", "§§§fb§§§fa§§§"}));
    // "b" moves from row 1 to 2 and then to 3, staying selected, so the second click acts on the
    // same command.
    click("pB_Down");
    click("pB_Down");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Neues Komando", "a", "Neues Komando", "b"}));
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_FALSE(enabled()["pB_Down"]);
    // The command lines are now "", "pa", "" and "pb". The empty third one leaves two separators
    // side by side, which must not be merged or the list would lose an entry.
    EXPECT_EQ(stored()[1], "§§§pa§§§§§§pb");

    click("pB_RemoveCommand");
    EXPECT_EQ(stored(), (Lists{"Neues Komando§§§a§§§Neues Komando", "§§§pa§§§", "§§§sa§§§",
                               "Extern§§§Extern§§§Extern", "§§§fa§§§"}));
    // Whatever the list view selects after the removal, the buttons follow it.
    const int row = selectedRow();
    EXPECT_EQ(enabled()["pB_RemoveCommand"], row >= 0);
    EXPECT_EQ(enabled()["pB_Load"], row >= 0);
    // Three commands are left, so row 2 is the last one and cannot move down.
    EXPECT_EQ(enabled()["pB_Down"], row >= 0 && row < 2);
    EXPECT_TRUE(enabled()["pB_AddCommand"]);
}

TEST_F(BatchCommandEditor, EditsAreStoredAndSeparatorsRefused)
{
    store({"a§§§b", "pa§§§pb", "sa§§§sb", "Extern§§§Extern", "fa§§§fb"});
    // Switched on before open(), since "IMAGINE" has to be among the types offered for the combo
    // box to select it below.
    ImagineSwitch withImagine(true);
    open();
    select(1);
    edit("lE_Command", "logargs \"x y\"");
    edit("lE_DirFilter", "tif,jpg");
    child<QComboBox>("cB_CommandTyp")->setCurrentText("IMAGINE");
    // Return finishes the edit and does nothing else.
    child<QLineEdit>("lE_Command")->setFocus();
    child<QLineEdit>("lE_Command")->setText("logargs");
    // Unlike edit(), this sends a real key press. In a Qt dialog Return may also trigger the
    // default button, so the checks below make sure that no command was added and that the dialog
    // is still open.
    QTest::keyClick(child<QLineEdit>("lE_Command"), Qt::Key_Return);
    EXPECT_EQ(stored()[1], "pa§§§logargs");
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(dialog->isVisible());
    // Puts back the longer command line, which the key press test replaced and the comparison
    // below expects.
    edit("lE_Command", "logargs \"x y\"");
    editor()->setPlainText("cmd.append('${a}')");
    leaveEditor();
    EXPECT_EQ(stored(), (Lists{"a§§§b", "pa§§§logargs \"x y\"", "sa§§§cmd.append('${a}')",
                               "Extern§§§IMAGINE", "fa§§§tif,jpg"}));

    // Titles: another command's title and the empty title are refused without a word.
    const QModelIndex second = model()->index(1, 0);
    EXPECT_FALSE(model()->setData(second, QStringLiteral("a")));
    EXPECT_FALSE(model()->setData(second, QString()));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(model()->setData(second, QStringLiteral("renamed")));
    EXPECT_EQ(stored()[0], "a§§§renamed");

    // A value holding the separator would split into more commands: refused, with the field.
    const Lists before = stored();
    struct Refusal
    {
        const char* name;
        std::function<void()> edit;
        const char* key;
    };
    // Each case enters the separator by a different route. Were "logargs §§§ x" accepted for the
    // second command, the list would read "pa§§§logargs §§§ x": three command lines against two
    // titles, a mismatch on the next opening.
    const Refusal refusals[] = {
        {"command line", [&] { edit("lE_Command", "logargs §§§ x"); }, "batchCommand"},
        {"filter", [&] { edit("lE_DirFilter", "tif§§§jpg"); }, "dirFilter"},
        {"script",
         [&]
         {
             editor()->setPlainText("x = '§§§'");
             leaveEditor();
         },
         "batchParameters"},
        {"title", [&] { model()->setData(second, QStringLiteral("t§§§u")); }, "BATCHCOMMAND_TITLE"},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.name);
        std::string title, text;
        answerNextMessageBox(QMessageBox::Ok, &title, &text);
        refusal.edit();
        // The message has to name the setting in quotes as well as the separator, so the user
        // learns which value was refused and why.
        EXPECT_NE(text.find(std::string("\"") + refusal.key + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("§§§"), std::string::npos) << text;
        EXPECT_EQ(stored(), before);
    }
}

TEST_F(BatchCommandEditor, ScriptsAreSavedAndLoadedAsUtf8Files)
{
    store({"a§§§b", "§§§", "§§§", "Extern§§§Extern", "§§§"});
    open();
    // "ß" and "ü" take two bytes each in UTF-8, so writing or reading in another encoding would
    // change the bytes compared below. The final line break must survive as well.
    const std::string script = "prot.writeLine(\"Maße geprüft\")\n";
    editor()->setPlainText(QString::fromStdString(script));
    leaveEditor();
    dialogs->answers = {{QString::fromStdString(folder.native("script.py"))}};
    click("pB_Save");
    // Stops the test if no file dialog was opened, because calls[0] would then not exist.
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, "save");
    EXPECT_EQ(dialogs->calls[0].filter, "Python (*.py);;Text (*.txt);;All (*)");
    EXPECT_EQ(folder.read("script.py"), script);

    select(1);
    EXPECT_TRUE(editor()->toPlainText().isEmpty());
    dialogs->answers = {{QString::fromStdString(folder.native("script.py"))}};
    click("pB_Load");
    EXPECT_EQ(dialogs->calls.back().kind, "file");
    EXPECT_EQ(editor()->toPlainText().toStdString(), script);
    // Loading stores the script at once, without the editor being left. The first command keeps
    // its own copy, so the same text stands on both sides of the separator.
    EXPECT_EQ(stored()[2], script + "§§§" + script);

    // Saved again from the other command: the same bytes.
    dialogs->answers = {{QString::fromStdString(folder.native("again.py"))}};
    click("pB_Save");
    EXPECT_EQ(folder.read("again.py"), script);
}

TEST_F(BatchCommandEditor, ScriptFilesThatFailLeaveEverythingAsItWas)
{
    store({"a", "", "x = 1", "Extern", ""});
    open();
    folder.write("plain", "not a folder");
    // A directory named like a script cannot be read as a file, and "plain/script.py" cannot be
    // created because "plain" is a file. Both failures come from the kind of entry and do not
    // depend on access rights.
    std::filesystem::create_directories(folder.native("folder.py"));
    const Lists before = stored();

    std::string title, text;
    answerNextMessageBox(QMessageBox::Ok, &title, &text);
    dialogs->answers = {{QString::fromStdString(folder.native("folder.py"))}};
    click("pB_Load");
    EXPECT_EQ(title, "Fehler");
    EXPECT_EQ(text, "Fehler beim Laden des Python-SourceCodes.");
    EXPECT_EQ(editor()->toPlainText().toStdString(), "x = 1");
    EXPECT_EQ(stored(), before);

    // Emptied so that the texts checked next can come only from the second message box.
    title.clear();
    text.clear();
    answerNextMessageBox(QMessageBox::Ok, &title, &text);
    dialogs->answers = {{QString::fromStdString(folder.native("plain/script.py"))}};
    click("pB_Save");
    EXPECT_EQ(title, "Fehler");
    EXPECT_EQ(text, "Fehler beim Speichern des Python-SourceCodes.");
    // A failed save must leave no new file behind and must not touch the file that stood in its
    // way.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.py", "plain"}));
    EXPECT_EQ(folder.read("plain"), "not a folder");

    // A cancelled file choice does nothing at all.
    dialogs->answers.clear();
    click("pB_Load");
    click("pB_Save");
    EXPECT_EQ(stored(), before);
}

TEST_F(BatchCommandEditor, GermanTextsComeFromTheCatalogue)
{
    // The catalogue is loaded and the language chosen before open(), so that the dialog is built
    // with German texts.
    UTILITIES::initLocalisation(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
    UTILITIES::setLanguage(L"Deutsch");
    open();
    const std::map<std::string, std::string> texts = {
        {"gB_Cols", child<QGroupBox>("gB_Cols")->title().toStdString()},
        {"gB_ColSettings", child<QGroupBox>("gB_ColSettings")->title().toStdString()},
        {"lB_Commands", child<QLabel>("lB_Commands")->text().toStdString()},
        {"lB_Commad", child<QLabel>("lB_Commad")->text().toStdString()},
        {"lB_CommandType", child<QLabel>("lB_CommandType")->text().toStdString()},
        {"lB_DirFilter", child<QLabel>("lB_DirFilter")->text().toStdString()},
        {"pB_AddCommand", child<QPushButton>("pB_AddCommand")->text().toStdString()},
        {"pB_RemoveCommand", child<QPushButton>("pB_RemoveCommand")->text().toStdString()},
    };
    // The texts are already copied into the map, so the language can be switched before the
    // comparison. It is set outside the fixture's members, and nothing in the fixture's destructor
    // would change it.
    UTILITIES::setLanguage(L"English");
    EXPECT_EQ(texts, (std::map<std::string, std::string>{
                         {"gB_Cols", "Verfügbare Batch-Befehle"},
                         {"gB_ColSettings", "Einstellungen des Batch-Befehls"},
                         {"lB_Commands", "Batch-Befehle:"},
                         {"lB_Commad", "Batch-Befehl:"},
                         {"lB_CommandType", "Batch-Typ:"},
                         {"lB_DirFilter", "Verzeichnisfilter:"},
                         {"pB_AddCommand", "Hinzufügen"},
                         {"pB_RemoveCommand", "Entfernen"},
                     }));
}

TEST_F(BatchCommandEditor, ScreenshotShowsTwoCommandsAndAColouredScript)
{
    // The first script has four lines, matching the block count checked below; the second follows
    // after the separator and belongs to "Zweiter".
    store({"Erster§§§Zweiter", "logargs§§§logargs",
           "# Bildpfad\ncmd.append(\"${bild}\")\nif x == 1:\n    prot.writeLine(\"fertig\")§§§"
           "cmd.append(\"second\")",
           "Extern§§§Extern", "§§§"});
    GUI::BatchExporterDlg& shown = open();
    EXPECT_EQ(shown.size(), QSize(786, 624));
    // These two buttons exist in the dialog, as child() would report a missing name, but are
    // hidden even though the dialog itself is shown.
    EXPECT_FALSE(child<QPushButton>("pB_SaveDlg")->isVisible());
    EXPECT_FALSE(child<QPushButton>("pB_CloseDlg")->isVisible());
    EXPECT_EQ(editor()->document()->blockCount(), 4);
    EXPECT_EQ(enabled(), (std::map<std::string, bool>{{"pB_AddCommand", true},
                                                      {"pB_RemoveCommand", true},
                                                      {"pB_Up", false},
                                                      {"pB_Down", true},
                                                      {"pB_Load", true},
                                                      {"pB_Save", true}}));
    EXPECT_TRUE(grabToArtefact(&shown, "batch-command-editor.png"));

    // The margin carries dark digits on its grey.
    QWidget* margin = nullptr;
    for (QObject* object : editor()->children())
        if (object->inherits("GUI::LineNumberArea"))
            margin = static_cast<QWidget*>(object);
    ASSERT_NE(margin, nullptr);
    const QImage numbers = margin->grab().toImage();
    int dark = 0;
    for (int y = 0; y < numbers.height(); ++y)
        for (int x = 0; x < numbers.width(); ++x)
            dark += numbers.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 10);
}
