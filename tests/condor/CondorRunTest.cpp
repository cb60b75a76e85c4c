#include "CondorProjectFixture.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/MapSheetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace TESTING;
using ORVANE::ProjectSettings;

namespace
{
// The documents written beside the images of a folder, by name.
std::map<std::string, std::string> documents(const std::string& folderPath)
{
    // Keyed by file name without the folder, so comparing two of these maps checks both which
    // documents exist and what they contain. Subfolders are not searched.
    std::map<std::string, std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(folderPath))
        if (entry.path().extension() == ".xml")
            result[entry.path().filename().string()] = readText(entry.path().string());
    return result;
}

// Clears the results of one run, so that the next comparison cannot succeed on documents left from
// before.
void removeDocuments(const std::string& folderPath)
{
    for (const auto& entry : std::filesystem::directory_iterator(folderPath))
        if (entry.path().extension() == ".xml")
            std::filesystem::remove(entry.path());
}

// Matches a part of a text, for messages whose remaining wording is of no interest to the test.
bool containsText(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

// A per-user folder whose path holds a blank and an umlaut.
class CondorRun : public CondorProject
{
protected:
    CondorRun() : CondorProject("Eigene Dateien/Jörg") {}
};

// The plain fixture under a suite name of its own, with the default per-user folder "user".
class CondorRetry : public CondorProject
{
};

// Scanned sheets through the map-to-catalogue exporter, whose nodes need the imaging toolkit.
class CondorMapToCatalogue : public CondorProject
{
protected:
    // Call this before choosing between a local and a distributed run: createProject below
    // replaces the settings and switches USE_CONDOR back on. The scans must be listed by then, as
    // the records are written from them.
    void useMapToCatalogue(const std::vector<std::string>& scans)
    {
        ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
        ORVANE::createExporterPrototypes(true);
        // The settings get a group for the exporter registered just now.
        createProject();
        folder.write("format.xml", formatFile());
        folder.write("mapping.xml", mappingFileText(MAPPING));
        folder.write("records.csv", sheetRecords(scans));
        project->setImporter(ORVANE::createImporter(L"CSV"));
        project->setExporter(ORVANE::createExporter(L"VUZU map2Cat"));
        // An exporter name that is not registered is to stop the set-up here, before its settings
        // are filled in.
        ASSERT_NE(project->getExporter(), nullptr);
        setGroup(ProjectSettings::IMPORT_SETTINGS, "CSV", "dataStorageFormatFile",
                 folder.native("format.xml"));
        setGroup(ProjectSettings::IMPORT_SETTINGS, "CSV", "tokenDelimiter", "|");
        // Nearest neighbour takes over source pixel values without blending them, which keeps the
        // rectified pixels easy to predict and to compare.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"exporterMappingFile", folder.native("mapping.xml")},
                 {"projectionIn", "Geographic (Lat/Lon)"},
                 {"spheroidIn", "WGS 84"},
                 {"datumIn", "WGS 84"},
                 {"mapUnitsIn", "degrees"},
                 {"interpolationMethod", "Nearest Neighbor"}})
            setGroup(ProjectSettings::EXPORT_SETTINGS, "VUZU map2Cat", key, value);
    }

    // Size, georeference and pixels of a rectified sheet, as one comparable text.
    static std::string rasterContent(const std::string& path)
    {
        // Errors come back as text with the path in it, so a failed comparison tells which file
        // could not be used.
        GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!ds)
            return "cannot open " + path;
        double g[6] = {};
        ds->GetGeoTransform(g);
        std::ostringstream text;
        // Seventeen significant digits are enough to tell any two different doubles apart, so a
        // tiny shift in the georeference still shows up as a difference.
        text.precision(17);
        text << ds->GetRasterXSize() << "x" << ds->GetRasterYSize() << " " << g[0] << " " << g[1]
             << " " << g[3] << " " << g[5] << " "
             << (ds->GetProjectionRef() ? ds->GetProjectionRef() : "") << "\n";
        std::vector<GByte> pixels(static_cast<std::size_t>(ds->GetRasterXSize()) *
                                  static_cast<std::size_t>(ds->GetRasterYSize()));
        // The buffer has the size of the band, so GDAL copies the pixels without resampling; the
        // zero spacings mean tightly packed rows.
        if (ds->GetRasterBand(1)->RasterIO(
                GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), pixels.data(),
                ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Byte, 0, 0, nullptr) != CE_None)
            return "cannot read " + path;
        // Pixels may be zero bytes. The string is built from a range and keeps its length, so they
        // take part in the comparison.
        text << std::string(pixels.begin(), pixels.end());
        return text.str();
    }
};
} // namespace

