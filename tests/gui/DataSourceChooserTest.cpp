/*
 * Checks how GUI::selectDataSource turns an importer's settings into run parameters, and how
 * filter texts and start folders are rewritten for Qt's file dialog. Some tests let the fixture's
 * dialogs object answer from a prepared list and then read back which dialog was asked for, with
 * what folder, filter and caption. The others set the file dialog provider to null, so that Qt's
 * own modal dialog opens and a polling timer operates it from inside its event loop. That timer
 * has to be started before selectDataSource is called, because the call returns only after the
 * dialog has closed.
 */
#include "MainWindowTestSupport.h"
#include "gui/FileDialogText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace TESTING;
using UTILITIES::String;

namespace
{
using Entries = std::vector<std::string>;

// Returns the values in the order the parameters hold them, so comparisons also check the order of
// selection. The name check does not stop the loop: a leftover {stale, x} is reported for its name
// and also shows up as an extra value.
Entries sourcesOf(const ORVANE::RunParameters& parameters)
{
    Entries values;
    for (const auto& [name, value] : parameters)
    {
        EXPECT_EQ(name, L"sourceFile");
        values.push_back(UTILITIES::wideToNarrow(value));
    }
    return values;
}

class DataSourceChooser : public MainWindowFixture
{
protected:
    std::unique_ptr<ORVANE::Importer> fileDir(const char* format)
    {
        std::unique_ptr<ORVANE::Importer> importer(ORVANE::createImporter(L"File/Dir"));
        importer->getSettings().setValue(L"Format", wide(format), true);
        importer->getSettings().setValue(L"fileDirectory_LoadData", folder.path("start"), true);
        importer->getSettings().setValue(L"fileFilter_LoadData", L"*.csv", true);
        return importer;
    }

    // Answers the next file dialog of the toolkit with action once its view has loaded.
    void driveNextDialog(std::function<bool(QFileDialog*)> action)
    {
        // Polls every 20 ms, since a modal dialog blocks the caller and can only be operated from
        // an event that its own loop delivers. An action that returns false is tried again at the
        // next tick; one that returns true ends the polling. Actions capturing by reference need
        // their locals alive until then.
        auto* timer = new QTimer();
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout,
                         [timer, action]
                         {
                             auto* dialog =
                                 qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                             if (!dialog || !action(dialog))
                                 return;
                             timer->stop();
                             // The timer is still emitting the signal that runs this code, so its
                             // deletion has to wait for the event loop.
                             timer->deleteLater();
                         });
        timer->start();
    }
};
} // namespace

TEST_F(DataSourceChooser, EachModeFillsTheParametersAsTheDialogAnswers)
{
    struct Case
    {
        const char* name;
        const char* format;
        std::vector<QStringList> answers;
        bool result;
        Entries sources;
        const char* dialog;
    };
    // The files are given as c, a, b and one folder as /d/./y, so sorting the answers or tidying
    // the paths would fail the comparison.
    const std::vector<Case> cases{
        {"one file", "SINGLE FILE", {{"/data/one.csv"}}, true, {"/data/one.csv"}, "file"},
        {"three files",
         "MULTIPLE FILES",
         {{"/d/c.csv", "/d/a.csv", "/d/b.csv"}},
         true,
         {"/d/c.csv", "/d/a.csv", "/d/b.csv"},
         "files"},
        {"two folders", "DIRECTORY", {{"/d/x/", "/d/./y"}}, true, {"/d/x/", "/d/./y"}, "folders"},
        {"cancelled file", "SINGLE FILE", {}, false, {}, "file"},
        {"cancelled files", "MULTIPLE FILES", {}, false, {}, "files"},
        {"cancelled folders", "DIRECTORY", {}, false, {}, "folders"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto importer = fileDir(c.format);
        dialogs->calls.clear();
        dialogs->answers = c.answers;
        // The stale entry must be gone after every case, the cancelled ones included, where the
        // expected sources are empty.
        ORVANE::RunParameters parameters{{L"stale", L"x"}};
        EXPECT_EQ(GUI::selectDataSource(importer.get(), parameters), c.result);
        EXPECT_EQ(sourcesOf(parameters), c.sources);
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].kind, c.dialog);
        EXPECT_EQ(dialogs->calls[0].folder, folder.native("start"));
        // Folder dialogs take their caption from the importer's action; file dialogs take it from
        // the label of the sourceFile element and carry a filter as well.
        if (dialogs->calls[0].kind == "folders")
            EXPECT_EQ(dialogs->calls[0].caption,
                      UTILITIES::wideToNarrow(importer->getActionCaption()));
        else
        {
            EXPECT_EQ(dialogs->calls[0].filter, "*.csv");
            EXPECT_EQ(
                dialogs->calls[0].caption,
                UTILITIES::wideToNarrow(importer->getDynamicDataElement(L"sourceFile").m_label));
        }
    }
}

