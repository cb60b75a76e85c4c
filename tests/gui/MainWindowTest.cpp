/*
 * Drives the main window as a user would and checks what the widgets show, what the project holds
 * and what the settings store. A test writes its files and settings first, calls open(), queues
 * the answers for the file choosers, clicks a button and then waits until the window is no longer
 * busy. Labels and protocol lines can arrive after a run has ended, so they are mostly polled with
 * waitFor() instead of being read once. Runs that must be interrupted use a slow exporter or a
 * late-cancelling importer, whose static counters and flags are the signal that the run is under
 * way.
 */
#include "MainWindowTestSupport.h"
#include "core/CompatibleExporters.h"
#include "gui/CondorMonitorDlg.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <gdal_priv.h>

#include <fstream>
#include <regex>

using namespace TESTING;
using UTILITIES::String;

namespace
{
// Declares a single mandatory column, so a row with a second field does not fit it. The test with
// rejected rows depends on this.
const char* const CSV_DEFINITION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n<spalte>\n<name>NAME</name>\n"
    "<optional>false</optional>\n<datentyp>\n<string></string>\n</datentyp>\n</spalte>\n"
    "</CSVInputXML>\n";

// Joins the texts of the visible actions with "|", so one string checks wording, order and
// visibility together. A visible separator with an empty text between two entries would show up as
// "||".
std::string texts(const QList<QAction*>& actions)
{
    std::string result;
    for (QAction* action : actions)
        if (action->isVisible())
            result += (result.empty() ? "" : "|") + action->text().toStdString();
    return result;
}

// Takes the displayed texts in their order in the box; the stored type keys are read by
// comboKeys().
std::vector<std::string> comboItems(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// Reads the type key kept as item data. It can differ from the displayed text, as with "CSV files"
// and "CSV", and it is what the project and the settings work with.
std::vector<std::string> comboKeys(QComboBox* combo)
{
    std::vector<std::string> keys;
    for (int i = 0; i < combo->count(); ++i)
        keys.push_back(combo->itemData(i).toString().toStdString());
    return keys;
}

// Writes a georeferenced image of 40 by 30 pixels with three byte bands. The file is complete once
// the dataset pointer goes out of scope, which closes it. A failed assertion in here leaves this
// function but not the calling test, which goes on.
void writeRgbTiff(const std::string& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 40, 30, 3, GDT_Byte, nullptr));
    // Upper left corner and a pixel size of 2, with rows running downwards: 40 columns reach from
    // 500000 to 500080, and 30 rows from 5400060 down to 5400000.
    double transform[6] = {500000, 2, 0, 5400060, 0, -2};
    ds->SetGeoTransform(transform);
    // Holds one band of 1200 pixels and is refilled for each of the three.
    std::vector<GByte> values(40 * 30);
    for (int b = 0; b < 3; ++b)
    {
        // The offset of 50 a band keeps the bands different: pixel 0 gets 0, 50 and 100. Values
        // wrap at 256, so pixel 37 of the first band gets 259 % 256 = 3.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<GByte>((i * 7 + static_cast<std::size_t>(b) * 50) % 256);
        // GDAL counts bands from 1, hence b + 1.
        ASSERT_EQ(ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, 40, 30, values.data(), 40, 30,
                                                     GDT_Byte, 0, 0, nullptr),
                  CE_None);
    }
}

// The accessors look their widgets up on each call instead of keeping pointers, because some tests
// destroy the window and open another. They need an open window.
class MainWindowTest : public MainWindowFixture
{
protected:
    QTextBrowser* view() { return child<QTextBrowser>("tB_Protocol"); }
    std::string viewText() { return view()->toPlainText().toStdString(); }
    std::string statusMessage() { return window->statusBar()->currentMessage().toStdString(); }
    // Searches by type without an object name, so it relies on the window having one progress bar;
    // a second one could be returned instead.
    QProgressBar* progressBar() { return window->findChild<QProgressBar*>(); }
    QPushButton* cancelButton() { return child<QPushButton>("pB_ProgressCancel"); }

    // A CSV file of n records with its definition, chosen for the CSV importer.
    std::string writeCsv(const std::string& name, int records)
    {
        // The header line is no record: with 3 records the file has four lines. The definition
        // itself is not written here but by useCsvDefinition().
        std::string content = "NAME\n";
        for (int i = 1; i <= records; ++i)
            content += "record" + std::to_string(i) + "\n";
        folder.write(name, content);
        return folder.native(name);
    }

    // Called before open() wherever it is used, so the window starts with the definition already
    // in the settings.
    void useCsvDefinition()
    {
        folder.write("definition.xml", CSV_DEFINITION);
        setImportValue("CSV", "dataStorageFormatFile", folder.native("definition.xml"));
    }

    // Imports a list of 200 records and chooses the slow exporter (20 ms a record).
    void importForSlowExport()
    {
        // Comes before open(), so the test exporters are known when the window fills its boxes.
        registerTestElements();
        useCsvDefinition();
        // With 200 records a full export takes about 4 seconds, which is the time a test has to
        // interrupt it.
        SlowExporter::s_millisecondsPerRecord = 20;
        const std::string list = writeCsv("list.csv", 200);
        open();
        // The outer list has one entry for each chooser that will open, the inner one the paths
        // picked in it.
        dialogs->answers = {{QString::fromStdString(list)}};
        child<QPushButton>("pB_OpenDataSource")->click();
        // A fatal failure returns from this method alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(runFinished());
        // findData() gives -1 for an exporter that is not offered, which would leave the box
        // without a choice. The exporter is looked up after the import has ended.
        QComboBox* exporters = child<QComboBox>("cB_Export");
        exporters->setCurrentIndex(
            exporters->findData(QString::fromStdWString(SlowExporter::TYPE_KEY)));
    }

