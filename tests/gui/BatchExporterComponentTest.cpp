// The batch-command editor inside the program's settings dialog, and the program running the
// commands saved there.
#include "gui/BatchExporterComponent.h"

#include "SettingsTestSupport.h"
#include "exporters/ExporterBatch.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/BatchExporterDlg.h"
#include "gui/BatchExporterEditor.h"
#include "gui/GroupComponent.h"
#include "gui/SettingsDlg.h"
#include "main/ProcessResult.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

using namespace TESTING;
using ORVANE::ExporterBatch;

namespace
{
// Describes a CSV file with the single mandatory text column "a", which is the header of the
// records.csv that the program imports further down.
const char* const FORMAT = R"(<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte>
		<name>a</name>
		<optional>false</optional>
		<datentyp>
			<string></string>
		</datentyp>
	</spalte>
</CSVInputXML>
)";

using Lists = std::array<std::string, 5>;

// Works on the batch exporter's settings at three places: the editor inside the settings dialog,
// the settings object in memory, and the ini file on disk. The environment is changed for the
// lifetime of each test, so that a program started by it inherits the search path and the log
// file.
class BatchExporterSettings : public MainWindowFixture
{
protected:
    // The batch exporter is registered only where the image-processing programs can run; the
    // switch itself stays off, so that "Extern" is the only batch type offered.
    static void SetUpTestSuite()
    {
        // Static functions do not override each other, so the base class's suite setup runs only
        // because it is called here.
        MainWindowFixture::SetUpTestSuite();
        ORVANE::createExporterPrototypes(true);
    }

    // The directory in front of PATH is searched first, while the rest of PATH stays usable. The
    // log path can use the scratch folder, since base classes are constructed before these
    // members.
    BatchExporterSettings()
        : path("PATH", std::string(ORVANE_STANDIN_DIR) + ":" + std::getenv("PATH")),
          log("ORVANE_LOG_FILE", folder.native("log.txt")),
          failOn("ORVANE_LOG_FAIL_ON", std::nullopt)
    {
    }

    std::string iniPath() const { return user + "/Orvane/Orvane.ini"; }

    // Reads the settings in memory, not the file. The result is in the order title, command,
    // parameters, type, directory filter, and each string holds all commands of its kind joined by
    // "§§§".
    Lists stored()
    {
        UTILITIES::Settings* group = settings->getSettingsGroup(
            ORVANE::ProjectSettings::EXPORT_SETTINGS, ExporterBatch::TYPE_KEY);
        Lists lists;
        const UTILITIES::String* keys[] = {&ExporterBatch::BATCHCOMMAND_TITLE,
                                           &ExporterBatch::BATCH_COMMAND,
                                           &ExporterBatch::BATCH_PARAMETERS,
                                           &ExporterBatch::BATCH_TYPE, &ExporterBatch::DIR_FILTER};
        for (std::size_t i = 0; i < lists.size(); ++i)
            lists[i] = UTILITIES::wideToNarrow(group->getValue(*keys[i]));
        return lists;
    }

    // File -> Settings with the batch exporter's page chosen; edit runs while the dialog is up
    // and must close it.
    void
    editInSettings(const std::function<void(GUI::SettingsDlg*, GUI::BatchExporterComponent*)>& edit)
    {
        // Shows after the trigger whether the dialog came up at all; without it a dialog that
        // never opened would skip the checks inside edit unnoticed.
        bool ran = false;
        // Registered before the action is triggered, because the trigger does not come back while
        // the modal dialog is open.
        answerNextModal<GUI::SettingsDlg>(
            [&](GUI::SettingsDlg* dialog)
            {
                ran = true;
                GUI::BatchExporterComponent* component = nullptr;
                // Several pages can have an element list of this name; the right one is the list
                // that holds the batch exporter.
                for (QComboBox* elements : dialog->findChildren<QComboBox*>("cB_ElementList"))
                {
                    // Searches the item data and not the displayed text; -1 means that this list
                    // does not offer the batch exporter.
                    const int index = elements->findData(QStringLiteral("Batchbefehl"));
                    if (index < 0)
                        continue;
                    // The element is chosen before its component is looked up and before edit
                    // runs, so that the editor is the page shown.
                    elements->setCurrentIndex(index);
                    auto* tabs = dialog->findChild<QTabWidget*>("tabSettings");
                    // Brings the tab that contains the list to the front, since widgets on a
                    // hidden tab are not visible and the tests check visibility.
                    for (int tab = 0; tab < tabs->count(); ++tab)
                        if (tabs->widget(tab)->isAncestorOf(elements))
                            tabs->setCurrentIndex(tab);
                    component = elements->parentWidget()->findChild<GUI::BatchExporterComponent*>();
                }
                // Not an ASSERT: the lambda returns a value, and the dialog still has to be closed
                // below.
                EXPECT_NE(component, nullptr);
                if (component != nullptr)
                    edit(dialog, component);
                // An ASSERT that fails inside edit returns from edit alone and leaves the dialog
                // open. Rejecting it here lets the trigger return, so the test fails instead of
                // hanging.
                if (dialog->isVisible())
                {
                    ADD_FAILURE() << "the settings dialog is still open";
                    dialog->reject();
                }
                return true;
            });
        child<QAction>("actionSettings")->trigger();
        EXPECT_TRUE(ran);
    }