TEST_F(DataSourceChooser, ModesWithoutDialogAnswerAtOnce)
{
    struct Case
    {
        const char* name;
        int mode;
        bool declared;
        bool result;
    };
    // Mode 3 succeeds only if no parameter is declared: with declared false the result is true,
    // with true it is false. The unknown mode 9 ends like the one that is never ready.
    for (const Case& c :
         {Case{"nothing to choose", 3, false, true},
          Case{"nothing to choose but a parameter", 3, true, false},
          Case{"never ready", 4, false, false}, Case{"always ready", 5, false, true},
          Case{"unknown mode", 9, false, false}})
    {
        SCOPED_TRACE(c.name);
        SlowExporter::s_mode = c.mode;
        SlowExporter::s_declareParameter = c.declared;
        SlowExporter exporter;
        ORVANE::RunParameters parameters{{L"stale", L"x"}};
        dialogs->calls.clear();
        EXPECT_EQ(GUI::selectDataSource(&exporter, parameters), c.result);
        EXPECT_TRUE(parameters.empty());
        EXPECT_TRUE(dialogs->calls.empty());
    }
    // Static values outlive the test; without this the 9 of the last case would remain set for
    // later tests in the same process.
    SlowExporter::s_mode = ORVANE::SOURCE_NOT_NEEDED;
    SlowExporter::s_declareParameter = false;
    ORVANE::RunParameters parameters{{L"stale", L"x"}};
    EXPECT_FALSE(GUI::selectDataSource(nullptr, parameters));
    EXPECT_TRUE(parameters.empty());
}