TEST_F(CondorRun, ADistributedRunWritesWhatALocalRunWrites)
{
    // The nodes' jobs do not see the build folder: the package alone must carry the program.
    writeConfig(std::string("HIDE = ") + ORVANE_BUILD_DIR + "\n");
    useSampleElements();
    // The protocol lines and status texts expected below are the German ones.
    setGlobal(ProjectSettings::LANGUAGE, "Deutsch");
    setGlobal(ProjectSettings::PROTOCOL_MODE, "2");
    const std::string csv = writeRecords(10, "images", true);

    setGlobal(ProjectSettings::USE_CONDOR, "false");
    ASSERT_TRUE(import({csv}));
    ASSERT_TRUE(exportAsTheWindowDoes());
    const std::map<std::string, std::string> local = documents(folder.native("images"));
    // One document for each of the ten records. Without this check, two empty runs would compare
    // as equal.
    ASSERT_EQ(local.size(), 10u);
    removeDocuments(folder.native("images"));

    setGlobal(ProjectSettings::USE_CONDOR, "true");
    ASSERT_TRUE(import({csv}));
    // Cleared after the import, so that the lists checked below hold nothing but what the
    // distributed export reports.
    protocol->lines.clear();
    progress.statuses.clear();
    ASSERT_TRUE(exportAsTheWindowDoes()) << ::testing::PrintToString(protocol->texts());
    // rfind with start position 0 can match only at the beginning, which makes this a test for a
    // prefix.
    ASSERT_EQ(workingFolder.rfind(user + "/Orvane/Orvane_Condor_", 0), 0u) << workingFolder;
    // Ten records at the configured count of 3 make blocks of 3, and the tenth record needs a
    // fourth block.
    for (const char* line :
         {"Anzahl der Blöcke: '4'", "Blockgröße: '3'", "Condorinitialsierung abgeschlossen.",
          "Condor-Verarbeitung gestartet"})
        EXPECT_TRUE(protocol->contains(line)) << line;
    EXPECT_TRUE(containsText(protocol->texts(), "4 job(s) submitted to cluster 812."));
    EXPECT_EQ(progress.statuses,
              (std::vector<std::string>{"Erstelle Pakete für Condor-Verarbeitung ...",
                                        "Kopiere benötigte Dateien ...",
                                        "Starte Condor-Verarbeitung ..."}));
    // Compares the whole list of calls: one submission for the four blocks, with the description
    // file as its sole argument.
    EXPECT_EQ(callsOf("condor_submit"),
              std::vector<std::vector<std::string>>{{workingFolder + "/condorDef.txt"}});
    // The executable travels once, as the job's executable.
    const std::string description = readText(workingFolder + "/condorDef.txt");
    EXPECT_NE(description.find("Executable = " + std::string(ORVANE_EXECUTABLE) + "\n"),
              std::string::npos);
    // The match refers to characters inside description, which therefore has to be a named string
    // that lives as long as inputs is used.
    std::smatch inputs;
    ASSERT_TRUE(
        std::regex_search(description, inputs, std::regex("transfer_input_files = (.*)\n")));
    // The program must not be listed a second time among the input files; its library, checked
    // next, has to be there.
    EXPECT_EQ(inputs[1].str().find("Orvane,"), std::string::npos) << inputs[1];
    EXPECT_NE(inputs[1].str().find("libimgjobs.so"), std::string::npos) << inputs[1];
    EXPECT_EQ(inputs[1].str().find("imagine"), std::string::npos)
        << "the catalogue exporter needs no imaging toolkit";

    // The export has only submitted the jobs. The documents and the files in the block folders are
    // complete once the queue is empty.
    ASSERT_TRUE(waitForEmptyQueue());
    EXPECT_EQ(documents(folder.native("images")), local);

    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE(block);
        const std::string b = std::to_string(block);
        const std::string blockFolder = workingFolder + "/Block_" + b + "/";
        for (const std::string& name :
             {"inputData_" + b + ".txt", "settings_" + b + ".ini", "protocol_" + b + ".txt",
              "consoleOutput_" + b + ".txt", "errors_" + b + ".txt"})
            EXPECT_TRUE(std::filesystem::exists(blockFolder + name)) << name;
        // A list of failed records appears for a block with failures, as the retry test shows;
        // here there must be none.
        EXPECT_FALSE(std::filesystem::exists(blockFolder + "failedList_" + b + ".txt"));
        EXPECT_NE(readText(blockFolder + "consoleOutput_" + b + ".txt").find("Program finished."),
                  std::string::npos);
        // A node without the imaging installation has no need of it here and says nothing of
        // it; nor does anything else in a node's sparse environment reach standard error.
        EXPECT_EQ(readText(blockFolder + "errors_" + b + ".txt"), "");
        const std::string nodeProtocol = readText(blockFolder + "protocol_" + b + ".txt");
        EXPECT_NE(nodeProtocol.find("Datenquelle inputData_" + b + ".txt geöffnet."),
                  std::string::npos)
            << nodeProtocol;
        EXPECT_EQ(nodeProtocol.find("IMAGINE_HOME"), std::string::npos) << nodeProtocol;
    }

    const std::vector<std::string> info = lines(readText(workingFolder + "/condorInfo.txt"));
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], "NBLOCKS=4");
    // 812 is the first cluster number set in the pool's configuration, and it identifies the run
    // from then on.
    EXPECT_EQ(info[1], "UNIQUE_ID=812");
    // The time of creation changes from run to run, so just its shape is checked, such as
    // "02.05.2010 - 14:20:00".
    EXPECT_TRUE(std::regex_match(
        info[2], std::regex("CREATIONDATE=\\d\\d\\.\\d\\d\\.\\d{4} - \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_EQ(info[3], "BLOCKDIRS=" + workingFolder + "/Block_0;" + workingFolder + "/Block_1;" +
                           workingFolder + "/Block_2;" + workingFolder + "/Block_3");

    // The pool splits the quoted exporter key at its blanks; the node joins it again.
    const auto jobs = callsOf("job");
    // The pool logs the start of a job under the tool name "job", next to the calls of the command
    // line tools.
    ASSERT_EQ(jobs.size(), 4u);
    const std::vector<std::string> pieces = {"--exporter=\"ERDAS", "Apollo", "Image", "Manager\""};
    // Looks for the four pieces as neighbours in the right order; finding them scattered among the
    // arguments would not do.
    EXPECT_NE(std::search(jobs[0].begin(), jobs[0].end(), pieces.begin(), pieces.end()),
              jobs[0].end())
        << ::testing::PrintToString(jobs[0]);
}

TEST_F(CondorRetry, AFailedBlockRunsAgainOnceItsCauseIsGone)
{
    useSampleElements();
    // Records 3, 4 and 5 name images in a folder that does not exist. With blocks of three they
    // are exactly the content of Block_1, so one block fails as a whole and the others succeed.
    const std::string csv = writeRecords(10, "images", true, "records.csv",
                                         {"", "", "", "missing", "missing", "missing"});
    ASSERT_TRUE(import({csv}));
    ASSERT_TRUE(exportAsTheWindowDoes()) << ::testing::PrintToString(protocol->texts());
    ASSERT_TRUE(waitForEmptyQueue());

    const std::string block = workingFolder + "/Block_1/";
    const std::vector<std::string> records = lines(readText(csv));
    EXPECT_EQ(readText(block + "failedList_1.txt"),
              records[0] + "\n" + records[4] + "\n" + records[5] + "\n" + records[6] + "\n");
    const std::string nodeProtocol = readText(block + "protocol_1.txt");
    // The node numbers datasets within its own block and from 1, so record 3 of the whole file is
    // dataset 1 here.
    for (const char* line : {"Error while exporting dataset: 1", "Error while exporting dataset: 2",
                             "Error while exporting dataset: 3"})
        EXPECT_NE(nodeProtocol.find(line), std::string::npos) << nodeProtocol;
    // Ten records less the three that failed.
    EXPECT_EQ(documents(folder.native("images")).size(), 7u);

    // Removes the cause of the failure by creating the images under the very paths the records
    // name.
    for (int i = 3; i < 6; ++i)
    {
        std::filesystem::create_directories(folder.native("missing"));
        writeGeoTiff(folder.native("missing/bild_" + std::to_string(i) + ".tif"));
    }
    // Kept for the comparison at the end: running a block again must leave the description of the
    // original run as it is.
    const std::string info = readText(workingFolder + "/condorInfo.txt");
    // A new cluster object knows nothing of the earlier run. It gets the working folder and reads
    // the rest from condorInfo.txt, as after a restart of the program.
    CondorCluster cluster(project->getCondorBinDirectory());
    cluster.setWorkingFolder(wide(workingFolder));
    ASSERT_TRUE(cluster.readInfo());
    // The argument is the block's number as text. The pool counts on from 812, so this submission
    // becomes cluster 813.
    ASSERT_TRUE(cluster.resubmitJob(L"1")) << narrow(cluster.getErrorMessage());
    EXPECT_NE(narrow(cluster.getOutput()).find("1 job(s) submitted to cluster 813."),
              std::string::npos);
    EXPECT_EQ(callsOf("condor_submit").back(),
              std::vector<std::string>{workingFolder + "/condorDef_Job1.txt"});
    // The description for the single job is needed just for submitting and is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(workingFolder + "/condorDef_Job1.txt"));
    ASSERT_TRUE(waitForEmptyQueue());

    // The new job has its own cluster number 813 but carries 812 and 1 as attributes, which tie it
    // to the original run and block.
    const std::string history = readText(folder.native("spool/history"));
    EXPECT_TRUE(std::regex_search(
        history,
        std::regex(
            R"("ClusterId": 813, "ProcId": 0, [^\n]*"ad": \{"UniqueProcessID": 812, "UniqueJobID": 1\})")))
        << history;
    EXPECT_EQ(documents(folder.native("missing")).size(), 3u);
    // After a run without failures the old list must be gone, or the block would still look
    // failed.
    EXPECT_FALSE(std::filesystem::exists(block + "failedList_1.txt"));
    EXPECT_TRUE(std::filesystem::exists(block + "protocol_1.txt"));
    EXPECT_EQ(readText(workingFolder + "/condorInfo.txt"), info);
}

TEST_F(CondorMapToCatalogue, EveryScanIsRectifiedOnTheNodesAsInALocalRun)
{
    // The nodes see neither the build folder nor its imaging toolkit: the package brings it.
    writeConfig(std::string("HIDE = ") + ORVANE_BUILD_DIR + "\n");
    std::filesystem::create_directories(folder.native("maps"));
    std::vector<std::string> scans;
    for (const char* name : {"blatt_1", "blatt_2"})
    {
        scans.push_back(folder.native(std::string("maps/") + name + ".tif"));
        writeScan(scans.back(), 200, 100, MARKS);
        // The corner shapes lie beside the scan and carry its name: blatt_1.tif goes with
        // blatt_1_Corners.shp.
        writeShapes(folder.native(std::string("maps/") + name + "_Corners.shp"), CORNERS);
    }
    // Comes before the USE_CONDOR setting below, since it creates the project anew with that
    // setting on.
    useMapToCatalogue(scans);

    setGlobal(ProjectSettings::USE_CONDOR, "false");
    ASSERT_TRUE(import({folder.native("records.csv")}));
    ASSERT_TRUE(exportAsTheWindowDoes()) << ::testing::PrintToString(protocol->texts());
    // Expected content by full path. A raster is stored as its comparable text and its document as
    // the file's text.
    std::map<std::string, std::string> local;
    for (const char* name : {"blatt_1", "blatt_2"})
    {
        const std::string rectified = folder.native(std::string("maps/") + name + "_rectified.tif");
        local[rectified] = rasterContent(rectified);
        local[rectified + ".xml"] = readText(rectified + ".xml");
        ASSERT_FALSE(local[rectified + ".xml"].empty()) << name;
        // One known pixel shows that the local run really rectified the sheet; otherwise two
        // equally wrong runs could agree.
        EXPECT_EQ(sample(rectified, 10.0, 50.5), 50) << name;
        // Both results are deleted so that the files compared at the end can only come from the
        // nodes.
        std::filesystem::remove(rectified);
        std::filesystem::remove(rectified + ".xml");
    }

    setGlobal(ProjectSettings::USE_CONDOR, "true");
    ASSERT_TRUE(import({folder.native("records.csv")}));
    ASSERT_TRUE(exportAsTheWindowDoes()) << ::testing::PrintToString(protocol->texts());
    EXPECT_TRUE(std::filesystem::is_directory(workingFolder + "/imagine/bin"));
    EXPECT_TRUE(std::filesystem::exists(workingFolder + "/imagine/etc/band_wts_qb.tbl"));
    // The toolkit must be in the list of transferred files too; a copy in the working folder alone
    // does not reach a node.
    EXPECT_NE(readText(workingFolder + "/condorDef.txt").find(", imagine"), std::string::npos);
    ASSERT_TRUE(waitForEmptyQueue());

    // Two scans are spread over two blocks, so both are rectified by jobs of their own.
    for (int block = 0; block < 2; ++block)
    {
        const std::string b = std::to_string(block);
        const std::string blockFolder = workingFolder + "/Block_" + b + "/";
        EXPECT_TRUE(std::filesystem::exists(blockFolder + "protocol_" + b + ".txt")) << b;
        EXPECT_FALSE(std::filesystem::exists(blockFolder + "failedList_" + b + ".txt"))
            << readText(blockFolder + "protocol_" + b + ".txt")
            << readText(blockFolder + "errors_" + b + ".txt");
    }
    for (const auto& [path, content] : local)
    {
        SCOPED_TRACE(path);
        // The ending decides the comparison: documents as text, rasters by size, georeference and
        // pixels, so that other differences in the image file do not matter.
        if (path.size() > 4 && path.substr(path.size() - 4) == ".xml")
            EXPECT_EQ(readText(path), content);
        else
            EXPECT_EQ(rasterContent(path), content);
    }
}

namespace
{
// The run paths of an ELF file as readelf lists them; isElf is false for a file that is no ELF
// file.
std::vector<std::string> runPaths(const std::string& path, bool& isElf)
{
    std::vector<std::string> paths;
    // Filled with zeros, so a file shorter than four bytes, or one that cannot be opened, does not
    // match.
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow: in
    // "\x7fELF" the E would become part of the number.
    isElf = std::string(magic, sizeof magic) == std::string("\x7f") + "ELF";
    if (!isElf)
        return paths;
    // Error messages are joined to the output, so they are shown if readelf fails.
    const std::string command = "readelf -d '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    // The ASSERT macros need a function that returns void, hence an EXPECT followed by an explicit
    // return.
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr)
        return paths;
    std::string output;
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop; the last piece may be shorter
    // than the buffer.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    // Fits both kinds of entry, "(RUNPATH) Library runpath: [...]" and "(RPATH) Library rpath:
    // [...]", and captures the text in the brackets.
    const std::regex entry(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), entry);
         it != std::sregex_iterator(); ++it)
    {
        // One entry may hold several folders: "$ORIGIN:$ORIGIN/lib" gives two paths.
        std::stringstream pieces((*it)[1].str());
        for (std::string piece; std::getline(pieces, piece, ':');)
            paths.push_back(piece);
    }
    return paths;
}
} // namespace