    ScopedEnvironment path;
    ScopedEnvironment log;
    ScopedEnvironment failOn;
};

template <typename T> T* part(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Sets the command line and script of the editor's row.
void setCommand(GUI::BatchExporterDlg* editor, int row, const char* command, const char* script)
{
    // The row is made current and selected before anything is entered, so that the command line
    // and the script go to this row and not to the one added last.
    auto* list = part<QListView>(editor, "lV_Commands");
    const QModelIndex index = list->model()->index(row, 0);
    list->setCurrentIndex(index);
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    auto* line = part<QLineEdit>(editor, "lE_Command");
    line->setText(QString::fromLatin1(command));
    // setText does not emit editingFinished, which Qt sends for user input only, so it is emitted
    // by hand.
    emit line->editingFinished();
    auto* scriptEditor = editor->findChild<GUI::BatchExporterEditor*>();
    scriptEditor->setPlainText(QString::fromLatin1(script));
    // A text editor has no editingFinished signal; leaving it is the end of the input. The event
    // is sent directly, so the step does not depend on the window having the focus.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(scriptEditor, &focusOut);
}
} // namespace

TEST_F(BatchExporterSettings, CommandsSavedInTheSettingsDialogRunInBatchMode)
{
    open();
    editInSettings(
        [](GUI::SettingsDlg* dialog, GUI::BatchExporterComponent* component)
        {
            // The editor is the item's whole row: no group around it, no label, room to grow.
            EXPECT_FALSE(component->hasFixedHeight());
            // Climbs through all ancestors up to the window, so that a group at any level would be
            // found.
            for (QWidget* up = component->parentWidget(); up != nullptr; up = up->parentWidget())
                EXPECT_EQ(qobject_cast<GUI::GroupComponent*>(up), nullptr);
            EXPECT_EQ(
                component->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
            EXPECT_TRUE(component->isVisible());
            auto* editor = component->findChild<GUI::BatchExporterDlg*>();
            ASSERT_NE(editor, nullptr);
            EXPECT_TRUE(editor->isVisible());
            EXPECT_FALSE(editor->isWindow());

            // Two clicks give the rows 0 and 1 that setCommand fills next.
            part<QPushButton>(editor, "pB_AddCommand")->click();
            part<QPushButton>(editor, "pB_AddCommand")->click();
            setCommand(editor, 0, "logargs", "cmd.append(\"first\")");
            setCommand(editor, 1, "logargs", "cmd.append(\"second\")");
            dialog->resize(900, 700);
            EXPECT_TRUE(grabToArtefact(dialog, "settings-batch-command-editor.png"));
            QTest::mouseClick(part<QPushButton>(dialog, "pB_Save"), Qt::LeftButton);
        });
    // Two commands make two entries in each list. Title and type were not entered and show what a
    // new command starts with, and the last list, a lone "§§§", stands for two empty directory
    // filters.
    const Lists saved{"Neues Komando§§§Neues Komando", "logargs§§§logargs",
                      "cmd.append(\"first\")§§§cmd.append(\"second\")", "Extern§§§Extern", "§§§"};
    EXPECT_EQ(stored(), saved);
    {
        // A second settings object built from the same folder reads the file again, which shows
        // that Save wrote to disk and did not only change the values in memory.
        ORVANE::ProjectSettings reread(wide(user));
        const UTILITIES::Settings* group = reread.getSettingsGroup(
            ORVANE::ProjectSettings::EXPORT_SETTINGS, ExporterBatch::TYPE_KEY);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(
            UTILITIES::wideToNarrow(group->find(ExporterBatch::BATCH_PARAMETERS)->second.m_value),
            saved[2]);
    }

    folder.write("format.xml", FORMAT);
    folder.write("records.csv", "a\nx\ny\n");
    // Runs the real program as a process of its own, so that the commands reach it through the
    // saved settings alone.
    const TESTING::ProcessResult result = TESTING::runProgram(
        ORVANE_EXECUTABLE,
        {"--importer=CSV", "-dataStorageFormatFile=" + folder.native("format.xml"),
         "-sourceFile=" + folder.native("records.csv"), "--exporter=Batchbefehl"},
        folder.native());
    EXPECT_EQ(result.status, 0) << result.err;
    // Two records with two commands each give four lines: both commands run in list order for x,
    // then both again for y.
    EXPECT_EQ(folder.read("log.txt"), "first\nsecond\nfirst\nsecond\n");

    // Cancel, here by Escape inside the editor, leaves the file and the settings as they were.
    const std::string before = readFile(iniPath());
    editInSettings(
        [](GUI::SettingsDlg* dialog, GUI::BatchExporterComponent* component)
        {
            auto* editor = component->findChild<GUI::BatchExporterDlg*>();
            ASSERT_NE(editor, nullptr);
            part<QPushButton>(editor, "pB_AddCommand")->click();
            QTest::keyClick(part<QLineEdit>(editor, "lE_Command"), Qt::Key_Escape);
            EXPECT_FALSE(dialog->isVisible());
        });
    // The command added before Escape must show up neither in the file nor, below, in memory.
    EXPECT_EQ(readFile(iniPath()), before);
    EXPECT_EQ(stored(), saved);
}

TEST_F(BatchExporterSettings, ListsOfDifferentLengthsSurviveADeclinedReplacement)
{
    // Two titles, three commands, two scripts, two types and two filters: the entries cannot be
    // matched one to one.
    const Lists differing{"a§§§b", "p§§§q§§§r", "x§§§y", "Extern§§§Extern", "§§§"};
    const UTILITIES::String* keys[] = {
        &ExporterBatch::BATCHCOMMAND_TITLE, &ExporterBatch::BATCH_COMMAND,
        &ExporterBatch::BATCH_PARAMETERS, &ExporterBatch::BATCH_TYPE, &ExporterBatch::DIR_FILTER};
    for (std::size_t i = 0; i < differing.size(); ++i)
        setExportValue("Batchbefehl", UTILITIES::wideToNarrow(*keys[i]), differing[i]);
    open();
    // Puts the differing lists on disk, so that there is a file to compare with at the end.
    ASSERT_TRUE(settings->save());
    const std::string before = readFile(iniPath());
    // Makes sure that the file really holds the three commands as plain text; otherwise the
    // comparison at the end would prove little.
    ASSERT_NE(before.find("p§§§q§§§r"), std::string::npos);

    std::string question;
    editInSettings(
        [&](GUI::SettingsDlg* dialog, GUI::BatchExporterComponent* component)
        {
            auto* editor = component->findChild<GUI::BatchExporterDlg*>();
            ASSERT_NE(editor, nullptr);
            auto* mismatch = part<QLabel>(editor, "lB_ListMismatch");
            EXPECT_TRUE(mismatch->isVisible());
            EXPECT_EQ(mismatch->text().toStdString(),
                      "Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen");
            // The answer is set up before the clicks, because the message box is modal and would
            // hold the test up.
            answerNextMessageBox(QMessageBox::No, nullptr, &question);
            part<QPushButton>(editor, "pB_AddCommand")->click();
            QTest::mouseClick(part<QPushButton>(dialog, "pB_Save"), Qt::LeftButton);
        });
    // Proves that the user was asked. With No as the answer, the lists must stay as they were,
    // although Save was clicked afterwards.
    EXPECT_FALSE(question.empty());
    EXPECT_EQ(stored(), differing);
    EXPECT_EQ(readFile(iniPath()), before);
}

TEST_F(BatchExporterSettings, AtTheDialogsFirstSizeTheEditorIsWholeAndAClickedCommandIsStored)
{
    open();
    editInSettings(
        [](GUI::SettingsDlg* dialog, GUI::BatchExporterComponent* component)
        {
            auto* editor = component->findChild<GUI::BatchExporterDlg*>();
            ASSERT_NE(editor, nullptr);
            part<QPushButton>(editor, "pB_AddCommand")->click();
            // Lets pending layout and paint events finish, so that the picture and the geometry
            // below show the final state.
            QApplication::processEvents();
            EXPECT_TRUE(grabToArtefact(dialog, "settings-batch-editor-first-size.png"));

            // Every control lies inside the page's visible area, at no less than its own size.
            QScrollArea* page = nullptr;
            // Climbs to the nearest scroll area around the component, which is the page whose
            // visible part counts.
            for (QWidget* up = component->parentWidget(); up != nullptr && page == nullptr;
                 up = up->parentWidget())
                page = qobject_cast<QScrollArea*>(up);
            ASSERT_NE(page, nullptr);
            // Hidden scroll bars mean that the page fits without scrolling at the dialog's first
            // size.
            EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(page->verticalScrollBar()->isVisible());
            // The visible area in the dialog's coordinates, the same system in which each control
            // is measured below, so that the rectangles can be compared.
            const QRect visible(page->viewport()->mapTo(dialog, QPoint(0, 0)),
                                page->viewport()->size());
            auto* script = editor->findChild<GUI::BatchExporterEditor*>();
            QList<QWidget*> controls{script};
            for (const char* name :
                 {"lB_Commands", "pB_AddCommand", "pB_RemoveCommand", "lV_Commands", "pB_Up",
                  "pB_Down", "lB_Commad", "lE_Command", "lB_CommandType", "cB_CommandTyp",
                  "lB_DirFilter", "lE_DirFilter", "pB_Load", "pB_Save"})
                controls << part<QWidget>(editor, name);
            for (QWidget* control : controls)
            {
                SCOPED_TRACE(control->objectName().toStdString());
                const QRect at(control->mapTo(dialog, QPoint(0, 0)), control->size());
                EXPECT_TRUE(control->isVisible());
                EXPECT_TRUE(visible.contains(at))
                    << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                    << " outside " << visible.x() << "," << visible.y() << " " << visible.width()
                    << "x" << visible.height();
                // A label narrower than its size hint would cut off its text.
                if (qobject_cast<QLabel*>(control) != nullptr)
                    EXPECT_GE(control->width(), control->sizeHint().width());
            }
            // Integer division counts whole lines: at a line spacing of 17 pixels, 136 pixels give
            // 8 lines and pass, while 135 give 7 and fail.
            EXPECT_GE(script->viewport()->height() / script->fontMetrics().lineSpacing(), 8);

            // A click on the middle of the field reaches it, as a user's click would.
            auto* command = part<QLineEdit>(editor, "lE_Command");
            dialog->activateWindow();
            // Keyboard focus belongs to the active window, so the focus check below needs the
            // dialog to be active first.
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            auto* list = part<QListView>(editor, "lV_Commands");
            const QRect row = list->visualRect(list->model()->index(0, 0));
            // Sent to the window and not to the list, so that Qt itself finds the widget under the
            // point. A control covered by another one would not get the click.
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              list->viewport()->mapTo(dialog, row.center()));
            // With the new row clicked, the field must accept input; if it did not, the typing
            // below would go elsewhere.
            ASSERT_TRUE(command->isEnabled());
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              command->mapTo(dialog, command->rect().center()));
            EXPECT_EQ(QApplication::focusWidget(), command);
            // The keys go to whatever has the focus, as on a real keyboard, and not straight to
            // the field.
            QTest::keyClicks(QApplication::focusWidget(), "logargs typed");
            // Tab leaves the field, which makes Qt emit editingFinished without the help that
            // setCommand gives.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::mouseClick(part<QPushButton>(dialog, "pB_Save"), Qt::LeftButton);
        });
    // Index 1 is the list of commands; with a single command it contains no separator.
    EXPECT_EQ(stored()[1], "logargs typed");
}
