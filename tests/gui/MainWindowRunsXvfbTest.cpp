// Runs in the real executable's window on an X server of their own, driven with the mouse and
// the keyboard; what the window shows is read through the widget probe.
#include "XvfbTestSupport.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "importers/ImporterPrototypes.h"
#include "support/TexturedScene.h"
#include "utilities/StringHelpers.h"

#include <csignal>

using TESTING::OrvaneWindow;
using TESTING::ProbedWidget;
using TESTING::waitUntil;

namespace
{
std::wstring wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

class WindowRuns : public OrvaneWindow
{
protected:
    WindowRuns()
    {
        // The defaults written into the settings file name files of the program folder.
        ORVANE::OrvaneProject::setProgramDirectory(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
    }

    // The program settings of the scratch user, written before the program starts.
    void
    writeSettings(const std::vector<std::pair<std::string, std::string>>& global,
                  const std::vector<std::tuple<std::string, std::string, std::string>>& imports,
                  const std::vector<std::tuple<std::string, std::string, std::string>>& exports)
    {
        ORVANE::ProjectSettings settings(wide(folder.native("user")));
        for (const auto& [key, value] : global)
            ASSERT_TRUE(settings.setValue(wide(key), wide(value), false)) << key;
        for (const auto& [type, key, value] : imports)
            ASSERT_TRUE(settings.setValue(ORVANE::ProjectSettings::IMPORT_SETTINGS, wide(type),
                                          wide(key), wide(value), false))
                << key;
        for (const auto& [type, key, value] : exports)
            ASSERT_TRUE(settings.setValue(ORVANE::ProjectSettings::EXPORT_SETTINGS, wide(type),
                                          wide(key), wide(value), false))
                << key;
        ASSERT_TRUE(settings.save());
    }

    // File/Dir over the GeoTIFFs of a folder, then the folder compression of Zentrio to JPEG 2000.
    void compressFolders(std::vector<std::pair<std::string, std::string>> global)
    {
        global.emplace_back("lastSelectedImporter", "File/Dir");
        writeSettings(global,
                      {{"File/Dir", "Format", "DIRECTORY"},
                       {"File/Dir", "DirOnly", "false"},
                       {"File/Dir", "fileFilter_LoadData", "*.tif"},
                       {"File/Dir", "lastSelectedExporter", "Zentrio"}},
                      {{"Zentrio", "CompressionFormat", "jp2"}});
    }

    void startWindow(const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> all = environment;
        all.push_back("XDG_CONFIG_HOME=" + folder.native("user"));
        startProbed({ORVANE_EXECUTABLE}, all);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(waitUntil([&] { return shownBy("lB_ReadDataSetsValue").has_value(); }))
            << folder.read("err.txt");
    }

    // The file dialog the program shows now; nullopt when none came within a minute.
    std::optional<ProbedWidget> awaitFileDialog()
    {
        std::optional<ProbedWidget> found;
        waitUntil(
            [&]
            {
                for (const ProbedWidget& widget : probed())
                    if (widget.className == "QFileDialog")
                        found = widget;
                return found.has_value() || !running();
            },
            60);
        return found;
    }

    // Types a path into the open file dialog's name field and accepts it.
    void choosePath(const std::string& path)
    {
        ASSERT_TRUE(awaitFileDialog());
        ASSERT_TRUE(clickOn("fileNameEdit"));
        tool({ORVANE_XDOTOOL, "key", "--clearmodifiers", "ctrl+a"});
        tool({ORVANE_XDOTOOL, "type", "--delay", "20", path});
        ASSERT_TRUE(waitUntil([&] { return shownBy("fileNameEdit") == path; }, 60))
            << shownBy("fileNameEdit").value_or("(no name field)");
        // The pointer leaves the program's windows: passing over a control with a status tip
        // would replace the status bar's message, as it does for a user.
        tool({ORVANE_XDOTOOL, "mousemove", "--sync", "1000", "740"});
        tool({ORVANE_XDOTOOL, "key", "Return"});
        ASSERT_TRUE(waitUntil([&] { return !awaitFileDialogNow(); }, 60));
    }

    bool awaitFileDialogNow()
    {
        for (const ProbedWidget& widget : probed())
            if (widget.className == "QFileDialog")
                return true;
        return false;
    }

    std::string statusMessage() { return shownBy("statusBar").value_or("(no status bar)"); }

    // Imports the images of the folder (whose name no earlier import of the test used) and waits
    // until the run has ended: the source's name is shown from the run's start on, the cancel
    // button until its end.
    void importFolder(const std::string& name, const std::string& count)
    {
        ASSERT_TRUE(clickOn("pB_OpenDataSource"));
        choosePath(folder.native(name));
        ASSERT_TRUE(waitUntil(
            [&]
            {
                return shownBy("lb_DataSource").value_or("").find(name) != std::string::npos &&
                       shownBy("lB_ReadDataSetsValue") == count &&
                       !shownBy("pB_ProgressCancel").has_value();
            },
            120))
            << shownBy("lB_ReadDataSetsValue").value_or("?");
    }

    // The rows the open file dialog lists, in whichever view it shows.
    std::string listedFiles()
    {
        for (const char* view : {"treeView", "listView"})
            if (const std::optional<std::string> rows = shownBy(view))
                return *rows;
        return "(no list)";
    }
};
} // namespace

TEST_F(WindowRuns, ExportWithFailedRecordsShowsFailureOrErrorsInTheStatusBar)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    std::filesystem::create_directories(folder.native("OUT"));
    std::filesystem::create_directories(folder.native("away"));
    compressFolders({});
    startWindow();