TEST(CondorProgramFolder, EveryProgramAndLibraryFindsItsLibrariesRelativeToItself)
{
    // Names of the ELF files that passed the filter, so that the end of the test can prove the
    // loop looked at the important ones.
    std::vector<std::string> checked;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(ORVANE_PROGRAM_DIR)))
    {
        // The program's own files, as installed or packed: the executable, the libraries and
        // the imaging toolkit (the tests and benchmarks built there are none of them).
        const std::string relative =
            std::filesystem::relative(entry.path(), ORVANE_PROGRAM_DIR).string();
        // is_regular_file follows symbolic links, so links need the separate check; otherwise a
        // library would be examined again under its other names.
        if (!entry.is_regular_file() || entry.is_symlink() ||
            !(relative == "Orvane" || entry.path().extension() == ".so" ||
              relative.rfind("imagine/", 0) == 0))
            continue;
        bool isElf = false;
        const std::string path = entry.path().string();
        const std::vector<std::string> paths = runPaths(path, isElf);
        // The toolkit folder also holds files that are not programs, such as tables; these have no
        // run paths.
        if (!isElf)
            continue;
        checked.push_back(entry.path().filename().string());
        // The dynamic linker replaces $ORIGIN by the folder of the file itself. An absolute path
        // would work on the build machine but not in a node's folder. A file without run paths
        // passes here.
        for (const std::string& runPath : paths)
            EXPECT_EQ(runPath.rfind("$ORIGIN", 0), 0u) << path << ": " << runPath;
        // The program's own libraries are found beside the file that needs them.
        if (entry.path().filename() == "Orvane" || entry.path().filename() == "libimgjobs.so")
        {
            EXPECT_FALSE(paths.empty()) << path;
        }
    }
    // Guards against a test that passes because files were missing or filtered out.
    for (const char* name : {"Orvane", "libimgjobs.so", "libdlgparts.so", "libscripthost.so",
                             "libeml.so", "resampleprocess", "modeler"})
        EXPECT_NE(std::find(checked.begin(), checked.end(), name), checked.end()) << name;
}
