#include "CondorProjectFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace TESTING;
using ORVANE::ProjectSettings;

namespace
{
// The documents written beside the images of a folder, by name.
std::map<std::string, std::string> documents(const std::string& folderPath)
{
    std::map<std::string, std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(folderPath))
        if (entry.path().extension() == ".xml")
            result[entry.path().filename().string()] = readText(entry.path().string());
    return result;
}

void removeDocuments(const std::string& folderPath)
{
    for (const auto& entry : std::filesystem::directory_iterator(folderPath))
        if (entry.path().extension() == ".xml")
            std::filesystem::remove(entry.path());
}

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

class CondorRetry : public CondorProject
{
};
} // namespace

TEST_F(CondorRun, ADistributedRunWritesWhatALocalRunWrites)
{
    useSampleElements();
    setGlobal(ProjectSettings::LANGUAGE, "Deutsch");
    setGlobal(ProjectSettings::PROTOCOL_MODE, "2");
    const std::string csv = writeRecords(10, "images", true);

    setGlobal(ProjectSettings::USE_CONDOR, "false");
    ASSERT_TRUE(import({csv}));
    ASSERT_TRUE(exportAsTheWindowDoes());
    const std::map<std::string, std::string> local = documents(folder.native("images"));
    ASSERT_EQ(local.size(), 10u);
    removeDocuments(folder.native("images"));

    setGlobal(ProjectSettings::USE_CONDOR, "true");
    ASSERT_TRUE(import({csv}));
    protocol->lines.clear();
    progress.statuses.clear();
    ASSERT_TRUE(exportAsTheWindowDoes()) << ::testing::PrintToString(protocol->texts());
    ASSERT_EQ(workingFolder.rfind(user + "/Orvane/Orvane_Condor_", 0), 0u) << workingFolder;
    for (const char* line :
         {"Anzahl der Blöcke: '4'", "Blockgröße: '3'", "Condorinitialsierung abgeschlossen.",
          "Condor-Verarbeitung gestartet"})
        EXPECT_TRUE(protocol->contains(line)) << line;
    EXPECT_TRUE(containsText(protocol->texts(), "4 job(s) submitted to cluster 812."));
    EXPECT_EQ(progress.statuses,
              (std::vector<std::string>{"Erstelle Pakete für Condor-Verarbeitung ...",
                                        "Kopiere benötigte Dateien ...",
                                        "Starte Condor-Verarbeitung ..."}));
    EXPECT_EQ(callsOf("condor_submit"),
              std::vector<std::vector<std::string>>{{workingFolder + "/condorDef.txt"}});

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
        EXPECT_FALSE(std::filesystem::exists(blockFolder + "failedList_" + b + ".txt"));
        EXPECT_NE(readText(blockFolder + "consoleOutput_" + b + ".txt").find("Program finished."),
                  std::string::npos);
        // A node without the imaging installation says so; nothing else may go to standard
        // error.
        for (const std::string& line : lines(readText(blockFolder + "errors_" + b + ".txt")))
            EXPECT_TRUE(line.rfind("QStandardPaths: XDG_RUNTIME_DIR not set", 0) == 0 ||
                        line == "unable to set environment variable IMAGINE_HOME" ||
                        line.rfind("use environment variables KV_IMAGINE_HOME_REG_LOCATION", 0) == 0)
                << line;
        EXPECT_NE(readText(blockFolder + "protocol_" + b + ".txt")
                      .find("Datenquelle inputData_" + b + ".txt geöffnet."),
                  std::string::npos)
            << readText(blockFolder + "protocol_" + b + ".txt");
    }

    const std::vector<std::string> info = lines(readText(workingFolder + "/condorInfo.txt"));
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], "NBLOCKS=4");
    EXPECT_EQ(info[1], "UNIQUE_ID=812");
    EXPECT_TRUE(std::regex_match(
        info[2], std::regex("CREATIONDATE=\\d\\d\\.\\d\\d\\.\\d{4} - \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_EQ(info[3], "BLOCKDIRS=" + workingFolder + "/Block_0;" + workingFolder + "/Block_1;" +
                           workingFolder + "/Block_2;" + workingFolder + "/Block_3");

    // The pool splits the quoted exporter key at its blanks; the node joins it again.
    const auto jobs = callsOf("job");
    ASSERT_EQ(jobs.size(), 4u);
    const std::vector<std::string> pieces = {"--exporter=\"ERDAS", "Apollo", "Image", "Manager\""};
    EXPECT_NE(std::search(jobs[0].begin(), jobs[0].end(), pieces.begin(), pieces.end()),
              jobs[0].end())
        << ::testing::PrintToString(jobs[0]);
}

TEST_F(CondorRetry, AFailedBlockRunsAgainOnceItsCauseIsGone)
{
    useSampleElements();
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
    for (const char* line : {"Error while exporting dataset: 1", "Error while exporting dataset: 2",
                             "Error while exporting dataset: 3"})
        EXPECT_NE(nodeProtocol.find(line), std::string::npos) << nodeProtocol;
    EXPECT_EQ(documents(folder.native("images")).size(), 7u);

    for (int i = 3; i < 6; ++i)
    {
        std::filesystem::create_directories(folder.native("missing"));
        writeGeoTiff(folder.native("missing/bild_" + std::to_string(i) + ".tif"));
    }
    const std::string info = readText(workingFolder + "/condorInfo.txt");
    CondorCluster cluster(project->getCondorBinDirectory());
    cluster.setWorkingFolder(wide(workingFolder));
    ASSERT_TRUE(cluster.readInfo());
    ASSERT_TRUE(cluster.resubmitJob(L"1")) << narrow(cluster.getErrorMessage());
    EXPECT_NE(narrow(cluster.getOutput()).find("1 job(s) submitted to cluster 813."),
              std::string::npos);
    EXPECT_EQ(callsOf("condor_submit").back(),
              std::vector<std::string>{workingFolder + "/condorDef_Job1.txt"});
    EXPECT_FALSE(std::filesystem::exists(workingFolder + "/condorDef_Job1.txt"));
    ASSERT_TRUE(waitForEmptyQueue());

    const std::string history = readText(folder.native("spool/history"));
    EXPECT_TRUE(std::regex_search(
        history,
        std::regex(
            R"("ClusterId": 813, "ProcId": 0, [^\n]*"ad": \{"UniqueProcessID": 812, "UniqueJobID": 1\})")))
        << history;
    EXPECT_EQ(documents(folder.native("missing")).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(block + "failedList_1.txt"));
    EXPECT_TRUE(std::filesystem::exists(block + "protocol_1.txt"));
    EXPECT_EQ(readText(workingFolder + "/condorInfo.txt"), info);
}