TEST_F(DataSourceChooser, TheToolkitDialogsChooseOneFileSeveralFilesAndTwoFolders)
{
    GUI::setFileDialogProvider(nullptr);
    for (const char* name : {"start/a.csv", "start/b.csv", "start/c.csv"})
        folder.write(name, "x\n");
    std::filesystem::create_directories(folder.native("start/x"));
    std::filesystem::create_directories(folder.native("start/y"));

    // One file, typed into the dialog's name field.
    auto one = fileDir("SINGLE FILE");
    driveNextDialog(
        [&](QFileDialog* dialog)
        {
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("b.csv");
            // QFileDialog declares accept() protected while QDialog has it public; the call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
    ORVANE::RunParameters parameters;
    ASSERT_TRUE(GUI::selectDataSource(one.get(), parameters));
    EXPECT_EQ(sourcesOf(parameters), Entries{folder.native("start/b.csv")});

    // Three files in the order given.
    auto several = fileDir("MULTIPLE FILES");
    driveNextDialog(
        [&](QFileDialog* dialog)
        {
            // Several names typed in quotes count as separate files; c, a, b is not alphabetical,
            // which shows that the typed order is kept.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"c.csv\" \"a.csv\" \"b.csv\"");
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
    ASSERT_TRUE(GUI::selectDataSource(several.get(), parameters));
    EXPECT_EQ(sourcesOf(parameters),
              (Entries{folder.native("start/c.csv"), folder.native("start/a.csv"),
                       folder.native("start/b.csv")}));

    // Two folders selected together in the list of Qt's own dialog.
    auto folders = fileDir("DIRECTORY");
    std::string title;
    driveNextDialog(
        [&](QFileDialog* dialog)
        {
            auto* list = dialog->findChild<QListView*>("listView");
            if (!list || !list->model())
                return false;
            auto* model = qobject_cast<QFileSystemModel*>(list->model());
            const QModelIndex x = model->index(QString::fromStdString(folder.native("start/x")));
            const QModelIndex y = model->index(QString::fromStdString(folder.native("start/y")));
            // The file system model loads in the background. Until both folders are known and the
            // list shows their parent, it is too early to select them, so the timer tries again.
            if (!x.isValid() || !y.isValid() || list->rootIndex() != x.parent())
                return false;
            title = dialog->windowTitle().toStdString();
            EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
            // As a click and a Ctrl+click select them: whole rows.
            list->selectionModel()->select(x, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
            list->selectionModel()->select(y,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
    ASSERT_TRUE(GUI::selectDataSource(folders.get(), parameters));
    EXPECT_EQ(title, UTILITIES::wideToNarrow(folders->getActionCaption()));
    EXPECT_EQ(sourcesOf(parameters), (Entries{folder.native("start/x"), folder.native("start/y")}));

    // Rejected: nothing.
    driveNextDialog(
        [&](QFileDialog* dialog)
        {
            dialog->reject();
            return true;
        });
    // The parameters still hold x and y from the choice before, so the empty result shows that a
    // rejected dialog clears them.
    EXPECT_FALSE(GUI::selectDataSource(folders.get(), parameters));
    EXPECT_TRUE(parameters.empty());
}

TEST(FileDialogText, FiltersBecomeQtFormWithEveryFileMatchedByAStar)
{
    struct Case
    {
        const char* name;
        const char* filter;
        const char* expected;
    };
    // In the first case the bar-separated pairs become two entries joined by ;;, the blank before
    // All files goes and *.* turns into *. A description with its own pattern in brackets does not
    // get it twice, whereas Images has none and receives (*.tif *.img). The pattern *.* is widened
    // because it needs a dot in the name, which a file such as README lacks.
    const Case cases[] = {
        {"windows pairs", "XML Files (*.xml)|*.xml| All files (*.*)|*.*",
         "XML Files (*.xml);;All files (*)"},
        {"windows pairs, several patterns", "Images|*.tif;*.img|Everything|*.*",
         "Images (*.tif *.img);;Everything (*)"},
        {"windows, description without pair", "Shoebox Files (*.ixp)|*.ixp|Rest (*.txt)",
         "Shoebox Files (*.ixp);;Rest (*.txt)"},
        {"qt form kept", "CSV Files (*.csv);;Text (*.txt)", "CSV Files (*.csv);;Text (*.txt)"},
        {"qt form, star dot star", "All files (*.*)", "All files (*)"},
        {"qt form, patterns with semicolons", "Images (*.tif;*.img)", "Images (*.tif *.img)"},
        {"bare pattern", "*.csv", "*.csv"},
        {"bare star dot star", "*.*", "*"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GUI::toQtFileFilter(QString::fromUtf8(c.filter)).toStdString(), c.expected);
    }
}

TEST(FileDialogText, WindowsStartFoldersStandForTheHomeFolder)
{
    const QString home = QDir::homePath();
    // A drive letter with either slash or with none, and a path starting with two backslashes,
    // lead to the home folder. Other paths pass unchanged, and an empty start stays empty rather
    // than becoming home.
    const struct
    {
        const char* start;
        QString expected;
    } cases[] = {
        {"c:\\", home},
        {"C:/Daten/list.xml", home},
        {"d:", home},
        {"\\\\server\\share\\x", home},
        {"/data/images", QStringLiteral("/data/images")},
        {"relative/list.xml", QStringLiteral("relative/list.xml")},
        {"", QString()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(GUI::toDialogStart(QString::fromUtf8(c.start)), c.expected);
    }
}

TEST_F(DataSourceChooser, XmlListAndShoeBoxDialogsListTheirFilesFromTheHomeFolder)
{
    // A fresh user's settings: the importers' own filters and the start folder "c:\".
    GUI::setFileDialogProvider(nullptr);
    // QDir::homePath() reads HOME on Unix, so the three files written next are what the dialog
    // finds there.
    const ScopedEnvironment home("HOME", folder.native("home"));
    for (const char* name : {"home/list.xml", "home/a.ixp", "home/README"})
        folder.write(name, "x\n");
    struct Case
    {
        const char* importer;
        const char* listed;
        QStringList filters;
    };
    const Case cases[] = {
        {"XML FileList", "list.xml", {"XML Files (*.xml)", "All files (*)"}},
        {"ShoeBox", "a.ixp", {"Shoebox Files (*.ixp)", "All files (*)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.importer);
        std::unique_ptr<ORVANE::Importer> importer(ORVANE::createImporter(wide(c.importer)));
        ASSERT_TRUE(importer);
        // A Windows start folder is what sends the dialog to the home folder, so the test would
        // prove nothing with another default.
        ASSERT_EQ(importer->getSettings().getValue(L"fileDirectory_LoadData"), L"c:\\");
        QStringList filters, rows, allRows;
        // Starts as unread so that the later comparison with an empty text fails if the action
        // never ran.
        QString directory, name = QStringLiteral("unread");
        driveNextDialog(
            [&](QFileDialog* dialog)
            {
                auto* list = dialog->findChild<QListView*>("listView");
                if (!list || !list->model())
                    return false;
                const auto listed = [&]
                {
                    QStringList result;
                    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                        result.push_back(
                            list->model()->index(row, 0, list->rootIndex()).data().toString());
                    return result;
                };
                if (listed().isEmpty())
                    return false;
                filters = dialog->nameFilters();
                directory = dialog->directory().absolutePath();
                name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
                rows = listed();
                dialog->selectNameFilter(QStringLiteral("All files (*)"));
                // Changing the filter refills the list asynchronously, so events are processed
                // until README appears, for at most 60000 ms, before the rows are read again.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return listed().contains(QStringLiteral("README")); }, 60000));
                allRows = listed();
                dialog->reject();
                return true;
            });
        ORVANE::RunParameters parameters;
        EXPECT_FALSE(GUI::selectDataSource(importer.get(), parameters));
        EXPECT_EQ(filters, c.filters);
        EXPECT_EQ(directory.toStdString(), folder.native("home"));
        EXPECT_EQ(name.toStdString(), "");
        EXPECT_EQ(rows, QStringList{QString::fromLatin1(c.listed)});
        EXPECT_TRUE(allRows.contains(QStringLiteral("README"))) << allRows.join(',').toStdString();
    }
}