    struct Case
    {
        const char* name;
        std::vector<std::string> moved;
        std::string status;
    };
    const Case cases[] = {
        {"both images moved away", {"a.tif", "b.tif"}, "Export failed: 2 of 2 datasets failed."},
        {"one image moved away", {"b.tif"}, "Export finished with errors: 1 of 2 datasets failed."},
    };
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string in = "in" + std::to_string(++number);
        std::filesystem::create_directories(folder.native(in));
        TESTING::writeTexturedScene(folder.native(in + "/a.tif"), 40);
        TESTING::writeTexturedScene(folder.native(in + "/b.tif"), 40);
        importFolder(in, "2");
        for (const std::string& name : c.moved)
            std::filesystem::rename(folder.native(in + "/" + name), folder.native("away/" + name));

        ASSERT_TRUE(clickOn("pB_ExportData"));
        choosePath(folder.native("OUT"));
        EXPECT_TRUE(waitUntil([&] { return statusMessage() == c.status; }, 120))
            << statusMessage() << "\n"
            << folder.read("probe.txt");
    }

    // At the window's own size the protocol's lines are read whole: nothing lies beyond the
    // pane's right edge.
    for (const ProbedWidget& widget : probed())
    {
        if (widget.name == "MainWindow")
        {
            EXPECT_EQ(std::make_pair(widget.width, widget.height), std::make_pair(637, 352));
        }
    }
    const auto pane = [&] { return shownBy("tB_Protocol").value_or(""); };
    ASSERT_TRUE(waitUntil([&] { return pane().find("exported.") != std::string::npos; }, 60))
        << pane();
    EXPECT_NE(pane().find("\thscroll=0"), std::string::npos) << pane();
}

TEST_F(WindowRuns, FileDialogsStartAtHomeAndListTheImportersFiles)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    const std::string home = folder.native("home");
    std::filesystem::create_directories(home);
    for (const char* name : {"list.xml", "a.ixp", "notes"})
        folder.write(std::string("home/") + name, "x\n");

    struct Case
    {
        const char* importer;
        std::string filters;
        std::string listed;
    };
    const Case cases[] = {
        // A fresh user: no settings file at all; the first importer is chosen.
        {nullptr, "", ""},
        {"XML FileList", "XML Files (*.xml);;All files (*)", "list.xml"},
        {"ShoeBox", "Shoebox Files (*.ixp);;All files (*)", "a.ixp"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.importer ? c.importer : "fresh user");
        if (c.importer)
            writeSettings({{"lastSelectedImporter", c.importer}}, {}, {});
        startWindow({"HOME=" + home});
        ASSERT_TRUE(clickOn("pB_OpenDataSource"));
        const std::optional<ProbedWidget> dialog = awaitFileDialog();
        ASSERT_TRUE(dialog) << folder.read("err.txt");
        EXPECT_NE(dialog->shown.find("\tfolder=" + home + "\t"), std::string::npos)
            << dialog->shown;
        EXPECT_EQ(shownBy("fileNameEdit"), std::optional<std::string>(""));
        if (c.importer)
        {
            EXPECT_NE(dialog->shown.find("\tfilters=" + c.filters), std::string::npos)
                << dialog->shown;
            EXPECT_TRUE(waitUntil([&] { return listedFiles() == c.listed; }, 60)) << listedFiles();
            // "All files" lists the file without an extension too.
            ASSERT_TRUE(clickOn("fileTypeCombo"));
            tool({ORVANE_XDOTOOL, "key", "Down", "Return"});
            EXPECT_TRUE(waitUntil(
                [&]
                {
                    const std::string rows = listedFiles();
                    return rows.find("notes") != std::string::npos &&
                           rows.find(c.listed) != std::string::npos;
                },
                60))
                << listedFiles();
        }
        tool({ORVANE_XDOTOOL, "key", "Escape"});
        ASSERT_TRUE(waitUntil([&] { return !awaitFileDialogNow(); }, 60));
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
        program = -1;
    }
}

TEST_F(WindowRuns, SigtermDuringAnExportCancelsItRemovesItsTemporaryAndEnds)
{
    ASSERT_FALSE(xserver.name().empty()) << "Xvfb did not start\n" << xserver.failures();
    std::filesystem::create_directories(folder.native("IN"));
    std::filesystem::create_directories(folder.native("RESULT"));
    TESTING::writeTexturedScene(folder.native("IN/scene.tif"), 4096);
    compressFolders({{"useExternalFileForProtocol", "true"},
                     {"filenameOfExternalProtocol", folder.native("P")}});
    startWindow();
    importFolder("IN", "1");
    ASSERT_TRUE(clickOn("pB_ExportData"));
    choosePath(folder.native("RESULT"));
    // The compression has begun once its temporary file is there.
    ASSERT_TRUE(
        waitUntil([&] { return !std::filesystem::is_empty(folder.native("RESULT")); }, 120));
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return !running(); }, 120));
    EXPECT_EQ(exitStatus, 1) << folder.read("err.txt");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native("RESULT")))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    const std::string protocol = folder.read("P");
    EXPECT_NE(protocol.find("The run was cancelled by a signal (SIGINT or SIGTERM)"),
              std::string::npos)
        << protocol;
    // The window closed as on every close: its size is stored.
    EXPECT_TRUE(std::regex_search(folder.read("user/Orvane/Orvane.ini"),
                                  std::regex("dimensionMainWindow[^\\n]*\\n?[^\\n]*637#352")));
}