    // The same, and starts the export; returns once it has exported at least the given number.
    void startSlowExport(int exportedAtLeast)
    {
        ASSERT_NO_FATAL_FAILURE(importForSlowExport());
        // The counter is static and keeps the value of an earlier test. It must be zero before the
        // click, or the wait below could end before this run has exported anything.
        SlowExporter::s_exported = 0;
        child<QPushButton>("pB_ExportData")->click();
        // The run is still going on when this returns, so the caller can cancel, close or destroy
        // the window in the middle of it.
        ASSERT_TRUE(waitFor([&] { return SlowExporter::s_exported >= exportedAtLeast; }));
    }

    // Waits for the end of a run, not for its success. It is also true at once when no run was
    // started, so the tests check record counts, messages or files afterwards.
    bool runFinished()
    {
        return waitFor([&] { return !window->isBusy(); });
    }
};
} // namespace

// Starts without a remembered importer or window size, so the values here are the defaults. Other
// tests build on them, for example on 637 by 352, which is stored as "637#352".
TEST_F(MainWindowTest, FirstStartShowsTheFormTheImportersAndAnIdleWindow)
{
    GUI::MainWindow& w = open();
    EXPECT_EQ(w.windowTitle().toStdString(), "KESTOVA Zentrio");
    EXPECT_EQ(w.pos(), QPoint(10, 30));
    EXPECT_EQ(w.size(), QSize(637, 352));
    std::vector<std::string> menus;
    for (QAction* action : w.menuBar()->actions())
        if (action->isVisible())
            menus.push_back(action->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Tools", "KESTOVA Viewer", "&Help"}));
    EXPECT_EQ(texts(child<QMenu>("menuFile")->actions()), "&Settings|&Close");
    EXPECT_EQ(texts(child<QMenu>("menuTools")->actions()),
              "Create CSV-Definition|Create 'Fixed-Column'-Definition|Create Exporter-Mapping|"
              "Condor Process-Monitor");
    EXPECT_EQ(texts(child<QMenu>("menuKESTOVA_Viewer")->actions()), "Open Image viewer");
    EXPECT_EQ(texts(child<QMenu>("menuHelp")->actions()), "About Zentrio");
    // Every entry can be chosen.
    EXPECT_TRUE(child<QAction>("actionClose")->isEnabled());
    // child() finds widgets and actions by object name, so renaming one in the form breaks the
    // lookup here even if the visible text stays the same.
    EXPECT_TRUE(child<QAction>("actionOpen_Condor_Process_Monitor")->isEnabled());
    EXPECT_TRUE(child<QAction>("actionSettings")->isEnabled());
    EXPECT_TRUE(child<QAction>("actionAbout")->isEnabled());
    EXPECT_TRUE(child<QAction>("actionOpen_Viewer")->isEnabled());
    EXPECT_EQ(child<QAction>("actionClose")->statusTip().toStdString(), "Closes the program");

    // The entries are compared as a whole list, so a new importer or a changed order fails here.
    QComboBox* importers = child<QComboBox>("cB_Import");
    EXPECT_EQ(comboItems(importers),
              (std::vector<std::string>{"CSV files", "Database", "File/Dir", "Fixed Columns",
                                        "ShoeBox", "XML FileList"}));
    EXPECT_EQ(importers->currentText().toStdString(), "CSV files");
    EXPECT_EQ(importers->toolTip().toStdString(), "CSV files");
    QComboBox* exporters = child<QComboBox>("cB_Export");
    // With no exporter to choose, the export widgets must be disabled while the import side stays
    // usable.
    EXPECT_EQ(exporters->count(), 0);
    for (const char* name : {"cB_Export", "pB_ExportData", "pB_ExportSettings"})
        EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
    for (const char* name : {"cB_Import", "pB_OpenDataSource", "pB_ImportSettings"})
        EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(child<QLabel>("lb_DataSource")->text().toStdString(), "<no datasource selected>");
    EXPECT_EQ(child<QLabel>("lB_ReadDataSetsValue")->text().toStdString(), "0");
    EXPECT_EQ(child<QPushButton>("pB_ToggleProtocol")->text().toStdString(), "-");
    EXPECT_EQ(child<QPushButton>("pB_OpenDataSource")->text().toStdString(), "&Open Datasource");
    EXPECT_EQ(child<QPushButton>("pB_ExportData")->text().toStdString(), "&Export Data");
    // The progress bar and the cancel button belong to a run and stay hidden while the window is
    // idle.
    EXPECT_FALSE(progressBar()->isVisible());
    EXPECT_FALSE(cancelButton()->isVisible());
    for (const char* name :
         {"cB_SettingsConfiguration", "lB_SettingsConfiguration", "pB_EditSettingsConfiguration"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    EXPECT_TRUE(child<QGroupBox>("gB_Protocol")->isVisible());
    // The default choice is stored right at the start, and as the type key "CSV", not as the
    // displayed "CSV files".
    EXPECT_EQ(settings->getValue(L"lastSelectedImporter"), L"CSV");
    EXPECT_TRUE(grabToArtefact(&w, "main-window.png"));
}

// An unknown key must not leave the box empty: the first importer is taken, and its key replaces
// the unknown one in the settings.
TEST_F(MainWindowTest, RememberedImporterIsChosenAndAnUnknownOneGivesTheFirst)
{
    struct Case
    {
        const char* name;
        const char* remembered;
        const char* shown;
        const char* stored;
    };
    for (const Case& c : {Case{"remembered", "File/Dir", "File/Dir", "File/Dir"},
                          Case{"unknown", "NoSuchImporter", "CSV files", "CSV"}})
    {
        SCOPED_TRACE(c.name);
        // Set before open(), because the remembered importer is picked while the window starts.
        settings->setValue(L"lastSelectedImporter", wide(c.remembered), false);
        open();
        EXPECT_EQ(child<QComboBox>("cB_Import")->currentText().toStdString(), c.shown);
        EXPECT_EQ(project->getImporterTypeKey(), wide(c.stored));
        EXPECT_EQ(settings->getValue(L"lastSelectedImporter"), wide(c.stored));
        // Destroys the window so that the next case begins with a new start and its own remembered
        // value.
        window.reset();
    }
}

TEST_F(MainWindowTest, ExportersAreTheCompatibleOnesAndTheLastChoiceIsKeptPerImporter)
{
    registerTestElements();
    settings->setValue(L"lastSelectedImporter", L"File/Dir", false);
    open();
    QComboBox* importers = child<QComboBox>("cB_Import");
    QComboBox* exporters = child<QComboBox>("cB_Export");
    // The expected list comes from the library call, not from fixed names, so the test checks that
    // the window shows the same exporters in the same order.
    UTILITIES::StringList expected =
        ORVANE::getCompatibleExporters(*settings, project->getImporter());
    // Index 1 is used below and has to differ from the first entry, which a plain refill of the
    // box could select anyway.
    ASSERT_GE(expected.size(), 2u);
    std::vector<std::string> keys;
    for (const String& key : expected)
        keys.push_back(UTILITIES::wideToNarrow(key));
    EXPECT_EQ(comboKeys(exporters), keys);
    EXPECT_TRUE(child<QWidget>("pB_ExportData")->isEnabled());

    // The choice goes to the project at once and is stored in the group of the current importer,
    // so importers do not overwrite each other's last exporter.
    exporters->setCurrentIndex(1);
    EXPECT_EQ(project->getExporterTypeKey(), expected[1]);
    EXPECT_EQ(settings->getSettingsGroup(L"importSettings", L"File/Dir")
                  ->getValue(L"lastSelectedExporter"),
              expected[1]);
    // Another importer and back: the choice of File/Dir comes back.
    importers->setCurrentIndex(importers->findText("CSV files"));
    // The emptied list shows that the index found after switching back was restored and did not
    // simply remain in the box.
    EXPECT_EQ(exporters->count(), 0);
    importers->setCurrentIndex(importers->findText("File/Dir"));
    EXPECT_EQ(exporters->currentIndex(), 1);
    EXPECT_EQ(project->getExporterTypeKey(), expected[1]);
}

TEST_F(MainWindowTest, ImportOfACsvListShowsCountSourceAndProtocolLine)
{
    // The definition and the list must exist before the click, since the chooser returns a path
    // that the import then reads.
    useCsvDefinition();
    const std::string list = writeCsv("list.csv", 3);
    open();
    dialogs->answers = {{QString::fromStdString(list)}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(runFinished());
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, "files");
    // Polled, because the end of the run does not guarantee that the label already shows the final
    // count.
    EXPECT_TRUE(waitFor([&] { return child<QLabel>("lB_ReadDataSetsValue")->text() == "3"; }));
    EXPECT_EQ(child<QLabel>("lb_DataSource")->text().toStdString(), "list.csv");
    EXPECT_EQ(child<QLabel>("lb_DataSource")->toolTip().toStdString(), list);
    // The line begins with the local date and time, so a pattern stands in for the digits and just
    // the message is fixed.
    EXPECT_TRUE(waitFor(
        [&]
        {
            return std::regex_search(
                viewText(), std::regex(R"(\d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d: 3 data sets )"
                                       R"(read and validated!)"));
        }))
        << viewText();
    // An empty status message is how a run without errors ends; the failure tests expect a text
    // here.
    EXPECT_EQ(statusMessage(), "");
    EXPECT_EQ(child<QWidget>("statusBar")->findChild<QLabel*>()->text().toStdString(), "");
    for (const char* name : {"cB_Import", "pB_OpenDataSource", "pB_ImportSettings", "menuBar"})
        EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(project->getDataStorage().getRecordCount(), 3u);
    EXPECT_TRUE(grabToArtefact(window.get(), "main-window-import.png"));

    // Three files at once.
    const std::string second = writeCsv("b.csv", 2);
    const std::string third = writeCsv("c.csv", 1);
    // One chooser answer with three paths. The result must be 3 + 2 + 1 = 6 records; 9 would mean
    // that the 3 records of the first import had been kept.
    dialogs->answers = {{QString::fromStdString(list), QString::fromStdString(second),
                         QString::fromStdString(third)}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(runFinished());
    EXPECT_EQ(child<QLabel>("lb_DataSource")->text().toStdString(),
              "multiple files / directories selected");
    EXPECT_TRUE(waitFor([&] { return child<QLabel>("lB_ReadDataSetsValue")->text() == "6"; }));

    // The count is not a percentage: all of 12,345 records.
    dialogs->answers = {{QString::fromStdString(writeCsv("big.csv", 12345))}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(runFinished());
    EXPECT_TRUE(waitFor([&] { return child<QLabel>("lB_ReadDataSetsValue")->text() == "12345"; }))
        << child<QLabel>("lB_ReadDataSetsValue")->text().toStdString();
}

// No answer is queued, which the test chooser treats as cancelled. The call is still recorded, so
// the test can tell a cancelled chooser from one that never opened.
TEST_F(MainWindowTest, CancelledChooserStartsNothing)
{
    useCsvDefinition();
    open();
    child<QPushButton>("pB_OpenDataSource")->click();
    // Gives a start that was merely queued the chance to happen before the window is checked for
    // being idle.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isBusy());
    EXPECT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(child<QLabel>("lb_DataSource")->text().toStdString(), "<no datasource selected>");
}

TEST_F(MainWindowTest, CompressionOfTwoGeoTiffsWithZentrio)
{
    // Another exporter fits too and comes first: the choice of Zentrio must survive the
    // settings notifications of the runs.
    registerTestElements();
    // The images must be in place before the import, because its file filter picks up what the
    // folder holds at that moment.
    std::filesystem::create_directories(folder.native("IN"));
    std::filesystem::create_directories(folder.native("OUT"));
    writeRgbTiff(folder.native("IN/a.tif"));
    writeRgbTiff(folder.native("IN/b.tif"));
    settings->setValue(L"lastSelectedImporter", L"File/Dir", false);
    setImportValue("File/Dir", "Format", "DIRECTORY");
    setImportValue("File/Dir", "DirOnly", "false");
    setImportValue("File/Dir", "fileFilter_LoadData", "*.tif");
    setExportValue("Zentrio", "CompressionFormat", "jp2");
    setExportValue("Zentrio", "COMPRESSION_RATE_JP2", "1");
    open();
    dialogs->answers = {{QString::fromStdString(folder.native("IN"))}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(runFinished());
    ASSERT_EQ(project->getDataStorage().getRecordCount(), 2u) << viewText();
    QComboBox* exporters = child<QComboBox>("cB_Export");
    // Chosen by key, as Zentrio is not the first entry here.
    exporters->setCurrentIndex(exporters->findData("Zentrio"));
    ASSERT_EQ(project->getExporterTypeKey(), L"Zentrio");

    dialogs->answers = {{QString::fromStdString(folder.native("OUT"))}};
    child<QPushButton>("pB_ExportData")->click();
    // The source chooser of the import was call 0, so the target folder of the export is call 1.
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[1].kind, "folders");
    EXPECT_EQ(dialogs->calls[1].caption, "Compress data");
    // Nothing waits between the click and these checks, so the click itself has to show the
    // progress widgets, not a later event.
    EXPECT_TRUE(progressBar()->isVisible());
    EXPECT_TRUE(cancelButton()->isVisible());
    ASSERT_TRUE(runFinished());
    EXPECT_FALSE(progressBar()->isVisible());
    EXPECT_FALSE(cancelButton()->isVisible());
    EXPECT_EQ(statusMessage(), "") << viewText();
    for (const char* name : {"a.jp2", "b.jp2"})
    {
        // Opens the result again with GDAL, so the test proves a readable image with the width and
        // band count of the source and not just an existing file.
        GDALDatasetUniquePtr jp2(
            GDALDataset::Open(folder.native(std::string("OUT/") + name).c_str()));
        ASSERT_TRUE(jp2) << name;
        EXPECT_EQ(jp2->GetRasterXSize(), 40);
        EXPECT_EQ(jp2->GetRasterCount(), 3);
    }
    EXPECT_TRUE(waitFor([&] { return viewText().find("OUT/a.jp2 created.") != std::string::npos; }))
        << viewText();
    EXPECT_NE(viewText().find("Image " + folder.native("OUT") + "/a.jp2 created."),
              std::string::npos);

    // ECW cannot be written here: the run fails.
    setExportValue("Zentrio", "CompressionFormat", "ecw", true);
    // Lets the window deal with the changed setting before the next run starts.
    QCoreApplication::processEvents();
    dialogs->answers = {{QString::fromStdString(folder.native("OUT"))}};
    child<QPushButton>("pB_ExportData")->click();
    ASSERT_TRUE(runFinished());
    EXPECT_EQ(statusMessage(), "Export failed") << viewText();
}

// The message depends on the share of failures: 2 of 2 counts as failed, 1 of 2 as finished with
// errors, and none leaves the status empty. One window serves the three cases, so a message left
// over from an earlier run would be noticed too.
TEST_F(MainWindowTest, RunsWithFailedRecordsSayFailedOrFinishedWithErrors)
{
    // Batch runs end with status 3 when records failed; the window must not look successful.
    struct Case
    {
        const char* name;
        std::vector<std::string> removed;
        std::string status;
    };
    const Case cases[] = {
        {"all images gone", {"a.tif", "b.tif"}, "Export failed: 2 of 2 datasets failed."},
        {"one image gone", {"b.tif"}, "Export finished with errors: 1 of 2 datasets failed."},
        {"nothing gone", {}, ""},
    };
    settings->setValue(L"lastSelectedImporter", L"File/Dir", false);
    setImportValue("File/Dir", "Format", "DIRECTORY");
    setImportValue("File/Dir", "DirOnly", "false");
    setImportValue("File/Dir", "fileFilter_LoadData", "*.tif");
    setExportValue("Zentrio", "CompressionFormat", "jp2");
    open();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Folders of their own for each case keep the images and results of an earlier case out of
        // the counts.
        const std::string in = folder.native(std::string("IN-") + c.name);
        const std::string out = folder.native(std::string("OUT-") + c.name);
        std::filesystem::create_directories(in);
        std::filesystem::create_directories(out);
        writeRgbTiff(in + "/a.tif");
        writeRgbTiff(in + "/b.tif");
        dialogs->answers = {{QString::fromStdString(in)}};
        child<QPushButton>("pB_OpenDataSource")->click();
        ASSERT_TRUE(runFinished());
        ASSERT_EQ(project->getDataStorage().getRecordCount(), 2u) << viewText();
        // From the second case on, this also shows that a successful import clears the message of
        // the failed export before it.
        EXPECT_EQ(statusMessage(), "");
        QComboBox* exporters = child<QComboBox>("cB_Export");
        exporters->setCurrentIndex(exporters->findData("Zentrio"));
        // Done after the import, so both records exist but some sources are gone when the export
        // reads them. Moving them earlier would lower the record count instead of failing records.
        for (const std::string& name : c.removed)
            std::filesystem::rename(in + "/" + name, folder.native(name + ".moved"));

        dialogs->answers = {{QString::fromStdString(out)}};
        child<QPushButton>("pB_ExportData")->click();
        ASSERT_TRUE(runFinished());
        EXPECT_EQ(statusMessage(), c.status) << viewText();
        // Frees the name for the next case, since b.tif is moved to the same place in two of them.
        for (const std::string& name : c.removed)
            std::filesystem::remove(folder.native(name + ".moved"));
    }
}

TEST_F(MainWindowTest, ImportWithRejectedRowsSaysItFinishedWithErrors)
{
    useCsvDefinition();
    // The second row has two fields for one column and is rejected; the other two are imported.
    // The header is not counted, hence 1 of 3.
    folder.write("rows.csv", "NAME\nfirst\nsecond;surplus\nthird\n");
    open();
    dialogs->answers = {{QString::fromStdString(folder.native("rows.csv"))}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(runFinished());
    ASSERT_EQ(project->getDataStorage().getRecordCount(), 2u) << viewText();
    EXPECT_EQ(statusMessage(), "Import finished with errors: 1 of 3 datasets rejected.")
        << viewText();
}

TEST_F(MainWindowTest, ProtocolLinesAreReadableAtTheFirstWindowSize)
{
    open();
    window->resize(637, 352);
    window->show();
    // The geometry is reliable once the window is exposed; before that the pane might not have its
    // final width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const String message = UTXT("Export process finished. 0 datasets exported.");
    project->getProtocol()->writeLine(message, 1);
    ASSERT_TRUE(
        waitFor([&] { return viewText().find("0 datasets exported.") != std::string::npos; }));
    // Lets pending layout work finish before the widths are compared.
    QCoreApplication::processEvents();
    // Every line fits the pane's width: nothing lies to the right of what is shown.
    EXPECT_EQ(view()->horizontalScrollBar()->maximum(), 0);
    // The ideal width is what the laid out text really takes up. It may not exceed the viewport,
    // even where a word is hard to break.
    EXPECT_LE(view()->document()->idealWidth(), view()->viewport()->width());
    // Guards the test itself: in a wide pane the message would fit without wrapping and the checks
    // above would prove nothing.
    EXPECT_LT(view()->width(), 300) << "the pane is narrow at this size";
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    window->grab().save(QString::fromStdString(std::string(ORVANE_TEST_ARTEFACT_DIR) +
                                               "/main-window-protocol.png"));
}

TEST_F(MainWindowTest, CancelStopsTheExportWhileTheWindowStaysResponsive)
{
    ASSERT_NO_FATAL_FAILURE(importForSlowExport());
    ASSERT_EQ(project->getExporterTypeKey(), SlowExporter::TYPE_KEY);

    // A 10 ms timer measures how long the event loop is ever away.
    QElapsedTimer clock;
    // The first gap is measured from the start of the clock, so a delay before the first tick
    // counts as well.
    qint64 last = 0;
    qint64 largestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&]
                     {
                         // Ticks at 30 and 45 ms give a gap of 15. Had the event loop been blocked
                         // for 120 ms, the next tick would record at least that and break the
                         // limit of 100 below.
                         const qint64 now = clock.elapsed();
                         largestGap = std::max(largestGap, now - last);
                         last = now;
                     });
    SlowExporter::s_exported = 0;
    child<QPushButton>("pB_ExportData")->click();
    clock.start();
    ticker.start();
    // Twenty records take about 400 ms, enough for several ticks and still far from the 200
    // records of a full run.
    ASSERT_TRUE(waitFor([&] { return SlowExporter::s_exported >= 20; }));
    ASSERT_TRUE(cancelButton()->isVisible());
    // The wait cursor everywhere but over the cancel button.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The events are sent directly, so the test does not depend on where the real pointer is.
    // sendEvent() delivers at once, so the cursor can be checked on the next line.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(cancelButton(), &enter);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cancelButton(), &leave);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    cancelButton()->click();
    ASSERT_TRUE(runFinished());
    ticker.stop();
    // Qt keeps override cursors on a stack. None may be left here, or the wait cursor would stay
    // after the run although enter and leave changed it in between.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Fewer than 200 proves that the run was stopped and did not simply finish.
    EXPECT_LT(SlowExporter::s_exported, 200);
    EXPECT_EQ(statusMessage(), "Export canceled");
    EXPECT_TRUE(waitFor(
        [&]
        {
            return viewText().find("Process will be canceled. Please wait until the next "
                                   "interruption point is reached.") != std::string::npos;
        }));
    EXPECT_LT(largestGap, 100);
}

// The request to cancel decides the message, not the way the importer returns: it ends normally,
// its 2 records are kept, and the status still says canceled.
TEST_F(MainWindowTest, ImportThatEndsNormallyAfterCancelCountsAsCancelled)
{
    registerTestElements();
    settings->setValue(L"lastSelectedImporter", LateCancelImporter::TYPE_KEY, false);
    open();
    ASSERT_EQ(project->getImporterTypeKey(), LateCancelImporter::TYPE_KEY);
    dialogs->answers = {{"/late/source.txt"}};
    child<QPushButton>("pB_OpenDataSource")->click();
    // The click has to come while the importer is waiting. Earlier, the run might not have reached
    // that point yet.
    ASSERT_TRUE(waitFor([&] { return LateCancelImporter::s_waiting.load(); }));
    cancelButton()->click();
    ASSERT_TRUE(runFinished());
    EXPECT_EQ(project->getDataStorage().getRecordCount(), 2u);
    EXPECT_EQ(statusMessage(), "Import canceled");
}

TEST_F(MainWindowTest, ClosingDuringARunCancelsItAndClosesWhenItEnds)
{
    ASSERT_NO_FATAL_FAILURE(startSlowExport(5));
    // Must be prepared before close(), because the question is modal and close() does not return
    // until it is answered.
    answerNextMessageBox(QMessageBox::Ok);
    window->close();
    // Still open, and still answering, until the run has stopped.
    EXPECT_TRUE(window->isVisible());
    // Waits for the window to vanish, not for the run to end, since closing is the step that
    // follows the end of the run.
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->isBusy());
    EXPECT_LT(SlowExporter::s_exported, 200);
    EXPECT_NE(viewText().find("Process will be canceled."), std::string::npos);
    // The size is stored on this delayed way of closing too.
    EXPECT_EQ(settings->getValue(L"dimensionMainWindow"), L"637#352");
}

TEST_F(MainWindowTest, StopSignalCancelsTheRunAndClosesWithoutAsking)
{
    ASSERT_NO_FATAL_FAILURE(startSlowExport(5));
    // The spy must be connected before the stop, or it could miss the signal.
    QSignalSpy ended(window.get(), &GUI::MainWindow::endedBySignal);
    // No question: a box left open would keep this wait from ending.
    window->stopOnSignal();
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    ASSERT_EQ(ended.count(), 1);
    // The argument tells whether a run was interrupted: 1 here, 0 in the test without a run.
    EXPECT_EQ(ended.front().front().toInt(), 1) << "a run was stopped";
    EXPECT_FALSE(window->isBusy());
    EXPECT_LT(SlowExporter::s_exported, 200);
    EXPECT_NE(viewText().find("The run was cancelled by a signal (SIGINT or SIGTERM)"),
              std::string::npos)
        << viewText();
    EXPECT_EQ(settings->getValue(L"dimensionMainWindow"), L"637#352");
}

TEST_F(MainWindowTest, StopSignalWithoutARunClosesAtOnce)
{
    open();
    QSignalSpy ended(window.get(), &GUI::MainWindow::endedBySignal);
    window->stopOnSignal();
    // Checked without waiting, because with no run to stop the window closes within the call.
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.front().front().toInt(), 0);
    // A stop by signal stores the pane state and the window size just as a normal close does.
    EXPECT_EQ(settings->getValue(L"showProtocol"), L"true");
    EXPECT_EQ(settings->getValue(L"dimensionMainWindow"), L"637#352");
}

TEST_F(MainWindowTest, DestroyingTheWindowDuringARunCancelsAndWaits)
{
    ASSERT_NO_FATAL_FAILURE(startSlowExport(3));
    // Destroying the window has to end the run first. Otherwise the export would go on and report
    // to a window that no longer exists.
    window.reset();
    EXPECT_LT(SlowExporter::s_exported, 200);
    // The project reports to its own handler again.
    EXPECT_TRUE(project->isUsingOwnProgressHandler());
}

TEST_F(MainWindowTest, CloseAsksAndCancelKeepsTheWindowAndStoresNothing)
{
    open();
    std::string title;
    std::string text;
    answerNextMessageBox(QMessageBox::Cancel, &title, &text);
    // Gives the window a size unlike the stored one, so a cancelled close that saved anyway would
    // show up as "700#400".
    window->resize(700, 400);
    window->close();
    EXPECT_EQ(title, "Orvane");
    EXPECT_EQ(text, "Close Program?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(settings->getValue(L"dimensionMainWindow"), L"637#352");

    // Changes the pane state before the confirmed close, so the stored "false" must come from this
    // close.
    child<QPushButton>("pB_ToggleProtocol")->click();
    answerNextMessageBox(QMessageBox::Ok);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settings->getValue(L"showProtocol"), L"false");
}

TEST_F(MainWindowTest, TheToggleHidesThePaneAndNarrowsTheWindow)
{
    open();
    QGroupBox* pane = child<QGroupBox>("gB_Protocol");
    QPushButton* toggle = child<QPushButton>("pB_ToggleProtocol");
    // Both widths are taken before the click, because the pane's share is lost once it is hidden.
    const int before = window->width();
    const int paneWidth = pane->width();
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(toggle->text().toStdString(), "+");
    // The window must give up at least the width of the pane instead of leaving an empty area.
    EXPECT_LE(window->width(), before - paneWidth);
    // No limit may remain after the toggle, or the user could not widen the window again.
    EXPECT_EQ(window->maximumWidth(), QWIDGETSIZE_MAX);
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(toggle->text().toStdString(), "-");
}

TEST_F(MainWindowTest, StoredWindowSizesAreAppliedOnlyWhenTheyHaveTwoParts)
{
    struct Case
    {
        const char* name;
        const wchar_t* stored;
        QRect expected;
    };
    // One window is used for all cases, so a value that is ignored leaves the 800 by 600 of the
    // first case. Taking the first two parts of "1#2#3" would ask for 1 by 2 instead.
    open();
    for (const Case& c : {Case{"two parts", L"800#600", QRect(10, 30, 800, 600)},
                          Case{"three parts", L"1#2#3", QRect(10, 30, 800, 600)},
                          Case{"empty", L"", QRect(10, 30, 800, 600)}})
    {
        SCOPED_TRACE(c.name);
        settings->setValue(L"dimensionMainWindow", c.stored, false);
        window->restoreWindowDimension(window.get(), L"dimensionMainWindow");
        EXPECT_EQ(QRect(window->pos(), window->size()), c.expected);
    }
    // Saving writes width#height, the same two parts that restoring accepts.
    window->resize(640, 480);
    window->saveWindowDimension(window.get(), L"dimensionMainWindow");
    EXPECT_EQ(settings->getValue(L"dimensionMainWindow"), L"640#480");
}

TEST_F(MainWindowTest, StartingHiddenCapsTheWidthUntilTheToggleIsUsed)
{
    // The value "no" hides the pane as well, although closing the window stores "false".
    settings->setValue(L"showProtocol", L"no", false);
    open();
    EXPECT_FALSE(child<QGroupBox>("gB_Protocol")->isVisible());
    EXPECT_EQ(child<QPushButton>("pB_ToggleProtocol")->text().toStdString(), "+");
    // A window started without the pane has a limited width; using the toggle lifts the limit.
    EXPECT_LT(window->maximumWidth(), QWIDGETSIZE_MAX);
    child<QPushButton>("pB_ToggleProtocol")->click();
    EXPECT_EQ(window->maximumWidth(), QWIDGETSIZE_MAX);
}

// Mode 0 shows nothing, mode 1 lets levels 0 and 1 through, and mode 2 adds level 2.
TEST_F(MainWindowTest, ProtocolModeDecidesWhichLinesReachTheView)
{
    struct Case
    {
        const char* mode;
        bool normal;
        bool extended;
    };
    for (const Case& c : {Case{"0", false, false}, Case{"1", true, false}, Case{"2", true, true}})
    {
        SCOPED_TRACE(c.mode);
        settings->setValue(L"protocolMode", wide(c.mode), false);
        open();
        // Removes what the start may have written, so the view holds just the lines of this case.
        view()->clear();
        project->getProtocol()->writeLine(std::wstring(L"normal line"), 1);
        // The two bytes are the UTF-8 form of one umlaut. Finding them again shows that a narrow
        // string passes through the protocol and the view unharmed.
        project->getProtocol()->writeLine(std::string("extended line \xc3\xa4"), 2);
        // Serves as an end mark: it is written last, so once it is visible the earlier lines have
        // had their turn. In mode 0 it never appears, so the wait below ends at once and the
        // pending events are processed instead.
        project->getProtocol()->writeLine(std::wstring(L"end"), 0);
        ASSERT_TRUE(waitFor(
            [&] { return c.mode[0] == '0' || viewText().find("end") != std::string::npos; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(viewText().find("normal line") != std::string::npos, c.normal);
        EXPECT_EQ(viewText().find("extended line \xc3\xa4") != std::string::npos, c.extended);
        if (c.mode[0] == '0')
            EXPECT_EQ(viewText(), "");
        window.reset();
    }
}

TEST_F(MainWindowTest, ExternalProtocolFileTakesTheLinesAfterItsOldContent)
{
    folder.write("protocol.txt", "old content\n");
    settings->setValue(L"useExternalFileForProtocol", L"true", false);
    settings->setValue(L"filenameOfExternalProtocol", folder.path("protocol.txt"), false);
    open();
    // Compared as a whole, so the hint about the file must be the one line in the view.
    EXPECT_EQ(viewText(), "Program information will be written to protocol file " +
                              folder.native("protocol.txt") + ".");
    project->getProtocol()->writeLine(std::wstring(L"into the file"), 1);
    // Read straight after writing, without a wait, so the line must be in the file when
    // writeLine() returns.
    const std::string content = folder.read("protocol.txt");
    // The pattern has to match the complete content: the old line is kept, and exactly one new
    // line with date and time follows it.
    EXPECT_TRUE(std::regex_match(content, std::regex("old content\n\\d\\d\\.\\d\\d\\.\\d{4} - "
                                                     "\\d\\d:\\d\\d:\\d\\d: into the file\n")))
        << content;
}

TEST_F(MainWindowTest, ExternalProtocolFileThatCannotBeOpenedLeavesTheLinesInTheView)
{
    settings->setValue(L"useExternalFileForProtocol", L"true", false);
    // The folder "missing" is never created, so opening the file fails. The system's reason is
    // part of the expected message.
    settings->setValue(L"filenameOfExternalProtocol", folder.path("missing/protocol.txt"), false);
    open();
    EXPECT_EQ(viewText(), "The protocol file " + folder.native("missing/protocol.txt") +
                              " cannot be written: No such file or directory");
    // After the failure the view takes over, so no line is lost.
    project->getProtocol()->writeLine(std::wstring(L"still shown"), 1);
    EXPECT_TRUE(waitFor([&] { return viewText().find("still shown") != std::string::npos; }));
}

TEST_F(MainWindowTest, SettingsNotificationKeepsTheViewAndResetsTheImport)
{
    useCsvDefinition();
    const std::string list = writeCsv("list.csv", 3);
    open();
    dialogs->answers = {{QString::fromStdString(list)}};
    child<QPushButton>("pB_OpenDataSource")->click();
    ASSERT_TRUE(runFinished());
    // The line must have arrived before the notifications, or the later check could not tell a
    // kept view from one filled late.
    ASSERT_TRUE(waitFor([&] { return viewText().find("3 data sets") != std::string::npos; }));
    settings->setValue(L"protocolMode", L"2", true);
    // Sends one notification without parameters and one for the global group; the protocol lines
    // must outlive both, while the imported records and the chosen source are dropped.
    settings->notify(UTILITIES::UpdateParameters());
    UTILITIES::UpdateParameters global;
    global.setParameter(L"settingsGroup", L"globalSettings");
    settings->notify(global);
    QCoreApplication::processEvents();
    EXPECT_NE(viewText().find("3 data sets"), std::string::npos);
    EXPECT_EQ(child<QLabel>("lb_DataSource")->text().toStdString(), "<no datasource selected>");
    EXPECT_EQ(project->getDataStorage().getRecordCount(), 0u);
    // The level follows the new protocolMode without a restart of the window.
    EXPECT_EQ(project->getProtocol()->getLevel(), 2u);
}

TEST_F(MainWindowTest, GermanTextsComeFromTheCatalogueAndEnglishReturns)
{
    open();
    std::map<std::string, std::string> english;
    // Maps object names to the texts shown, with status tips under a key of their own. Widgets
    // without a name are left out, as there would be no stable key to compare them by.
    const auto collect = [&](std::map<std::string, std::string>& into)
    {
        into.clear();
        for (QWidget* widget : window->findChildren<QWidget*>())
        {
            const std::string name = widget->objectName().toStdString();
            if (auto* l = qobject_cast<QLabel*>(widget); l && !name.empty())
                into[name] = l->text().toStdString();
            if (auto* g = qobject_cast<QGroupBox*>(widget); g && !name.empty())
                into[name] = g->title().toStdString();
            if (auto* m = qobject_cast<QMenu*>(widget); m && !name.empty())
                into[name] = m->title().toStdString();
            if (!name.empty() && !widget->statusTip().isEmpty())
                into[name + ".statusTip"] = widget->statusTip().toStdString();
        }
        for (QAction* action : window->findChildren<QAction*>())
            if (!action->objectName().isEmpty())
            {
                into[action->objectName().toStdString()] = action->text().toStdString();
                into[action->objectName().toStdString() + ".statusTip"] =
                    action->statusTip().toStdString();
            }
        into["title"] = window->windowTitle().toStdString();
        into["cancel"] = cancelButton()->text().toStdString();
    };
    collect(english);
    // Protects the loops below from passing on a nearly empty collection.
    ASSERT_GT(english.size(), 30u);

    // The dialog exists before the switch, so it has to change its title while it is open.
    GUI::CondorMonitorDlg* monitor = GUI::CondorMonitorDlg::getInstance(
        project->getCondorBinDirectory(), project->getProtocol(), settings.get(), window.get());
    const std::string monitorEnglish = monitor->windowTitle().toStdString();
    settings->setValue(L"language", L"Deutsch", true);
    settings->notify(UTILITIES::UpdateParameters());
    QCoreApplication::processEvents();
    std::map<std::string, std::string> german;
    collect(german);
    std::size_t compared = 0;
    for (const auto& [key, text] : english)
    {
        // Leaves out texts with nothing to translate: empty ones, the sign on the toggle, the zero
        // count and the viewer menu, whose name is checked separately below.
        if (text.empty() || text == "-" || text == "0" || key == "menuKESTOVA_Viewer" ||
            key == "actionOpenViewer")
            continue;
        SCOPED_TRACE(key);
        // A key that is missing after the switch yields an empty string here and fails the
        // comparison.
        EXPECT_EQ(german[key], UTILITIES::wideToNarrow(UTILITIES::translate(text)));
        // Needed because the comparison above would also pass if the catalogue returned the
        // English text unchanged. The window title is exempt, as it may be the same in both
        // languages.
        if (key != "title")
            EXPECT_NE(german[key], text) << "untranslated";
        ++compared;
    }
    EXPECT_GT(compared, 30u);
    EXPECT_EQ(german["menuKESTOVA_Viewer"], "KESTOVA Viewer");
    EXPECT_NE(monitor->windowTitle().toStdString(), monitorEnglish);

    std::string cancelText;
    // Answering with Cancel keeps the window open, which the switch back to English needs.
    answerNextMessageBox(QMessageBox::Cancel, nullptr, nullptr, &cancelText);
    window->close();
    EXPECT_EQ(cancelText, "Abbrechen");

    settings->setValue(L"language", L"English", true);
    settings->notify(UTILITIES::UpdateParameters());
    QCoreApplication::processEvents();
    std::map<std::string, std::string> again;
    collect(again);
    // Here all collected texts are compared, including those skipped for German, so nothing may
    // stay behind in the other language.
    for (const auto& [key, text] : english)
        EXPECT_EQ(again[key], text) << key;
    EXPECT_EQ(monitor->windowTitle().toStdString(), monitorEnglish);
    monitor->close();
    // Pending deferred deletions are not carried out by a plain processEvents(). Delivering them
    // here lets a dialog that deletes itself on closing go before the fixture is torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
