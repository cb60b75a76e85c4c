#include "MainWindowTestSupport.h"
#include "condor/CondorTestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <gdal_priv.h>

using namespace TESTING;

namespace
{
void writeTiff(const std::string& path)
{
    // Drivers have to be registered before GetDriverByName can find GTiff.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The smart pointer closes the dataset when the function returns, which is what flushes the
    // file to disk.
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 8, 6, 3, GDT_Byte, nullptr));
    // North-up with 2-unit pixels from the upper left corner: 8 columns span x 500000 to 500016, 6
    // rows span y 5400060 down to 5400048.
    double transform[6] = {500000, 2, 0, 5400060, 0, -2};
    ds->SetGeoTransform(transform);
}

// The window's export with "useCondor" on: packed and submitted to the stand-in pool.
class MainWindowCondor : public CondorPool
{
protected:
    static void SetUpTestSuite() { startOffscreenApplication(); }

    MainWindowCondor()
    {
        ORVANE::OrvaneProject::setProgramDirectory(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        ORVANE::OrvaneProject::setProgramFile(wide(ORVANE_EXECUTABLE));
        UTILITIES::initLocalisation(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        std::filesystem::create_directories(folder.native("IN"));
        // The space in the folder name is deliberate input: it makes the job description quote the
        // path, which the test looks for.
        std::filesystem::create_directories(folder.native("RESULT FOLDER"));
        writeTiff(folder.native("IN/a.tif"));
        writeTiff(folder.native("IN/b.tif"));
        settings = std::make_unique<ORVANE::ProjectSettings>(wide(user));
        setGlobal(L"useCondor", "true");
        setGlobal(L"condorHomeDir", standIn());
        setGlobal(L"condorDataSetSplitMethod", "BlockCount");
        setGlobal(L"condorBlockCount", "2");
        setGlobal(L"lastSelectedImporter", "File/Dir");
        for (const auto& [key, value] : {std::pair<const char*, const char*>{"Format", "DIRECTORY"},
                                         {"DirOnly", "false"},
                                         {"fileFilter_LoadData", "*.tif"}})
            settings->setValue(L"importSettings", L"File/Dir", wide(key), wide(value), false);
        settings->setValue(L"exportSettings", L"Zentrio", L"CompressionFormat", L"jp2", false);
        project = std::make_unique<ORVANE::OrvaneProject>(settings.get());
        auto scripted = std::make_unique<ScriptedDialogs>();
        // Ownership moves to the GUI on the next line, so this plain pointer is kept for setting
        // answers later and is valid only while that provider stays installed.
        dialogs = scripted.get();
        GUI::setFileDialogProvider(std::move(scripted));
        window = std::make_unique<GUI::MainWindow>(project.get(), settings.get(), nullptr);
        window->show();
    }

    ~MainWindowCondor() override
    {
        // The window was given raw pointers to the project and settings, so it goes first, then
        // the project; the settings member outlives both.
        window.reset();
        project.reset();
        GUI::setFileDialogProvider(nullptr);
    }

    void setGlobal(const UTILITIES::String& key, const std::string& value)
    {
        // ASSERT_TRUE needs a function returning void, so the constructor reaches it through this
        // helper. A failure leaves only this call, but GoogleTest then skips the test body.
        ASSERT_TRUE(settings->setValue(key, wide(value), true)) << UTILITIES::wideToNarrow(key);
    }

    std::string viewText()
    {
        return window->findChild<QTextBrowser*>("tB_Protocol")->toPlainText().toStdString();
    }

    bool exportTo(const std::string& target)
    {
        dialogs->answers = {{QString::fromStdString(target)}};
        window->findChild<QPushButton*>("pB_ExportData")->click();
        // True means only that the window became idle in time, not that the export succeeded;
        // callers read the status bar for that.
        return waitFor([&] { return !window->isBusy(); });
    }

    std::unique_ptr<ORVANE::ProjectSettings> settings;
    std::unique_ptr<ORVANE::OrvaneProject> project;
    std::unique_ptr<GUI::MainWindow> window;
    ScriptedDialogs* dialogs = nullptr;
};
} // namespace

TEST_F(MainWindowCondor, ExportSubmitsOnceAndTheJobsGetTheChosenResultFolder)
{
    dialogs->answers = {{QString::fromStdString(folder.native("IN"))}};
    window->findChild<QPushButton*>("pB_OpenDataSource")->click();
    ASSERT_TRUE(waitFor([&] { return !window->isBusy(); }));
    ASSERT_EQ(project->getDataStorage().getRecordCount(), 2u) << viewText();
    QComboBox* exporters = window->findChild<QComboBox*>("cB_Export");
    // The entry is found by its stored key rather than its caption. An unknown key would give
    // index -1, which the following check on the project would catch.
    exporters->setCurrentIndex(exporters->findData("Zentrio"));
    ASSERT_EQ(project->getExporterTypeKey(), L"Zentrio");

    const std::string target = folder.native("RESULT FOLDER");
    ASSERT_TRUE(exportTo(target));
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "") << viewText();
    const std::vector<std::string> folders = workingFolders();
    // Fatal on purpose, since folders[0] is read below.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(callsOf("condor_submit"),
              std::vector<std::vector<std::string>>{{folders[0] + "/condorDef.txt"}});
    const std::string description = readText(folders[0] + "/condorDef.txt");
    // In a submit description a literal double quote is written twice, and single quotes hold an
    // argument with spaces together, so the path with "RESULT FOLDER" stays one argument.
    EXPECT_NE(description.find("--exporter=\"\"Zentrio\"\" '-sourceFile=" + target + "'"),
              std::string::npos)
        << description;
    // Polled rather than read once, as the text may appear after the window is idle.
    EXPECT_TRUE(waitFor(
        [&] { return viewText().find("Condor-Verarbeitung gestartet") != std::string::npos; }))
        << viewText();
    EXPECT_TRUE(waitForEmptyQueue());

    // Without the tools in the configured folder the export fails.
    setGlobal(L"condorHomeDir", folder.native("no-tools"));
    ASSERT_TRUE(exportTo(target));
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "Export failed");
    // The count covers both exports, so a total of 1 shows that the second never reached
    // condor_submit.
    EXPECT_EQ(callsOf("condor_submit").size(), 1u);
}
