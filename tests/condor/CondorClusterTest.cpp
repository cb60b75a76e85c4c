#include "condor/CondorCluster.h"

#include "CondorTestSupport.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

using TESTING::CondorPool;
using TESTING::readText;
using UTILITIES::String;

namespace
{
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }
std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

class CondorClusterTest : public CondorPool
{
protected:
    // A submitted working folder below base: private, with its blocks and information file.
    std::string makeSubmission(const std::string& base, const std::string& name, int blocks)
    {
        // The prefix is the one that the listing looks for, and the rest becomes the label: the
        // name "5" gives Orvane_Condor_5, listed as "5" with its date.
        const std::string root = base + "/Orvane_Condor_" + name;
        std::filesystem::create_directories(root);
        // The mode of a new folder depends on the umask. It is set explicitly because a folder
        // that the group can read is not accepted as a submission.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        CondorCluster submission(L"");
        // The folder has to be set before the blocks are made, and the blocks before writeInfo,
        // which fails while there are none.
        submission.setWorkingFolder(wide(root));
        submission.createBlockDirectories(static_cast<std::size_t>(blocks));
        // An ASSERT would not compile here, since it returns without a value and this function
        // returns a string. After a failure the test therefore goes on with an incomplete folder.
        EXPECT_TRUE(submission.writeInfo(812));
        return root;
    }

    // The base class is complete before this member is initialised, so standIn() can already be
    // called. The path is passed with its trailing slash.
    CondorCluster cluster{wide(standIn() + "/bin/")};
    // The code under test runs in this same process, so this id is the one that appears in the
    // names of the folders it makes.
    const std::string pid = std::to_string(::getpid());
};

// The queries of the monitor, as it passes them.
const std::string JOB_QUERY =
    "-format \"%d,\" UniqueJobID -format \"%d.\" ClusterId -format \"%d,\" ProcId "
    "-format \"%d,\" (ServerTime-EnteredCurrentStatus)/3600 "
    "-format \"%d,\" (ServerTime-EnteredCurrentStatus)/60 "
    "-format \"%d,\" (ServerTime-EnteredCurrentStatus) -format \"%d,\" JobStatus "
    "-format \"%s\" RemoteHost -format \";\" JobStatus -constraint UniqueProcessID==812";
// The last format has no conversion and prints just a semicolon, which ends the record of a slot.
// The answer therefore also ends with a semicolon, and splitting it leaves an empty last entry.
const std::string SLOT_QUERY =
    "-format \"%s,\" Name -format \"%s,\" Activity -format \"%d,\" Disk/1024 "
    "-format \"%d,\" Memory -format \"%s,\" Arch -format \"%s\" OpSys -format \";\" Name";
} // namespace

// Each call of workingFolder makes a further folder and switches the cluster to it, so the paths
// of the description and information files must move along with it.
TEST_F(CondorClusterTest, WorkingFoldersAreNewPrivateAndNumberedPerProcess)
{
    // Takes one of the numbers in advance, as if an earlier process with the same id had left its
    // folder behind.
    std::filesystem::create_directories(baseFolder() + "/Orvane_Condor_" + pid + "_2");
    // The first call gets the bare name and the second gets _1. The third finds _2 taken and must
    // go on to _3 instead of reusing the folder that is there.
    const std::vector<std::string> expected = {"", "_1", "_3"};
    for (const std::string& suffix : expected)
    {
        const std::string path = narrow(cluster.workingFolder());
        EXPECT_EQ(path, baseFolder() + "/Orvane_Condor_" + pid + suffix);
        EXPECT_EQ(TESTING::modeOf(path), 0700u);
        EXPECT_EQ(narrow(cluster.getSubmitDescriptionFile().getFullPath()),
                  path + "/condorDef.txt");
        EXPECT_EQ(narrow(cluster.getInfoFile().getFullPath()), path + "/condorInfo.txt");
    }
}

TEST_F(CondorClusterTest, AMissingPerUserFolderIsCreatedPrivateBeforeAnySharedOne)
{
    // Neither "fresh" nor "account" exists yet, so baseFolder has to create the whole chain down
    // to its own folder.
    TESTING::ScopedEnvironment freshUser("APPDATA", folder.native("fresh/account"));
    TESTING::ScopedEnvironment temporary("TMPDIR", folder.native("tmp"));
    // The temporary folder exists and could be used, so the result shows that the per-user folder
    // is preferred and not merely the only one left.
    std::filesystem::create_directories(folder.native("tmp"));
    EXPECT_EQ(narrow(CondorCluster::baseFolder()), folder.native("fresh/account/Orvane"));
    EXPECT_EQ(TESTING::modeOf(folder.native("fresh/account/Orvane")), 0700u);
    EXPECT_EQ(narrow(cluster.workingFolder()),
              folder.native("fresh/account/Orvane/Orvane_Condor_" + pid));
}

TEST_F(CondorClusterTest, WithoutPerUserFolderTheTemporaryFolderIsTheBase)
{
    // A per-user folder that cannot be made: its place is taken by a file.
    folder.write("blocked", "x");
    // No folder can be created below a regular file, whoever runs the test. Taking away write
    // permission would not stop root.
    TESTING::ScopedEnvironment noUser("APPDATA", folder.native("blocked"));
    TESTING::ScopedEnvironment temporary("TMPDIR", folder.native("tmp"));
    std::filesystem::create_directories(folder.native("tmp"));
    // In the temporary folder no Orvane level is added: the working folders lie directly in tmp.
    EXPECT_EQ(narrow(CondorCluster::baseFolder()), folder.native("tmp"));
    EXPECT_EQ(narrow(cluster.workingFolder()), folder.native("tmp/Orvane_Condor_" + pid));
}

TEST_F(CondorClusterTest, BlockFilesAreNumberedInTheirBlockFolder)
{
    // Without a working folder the call must make no blocks and leave the list empty, rather than
    // create folders relative to the current directory.
    cluster.createBlockDirectories(3);
    EXPECT_TRUE(cluster.getBlockDirectories().empty()) << "no working folder yet";

    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(3);
    // Only blocks 0 to 2 exist at this point. For a number beyond them the getter returns a bare
    // name with neither folder nor number, so a caller cannot take it for the file of a real
    // block.
    EXPECT_EQ(narrow(cluster.getProtocolFile(5).getFullPath()), "protocol_.txt");
    // The second call raises the count from 3 to 11 in the same folder, and the blocks that
    // already exist are no obstacle. The highest one is then Block_10.
    cluster.createBlockDirectories(11);
    EXPECT_EQ(TESTING::modeOf(root + "/Block_10"), 0700u);
    struct Case
    {
        UTILITIES::FileName file;
        std::string path;
    };
    // With 11 blocks, 10 is the last valid number and also tests two digits, while 11 is the first
    // one outside and yields the bare errors_.txt. The log belongs to the whole submission and
    // lies beside the blocks.
    const Case cases[] = {
        {cluster.getProtocolFile(5), root + "/Block_5/protocol_5.txt"},
        {cluster.getInputDataFile(10), root + "/Block_10/inputData_10.txt"},
        {cluster.getSettingsFile(0), root + "/Block_0/settings_0.ini"},
        {cluster.getFailedListFile(2), root + "/Block_2/failedList_2.txt"},
        {cluster.getConsoleOutputFile(3), root + "/Block_3/consoleOutput_3.txt"},
        {cluster.getErrorsFile(4), root + "/Block_4/errors_4.txt"},
        {cluster.getLogFile(), root + "/log.txt"},
        {cluster.getErrorsFile(11), "errors_.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(c.file.getFullPath()), c.path);

    // The block list belongs to the working folder. Setting the same path again must not lose it,
    // but a different path has to empty it, or the getters would go on naming files in the former
    // folder.
    cluster.setWorkingFolder(wide(root));
    EXPECT_EQ(cluster.getBlockDirectories().size(), 11u) << "the same folder keeps its blocks";
    cluster.setWorkingFolder(wide(root + "_other"));
    EXPECT_TRUE(cluster.getBlockDirectories().empty());
}

TEST_F(CondorClusterTest, OutputsOfABlockAreClearedAndAnEmptyConsoleOutputIsAbsent)
{
    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(2);
    // folder.write takes paths relative to the test folder, so the substr calls cut off that
    // folder and the slash after it. What remains begins with user/Orvane/.
    for (const char* name : {"consoleOutput_1.txt", "errors_1.txt", "protocol_1.txt",
                             "failedList_1.txt", "inputData_1.txt"})
        folder.write(root.substr(folder.native().size() + 1) + "/Block_1/" + name, "x");
    // The file exists but holds nothing, which separates a test for content from a mere test for
    // existence.
    folder.write(root.substr(folder.native().size() + 1) + "/Block_0/consoleOutput_0.txt", "");
    EXPECT_TRUE(cluster.hasConsoleOutput(1));
    EXPECT_FALSE(cluster.hasConsoleOutput(0));
    EXPECT_TRUE(cluster.hasProtocolFile(1));
    EXPECT_TRUE(cluster.hasFailedListFile(1));

    // Clearing prepares a block for another run: what the job wrote has to go, or old results
    // could be taken for new ones, while the input data must stay because the job reads it again.
    cluster.clearBlockOutputs(1);
    EXPECT_FALSE(cluster.hasConsoleOutput(1));
    EXPECT_FALSE(cluster.hasProtocolFile(1));
    EXPECT_FALSE(cluster.hasFailedListFile(1));
    EXPECT_FALSE(std::filesystem::exists(root + "/Block_1/errors_1.txt"));
    EXPECT_TRUE(std::filesystem::exists(root + "/Block_1/inputData_1.txt"));
}

TEST_F(CondorClusterTest, SubmitDescriptionIsWrittenAsTheNodesNeedIt)
{
    CondorCluster unset(L"");
    // Without a working folder there is no place for the description, so the call is refused with
    // its own message. That text is compared in full and has to be changed here together with the
    // class.
    EXPECT_FALSE(unset.writeSubmitDescription(L"/opt/Orvane", L"CSV", L"X", {}));
    EXPECT_EQ(narrow(unset.getErrorMessage()), "Condor ist nicht initalisiert.");

    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(3);
    // The additional files are given by full path, but the description lists them by name only:
    // /x/a.so becomes a.so. The spaces in the program path and in the exporter name check that
    // neither is cut at a space.
    ASSERT_TRUE(cluster.writeSubmitDescription(
        L"/opt/orvane bin/Orvane", L"CSV", L"ERDAS Apollo Image Manager",
        {UTILITIES::FileName(L"/x/a.so"), UTILITIES::FileName(L"/y/b.xml")}));
    // Condor replaces $(Process) by 0, 1 and 2 for "Queue 3", which matches Block_0 to Block_2, so
    // the count must equal the number of blocks. +UniqueProcessID stores the cluster number that
    // the queries later use as their constraint. The value of Arguments stands in double quotes,
    // and a double quote inside it is therefore written twice.
    const std::string expected =
        "Executable = /opt/orvane bin/Orvane\n"
        "Universe = vanilla\n"
        "should_transfer_files = YES\n"
        "WhenToTransferOutput = ON_EXIT\n"
        "Output = Block_$(Process)/consoleOutput_$(Process).txt\n"
        "Error  = Block_$(Process)/errors_$(Process).txt\n"
        "Log  = log.txt\n"
        "run_as_owner  = true\n"
        "Requirements = (Arch == \"X86_64\" && OpSys == \"LINUX\")\n"
        "+UniqueProcessID  = $(Cluster)\n"
        "+UniqueJobID = $(Process)\n"
        "\n"
        "\n"
        "Initialdir = " +
        root +
        "\n"
        "transfer_input_files = Block_$(Process)/inputData_$(Process).txt, "
        "Block_$(Process)/settings_$(Process).ini, a.so, b.xml\n"
        "transfer_output_remaps = \"protocol_$(Process).txt=Block_$(Process)/"
        "protocol_$(Process).txt; failedList_$(Process).txt=Block_$(Process)/"
        "failedList_$(Process).txt \"\n"
        "Arguments = \" --sourceFile=\"\"inputData_$(Process).txt\"\" --importer=\"\"CSV\"\" "
        "--exporter=\"\"ERDAS Apollo Image Manager\"\" "
        "--settingsFile=\"\"settings_$(Process).ini\"\" "
        "--programSettings -useCondor=true -isCondorClient=true \"\n"
        "Queue 3\n"
        "\n";
    EXPECT_EQ(readText(root + "/condorDef.txt"), expected);
    EXPECT_EQ(TESTING::modeOf(root + "/condorDef.txt"), 0600u);

    // The description is written anew over the first one. The line break in the text searched for
    // proves that no comma is left behind when there are no additional files.
    ASSERT_TRUE(cluster.writeSubmitDescription(L"/opt/Orvane", L"CSV", L"X", {}));
    EXPECT_NE(readText(root + "/condorDef.txt")
                  .find("transfer_input_files = Block_$(Process)/inputData_$(Process).txt, "
                        "Block_$(Process)/settings_$(Process).ini\n"),
              std::string::npos);
    // A comma would split the list of input files.
    EXPECT_FALSE(cluster.writeSubmitDescription(L"/opt/Orvane", L"CSV", L"X",
                                                {UTILITIES::FileName(L"/x/a,b.xml")}));

    // The exporter's run-time parameters follow the exporter, grouped by single quotes.
    ASSERT_TRUE(cluster.writeSubmitDescription(
        L"/opt/Orvane", L"CSV", L"Zentrio", {},
        {{L"sourceFile", L"/out/Jörg's images/"}, {L"sourceFile", L"/second"}}));
    // Inside single quotes a single quote is written twice, so Jörg's becomes Jörg''s and the
    // space after it does not split the argument. The same key may occur twice, and both values
    // are kept in their order.
    EXPECT_NE(readText(root + "/condorDef.txt")
                  .find("--exporter=\"\"Zentrio\"\" '-sourceFile=/out/Jörg''s images/' "
                        "'-sourceFile=/second' --settingsFile="),
              std::string::npos)
        << readText(root + "/condorDef.txt");
    // These values would break the written form '-key=value'. A double quote would end the
    // Arguments value early, a line break would end the statement, and an equals sign in the key
    // would move the border between key and value.
    for (const CondorCluster::RunArguments& refused :
         {CondorCluster::RunArguments{{L"sourceFile", L"/a\"b"}},
          CondorCluster::RunArguments{{L"sourceFile", L"/a\nb"}},
          CondorCluster::RunArguments{{L"source=File", L"/a"}}})
        EXPECT_FALSE(
            cluster.writeSubmitDescription(L"/opt/Orvane", L"CSV", L"Zentrio", {}, refused));
}

TEST_F(CondorClusterTest, InformationFileRoundTrip)
{
    const std::string root = narrow(cluster.workingFolder());
    // Even the refused call has opened the file, so an empty condorInfo.txt remains. The "empty"
    // case below checks that such a file is not read as a submission.
    EXPECT_FALSE(cluster.writeInfo(812)) << "no blocks";
    EXPECT_EQ(narrow(cluster.getErrorMessage()),
              "Fehler beim Schreiben der Condorinformationen in Datei: " + root +
                  "/condorInfo.txt");
    EXPECT_TRUE(std::filesystem::exists(root + "/condorInfo.txt"));
    EXPECT_EQ(readText(root + "/condorInfo.txt"), "");

    cluster.createBlockDirectories(2);
    ASSERT_TRUE(cluster.writeInfo(812));
    // The date comes from the clock, so only its form can be checked. The other values are fixed,
    // and the block folders are written with full paths separated by semicolons.
    const std::regex form("NBLOCKS=2\nUNIQUE_ID=812\nCREATIONDATE=\\d\\d\\.\\d\\d\\.\\d{4} - "
                          "\\d\\d:\\d\\d:\\d\\d\nBLOCKDIRS=" +
                          root + "/Block_0;" + root + "/Block_1\n");
    EXPECT_TRUE(std::regex_match(readText(root + "/condorInfo.txt"), form))
        << readText(root + "/condorInfo.txt");

    // A second object knows nothing of what was written, so the values it returns can only come
    // from the file.
    CondorCluster reader(L"");
    reader.setWorkingFolder(wide(root));
    ASSERT_TRUE(reader.readInfo());
    EXPECT_EQ(narrow(reader.getUniqueId()), "812");
    EXPECT_EQ(reader.getCreationDate(), cluster.getCreationDate());
    EXPECT_EQ(reader.getBlockDirectories(), cluster.getBlockDirectories());

    // Files that a killed packing or submission leaves, and block folders that lie elsewhere,
    // are refused and change nothing.
    const std::string relative = root.substr(folder.native().size() + 1) + "/condorInfo.txt";
    const std::string blocks = "BLOCKDIRS=" + root + "/Block_0;" + root + "/Block_1\n";
    // Each text departs from a valid file in one respect. The three-block case names only two
    // folders, and "elsewhere" uses a proper block name under the wrong parent. In the climbing
    // case the path begins inside the working folder, but Block_1/../../x ends beside it, so
    // comparing the beginning of the path is not enough.
    const struct
    {
        const char* name;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"no unique id", "NBLOCKS=2\nCREATIONDATE=a\n" + blocks},
        {"second = drops the date", "NBLOCKS=2\nUNIQUE_ID=9\nCREATIONDATE=a=b\n" + blocks},
        {"cut in the block list",
         "NBLOCKS=2\nUNIQUE_ID=9\nCREATIONDATE=a\nBLOCKDIRS=" + root + "/Block_0;" + root + "/Blo"},
        {"fewer blocks than counted", "NBLOCKS=3\nUNIQUE_ID=9\nCREATIONDATE=a\n" + blocks},
        {"block folder elsewhere", "NBLOCKS=2\nUNIQUE_ID=9\nCREATIONDATE=a\nBLOCKDIRS=" + root +
                                       "/Block_0;" + folder.native("user") + "/Block_1\n"},
        {"block folder climbing out", "NBLOCKS=2\nUNIQUE_ID=9\nCREATIONDATE=a\nBLOCKDIRS=" + root +
                                          "/Block_0;" + root + "/Block_1/../../x\n"},
    };
    // Where these texts name an id it is 9. That the reader still reports 812 and the old blocks
    // shows that a file is taken over only after it has been checked completely, never value by
    // value.
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        folder.write(relative, c.text);
        EXPECT_FALSE(reader.readInfo());
        EXPECT_NE(narrow(reader.getErrorMessage()).find(root + "/condorInfo.txt"),
                  std::string::npos);
        EXPECT_EQ(narrow(reader.getUniqueId()), "812");
        EXPECT_EQ(reader.getBlockDirectories(), cluster.getBlockDirectories());
    }

    std::filesystem::remove(root + "/condorInfo.txt");
    EXPECT_FALSE(reader.readInfo());
    EXPECT_EQ(narrow(reader.getUniqueId()), "812") << "a missing file changes nothing";
}

// The monitor reads the file on every refresh; only what the file says counts, whatever was read
// or written before.
TEST_F(CondorClusterTest, TheInformationFileIsReadForWhatItSaysNow)
{
    const std::string root = narrow(cluster.workingFolder());
    const std::string relative = root.substr(folder.native().size() + 1) + "/condorInfo.txt";
    cluster.createBlockDirectories(2);
    ASSERT_TRUE(cluster.writeInfo(812));
    const std::string first = readText(root + "/condorInfo.txt");
    ASSERT_TRUE(cluster.readInfo());

    std::string renumbered = first;
    // The text "UNIQUE_ID=812" is 13 characters long and so is its replacement. The size of the
    // file stays the same, so a comparison of sizes would miss the change.
    renumbered.replace(renumbered.find("UNIQUE_ID=812"), 13, "UNIQUE_ID=813");
    folder.write(relative, renumbered);
    ASSERT_TRUE(cluster.readInfo());
    EXPECT_EQ(narrow(cluster.getUniqueId()), "813") << "a change of the same size";

    folder.write(relative, first);
    ASSERT_TRUE(cluster.readInfo());
    // writeInfo sets the id in memory to 814, and then the file gets back the very bytes that were
    // read last. If equal bytes alone let readInfo skip its work, the id would remain 814.
    ASSERT_TRUE(cluster.writeInfo(814));
    folder.write(relative, first);
    ASSERT_TRUE(cluster.readInfo());
    EXPECT_EQ(narrow(cluster.getUniqueId()), "812") << "the bytes read before, written over since";

    // Memory now holds three blocks while the file still names two. Reading has to return to two,
    // although the file has not changed since it was last read.
    cluster.createBlockDirectories(3);
    ASSERT_TRUE(cluster.readInfo());
    EXPECT_EQ(cluster.getBlockDirectories().size(), 2u) << "blocks made since";
    // Choosing another folder empties the block list. After the return the unchanged file must be
    // evaluated again, or the list would stay empty.
    cluster.setWorkingFolder(wide(root + "_other"));
    cluster.setWorkingFolder(wide(root));
    ASSERT_TRUE(cluster.readInfo());
    EXPECT_EQ(cluster.getBlockDirectories().size(), 2u) << "another folder chosen meanwhile";
}

TEST_F(CondorClusterTest, BlockFoldersAreFoundInOneReadingOfTheWorkingFolder)
{
    const std::string root = narrow(cluster.workingFolder());
    std::vector<bool> present;
    cluster.createBlockDirectories(12);
    // One gap in the middle and one at the end. The result must still have twelve entries, because
    // its length follows the known blocks and not the highest folder found.
    std::filesystem::remove_all(root + "/Block_2");
    std::filesystem::remove_all(root + "/Block_11");
    // Names that only look like those of blocks stand for none.
    for (const char* name : {"Block_02", "Block_x", "Block_", "Block_2x", "Block_1 ",
                             "Block_99999999999999999999", "block_11"})
        std::filesystem::create_directories(root + "/" + name);
    ASSERT_TRUE(cluster.listBlockFolders(present));
    std::vector<bool> expected(12, true);
    expected[2] = false;
    expected[11] = false;
    EXPECT_EQ(present, expected);

    // A block folder named with a trailing separator is looked at where it is named.
    ASSERT_TRUE(cluster.writeInfo(812));
    std::string text = readText(root + "/condorInfo.txt");
    text.replace(text.find("/Block_2;"), 9, "/Block_2/;");
    folder.write(root.substr(folder.native().size() + 1) + "/condorInfo.txt", text);
    ASSERT_TRUE(cluster.readInfo());
    ASSERT_TRUE(cluster.listBlockFolders(present));
    expected[2] = true;
    EXPECT_EQ(present, expected);

    // Block paths with a backslash are named otherwise than the folder is listed.
    CondorCluster slanted(L"");
    // On Linux a backslash is an ordinary character in a file name, so this is a folder beside the
    // first one and not one inside it. The folder and its block exist, yet the call must report
    // failure instead of a list that may be wrong.
    slanted.setWorkingFolder(wide(root + "\\x"));
    std::filesystem::create_directories(root + "\\x");
    slanted.createBlockDirectories(1);
    EXPECT_FALSE(slanted.listBlockFolders(present));
    CondorCluster missing(L"");
    // A working folder that does not exist also gives false, so a caller can tell "could not be
    // listed" from "no block is there".
    missing.setWorkingFolder(wide(root + "_gone"));
    EXPECT_FALSE(missing.listBlockFolders(present));
}

TEST(CondorClusterParse, ClusterIdComesFromTheSubmitAnswer)
{
    // The number has to follow the word "cluster" directly and may end with a full stop or with
    // the text. In the other cases the result is 0, which stands for "no cluster number found".
    const std::pair<const char*, unsigned long> cases[] = {
        {"Submitting job(s)...\n3 job(s) submitted to cluster 812.\n", 812},
        {"1 job(s) submitted to cluster 7", 7},
        {"no number here", 0},
        {"submitted to cluster ", 0},
        {"cluster x12.", 0},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(CondorCluster::parseClusterId(wide(text)), expected);
    }
}

TEST_F(CondorClusterTest, ToolCallsPassTheirArgumentsAsThePoolExpects)
{
    // The folder is needed here but not its path. writeInfo then gives the cluster the id 812,
    // from which removeCluster builds its constraint.
    cluster.workingFolder();
    cluster.createBlockDirectories(1);
    ASSERT_TRUE(cluster.writeInfo(812));
    EXPECT_TRUE(cluster.queryJobs(wide(JOB_QUERY)).empty()) << "an empty queue";
    EXPECT_TRUE(cluster.getErrorMessage().empty());
    // Four slots give five entries, because the answer ends with a semicolon. Code that walks
    // through this list has to expect the empty one at the end.
    EXPECT_EQ(cluster.queryStatus(wide(SLOT_QUERY)),
              (UTILITIES::StringList{L"slot1@node1.pool,Idle,10240,2048,X86_64,LINUX",
                                     L"slot2@node1.pool,Idle,10240,2048,X86_64,LINUX",
                                     L"slot3@node1.pool,Idle,10240,2048,X86_64,LINUX",
                                     L"slot4@node1.pool,Idle,10240,2048,X86_64,LINUX", L""}));
    // The first argument set to true becomes -forcex in the recorded call. The queue is empty, so
    // this call and removeCluster both fail, yet both must have reached the tool.
    EXPECT_FALSE(cluster.removeJobs(true, L"812.3")) << "no such job";
    EXPECT_FALSE(cluster.getErrorMessage().empty());
    EXPECT_FALSE(cluster.removeCluster());

    // The query is one string, but the tool must receive separate arguments. The quotes only group
    // and are gone here: "%d," arrives as %d, and the expressions in parentheses arrive unchanged.
    const std::vector<std::string> jobQuery = {"-format",
                                               "%d,",
                                               "UniqueJobID",
                                               "-format",
                                               "%d.",
                                               "ClusterId",
                                               "-format",
                                               "%d,",
                                               "ProcId",
                                               "-format",
                                               "%d,",
                                               "(ServerTime-EnteredCurrentStatus)/3600",
                                               "-format",
                                               "%d,",
                                               "(ServerTime-EnteredCurrentStatus)/60",
                                               "-format",
                                               "%d,",
                                               "(ServerTime-EnteredCurrentStatus)",
                                               "-format",
                                               "%d,",
                                               "JobStatus",
                                               "-format",
                                               "%s",
                                               "RemoteHost",
                                               "-format",
                                               ";",
                                               "JobStatus",
                                               "-constraint",
                                               "UniqueProcessID==812"};
    const std::vector<std::string> slotQuery = {
        "-format", "%s,",       "Name",    "-format", "%s,",     "Activity", "-format",
        "%d,",     "Disk/1024", "-format", "%d,",     "Memory",  "-format",  "%s,",
        "Arch",    "-format",   "%s",      "OpSys",   "-format", ";",        "Name"};
    EXPECT_EQ(callsOf("condor_q"), std::vector<std::vector<std::string>>{jobQuery});
    EXPECT_EQ(callsOf("condor_status"), std::vector<std::vector<std::string>>{slotQuery});
    // The calls are compared in order and as a complete list, so an additional or repeated call of
    // a tool would fail the test as well.
    EXPECT_EQ(callsOf("condor_rm"),
              (std::vector<std::vector<std::string>>{{"-forcex", "812.3"},
                                                     {"-constraint", "UniqueProcessID==812"}}));
}

TEST_F(CondorClusterTest, AFailedQueryIsToldFromAnEmptyQueue)
{
    EXPECT_TRUE(cluster.queryJobs(L"-constraint UniqueProcessID==1").empty());
    EXPECT_TRUE(cluster.getErrorMessage().empty()) << "an empty queue is no failure";
    writeConfig("QUERY_FAIL = -- Failed to fetch ads from: schedd\n");
    EXPECT_TRUE(cluster.queryJobs(L"-constraint UniqueProcessID==1").empty());
    EXPECT_NE(narrow(cluster.getErrorMessage()).find("Failed to fetch ads"), std::string::npos);
    EXPECT_TRUE(cluster.queryStatus(wide(SLOT_QUERY)).empty());
}

TEST_F(CondorClusterTest, ToolsAreFoundAlongThePathWithoutHomeFolder)
{
    TESTING::ScopedEnvironment path("PATH", standIn() + "/bin:/usr/bin:/bin");
    CondorCluster onPath(L"");
    EXPECT_EQ(onPath.queryStatus(wide(SLOT_QUERY)).size(), 5u);
}

TEST_F(CondorClusterTest, AWarningAtSubmitFailsTheCallButTheInformationIsWritten)
{
    writeConfig("SUBMIT_WARNING = WARNING: the Log file is on NFS\n");
    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(1);
    folder.write("job.sh", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(folder.native("job.sh"), std::filesystem::perms::owner_all);
    ASSERT_TRUE(cluster.writeSubmitDescription(wide(folder.native("job.sh")), L"CSV", L"X", {}));
    // The description names these two files as input of process 0, so they must be there before
    // the submission.
    folder.write(root.substr(folder.native().size() + 1) + "/Block_0/inputData_0.txt", "a\n");
    folder.write(root.substr(folder.native().size() + 1) + "/Block_0/settings_0.ini", "s\n");

    // The job is queued all the same: false here means that the tool wrote a warning, which ends
    // up in the error message while the output stays empty.
    EXPECT_FALSE(cluster.submit());
    EXPECT_TRUE(cluster.getOutput().empty());
    EXPECT_NE(narrow(cluster.getErrorMessage()).find("WARNING: the Log file is on NFS"),
              std::string::npos);
    // The information file must exist despite the failed call. Without it the folder would not be
    // listed, and the job already in the queue could no longer be followed or removed.
    EXPECT_NE(readText(root + "/condorInfo.txt").find("UNIQUE_ID=812\n"), std::string::npos);
    EXPECT_EQ(callsOf("condor_submit"),
              std::vector<std::vector<std::string>>{{root + "/condorDef.txt"}});
    // The submission did go through, so the test lets the job leave the queue before it ends.
    EXPECT_TRUE(waitForEmptyQueue());
}

TEST_F(CondorClusterTest, SubmissionsAreListedOldestFirstWithTheirLabels)
{
    makeSubmission(baseFolder(), "5", 2);
    makeSubmission(baseFolder(), "5_1", 1);
    // Neither folder may be listed: one has the prefix with nothing after it, the other lacks the
    // prefix.
    std::filesystem::create_directories(baseFolder() + "/Orvane_Condor_");
    std::filesystem::create_directories(baseFolder() + "/Other");
    std::vector<CondorCluster::Submission> list;
    CondorCluster::listSubmissions(list);
    ASSERT_EQ(list.size(), 2u);
    const std::regex label("5(_1)? \\(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\)");
    EXPECT_TRUE(std::regex_match(narrow(list[0].first), label)) << narrow(list[0].first);
    EXPECT_EQ(narrow(list[0].second), baseFolder() + "/Orvane_Condor_5");
    // The pattern allows both names, so the first four characters, including the space, decide
    // that the second entry is 5_1 and not 5 again.
    EXPECT_EQ(narrow(list[1].first).substr(0, 4), "5_1 ");
    EXPECT_EQ(narrow(list[1].second), baseFolder() + "/Orvane_Condor_5_1");
}

TEST_F(CondorClusterTest, HalfPackedAndStrangersFoldersAreNoSubmissions)
{
    const std::string own = makeSubmission(baseFolder(), "7", 2);
    // A packing killed before its submission: no information file.
    const std::string halfPacked = baseFolder() + "/Orvane_Condor_8";
    std::filesystem::create_directories(halfPacked + "/Block_0");
    // The mode is correct on purpose, so that the lack of an information file is the only reason
    // for leaving this folder out.
    std::filesystem::permissions(halfPacked, std::filesystem::perms::owner_all);
    // Readable by others: not made by the program.
    const std::string open = makeSubmission(baseFolder(), "9", 1);
    // This submission is complete and differs only in its mode, 0750 instead of 0700.
    std::filesystem::permissions(open, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    // The link leads to a valid submission. If it were followed, the same submission would be
    // listed twice, under two names.
    std::filesystem::create_directory_symlink(own, baseFolder() + "/Orvane_Condor_10");
    // A file of that name.
    folder.write("user/Orvane/Orvane_Condor_11", "x");

    std::vector<CondorCluster::Submission> list;
    CondorCluster::listSubmissions(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(narrow(list[0].second), own);
    EXPECT_TRUE(CondorCluster::isOwnWorkingFolder(wide(own)));
    // setWorkingFolder takes these paths without complaint, and the refusal comes from readInfo.
    // The check therefore also holds for a path that did not come from the listing.
    for (const std::string& name :
         {halfPacked, open, baseFolder() + "/Orvane_Condor_10", baseFolder() + "/Orvane_Condor_11"})
    {
        SCOPED_TRACE(name);
        cluster.setWorkingFolder(wide(name));
        EXPECT_FALSE(cluster.readInfo());
    }
}

TEST_F(CondorClusterTest, RemovingAWorkingFolderFollowsNoLink)
{
    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(1);
    folder.write("elsewhere/keep.txt", "keep");
    // One link lies deep inside a block and leads to a folder, the other lies at the top and leads
    // to a file. Removal has to delete the links themselves and must not descend into what they
    // point to.
    std::filesystem::create_directory_symlink(folder.native("elsewhere"), root + "/Block_0/link");
    std::filesystem::create_symlink(folder.native("elsewhere/keep.txt"), root + "/file-link");
    EXPECT_TRUE(cluster.removeWorkingFolder()) << narrow(cluster.getErrorMessage());
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(readText(folder.native("elsewhere/keep.txt")), "keep");

    // A link named like a working folder is not deleted, nor is anything it points to.
    const std::string target = narrow(cluster.workingFolder());
    folder.write(target.substr(folder.native().size() + 1) + "/data.txt", "x");
    const std::string link = baseFolder() + "/Orvane_Condor_2";
    std::filesystem::create_directory_symlink(target, link);
    CondorCluster remover(L"");
    remover.setWorkingFolder(wide(link));
    // The name alone would pass as a working folder, so the kind of entry has to be checked too.
    // The refusal comes before anything is deleted: both the link and the data behind it remain.
    EXPECT_FALSE(remover.removeWorkingFolder());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(target + "/data.txt"));
}

TEST_F(CondorClusterTest, RestartingAJobCutsOnlyTheQueueStatement)
{
    // A job file whose name holds "Queue": one job is queued for the block, no more.
    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(3);
    const std::string relative = root.substr(folder.native().size() + 1);
    folder.write(relative + "/myQueue.xml", "<x/>");
    // Only block 1 is restarted, so only block 1 needs its input files.
    folder.write(relative + "/Block_1/inputData_1.txt", "x");
    folder.write(relative + "/Block_1/settings_1.ini", "x");
    // The additional file puts "myQueue.xml" into the transfer_input_files line, which stands
    // before the Queue statement. Cutting at the first "Queue" found in the text would lose the
    // rest of that line and the arguments after it.
    ASSERT_TRUE(cluster.writeSubmitDescription(L"/bin/true", L"CSV", L"X",
                                               {UTILITIES::FileName(wide(root + "/myQueue.xml"))}));
    ASSERT_TRUE(cluster.writeInfo(812));
    ASSERT_TRUE(cluster.resubmitJob(L"1")) << narrow(cluster.getErrorMessage());
    EXPECT_NE(narrow(cluster.getOutput()).find("1 job(s) submitted to cluster 812."),
              std::string::npos)
        << narrow(cluster.getOutput());
    ASSERT_TRUE(waitForEmptyQueue());
    // The history shows what the job was really given. Condor numbers the processes of a new
    // cluster from 0, so the 1 in UniqueJobID can only be there if the restart put the block
    // number into the description in place of $(Process).
    const std::vector<std::string> history =
        TESTING::lines(readText(folder.native("spool/history")));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find("\"UniqueJobID\": 1}"), std::string::npos) << history[0];
    EXPECT_NE(history[0].find("myQueue.xml"), std::string::npos) << history[0];

    // The keyword counts in either case, with leading blanks and with the carriage return of a
    // Windows line ending, but only as a whole word at the start of the statement. "Queued" and a
    // commented line are therefore not matches.
    for (const auto& [line, statement] :
         std::vector<std::pair<std::wstring, bool>>{{L"Queue", true},
                                                    {L"Queue 3", true},
                                                    {L"  queue 3\r", true},
                                                    {L"transfer_input_files = myQueue.xml", false},
                                                    {L"Queued = 1", false},
                                                    {L"# Queue 3", false}})
        EXPECT_EQ(CondorCluster::isQueueStatement(line), statement) << narrow(line);
}

TEST_F(CondorClusterTest, RestartsAreRefusedInFoldersTheListingWouldNotOffer)
{
    // Complete submissions, then one made enterable by others and, where the test may hand it
    // over, one given to another user: neither is restarted, whole or by job.
    const auto submission = [&](const std::string& name)
    {
        const std::string root = makeSubmission(baseFolder(), name, 2);
        CondorCluster own{wide(standIn() + "/bin/")};
        own.setWorkingFolder(wide(root));
        // The description is written completely, so that a refused restart below can only be due
        // to the mode or owner of the folder.
        EXPECT_TRUE(own.writeSubmitDescription(L"/bin/true", L"CSV", L"X", {}));
        return root;
    };
    std::vector<std::string> foreign = {submission("shared")};
    std::filesystem::permissions(
        foreign.back(), std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
        std::filesystem::perm_options::add);
    // On Linux an ordinary user may not give a folder away, so this case is added only when the
    // test runs as root. The folder keeps its private mode, which leaves the owner as the only
    // difference.
    if (::geteuid() == 0)
    {
        foreign.push_back(submission("other"));
        ASSERT_EQ(::chown(foreign.back().c_str(), 65534, 65534), 0);
    }
    for (const std::string& root : foreign)
    {
        SCOPED_TRACE(root);
        CondorCluster restart{wide(standIn() + "/bin/")};
        restart.setWorkingFolder(wide(root));
        // The whole submission and a single job are started by different methods, so each has to
        // make the check itself.
        EXPECT_FALSE(restart.submit());
        EXPECT_NE(
            narrow(restart.getErrorMessage()).find("ist kein eigenes Condor-Arbeitsverzeichnis"),
            std::string::npos)
            << narrow(restart.getErrorMessage());
        EXPECT_FALSE(restart.resubmitJob(L"1"));
        EXPECT_NE(
            narrow(restart.getErrorMessage()).find("ist kein eigenes Condor-Arbeitsverzeichnis"),
            std::string::npos);
    }
    // Checking the messages is not enough: the refusal must come before the tool is called, since
    // a job once queued would run.
    EXPECT_TRUE(callsOf("condor_submit").empty());
}

TEST_F(CondorClusterTest, OnlyWorkingFoldersAreRemoved)
{
    std::filesystem::create_directories(folder.native("keep/inner"));
    folder.write("keep/inner/file.txt", "x");
    // An ordinary folder with content, such as a wrongly set path. Removal deletes everything
    // below the folder, so it must refuse a folder that is not named like a working folder.
    cluster.setWorkingFolder(wide(folder.native("keep")));
    EXPECT_FALSE(cluster.removeWorkingFolder());
    EXPECT_TRUE(std::filesystem::exists(folder.native("keep/inner/file.txt")));

    // The call replaces "keep" as the folder of the cluster. The counterpart follows: a real
    // working folder goes together with its blocks and their files.
    const std::string root = narrow(cluster.workingFolder());
    cluster.createBlockDirectories(2);
    folder.write(root.substr(folder.native().size() + 1) + "/Block_1/data", "x");
    EXPECT_TRUE(cluster.removeWorkingFolder());
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(CondorClusterTest, ResubmissionRefusesJobNumbersThatAreNoNumbers)
{
    cluster.workingFolder();
    cluster.createBlockDirectories(1);
    // The number becomes part of file names such as Block_1/inputData_1.txt, so "../1" could lead
    // out of the folder, and "1 -x" shows that a valid beginning is not enough.
    for (const wchar_t* number : {L"", L"../1", L"1 -x"})
    {
        EXPECT_FALSE(cluster.resubmitJob(number));
        EXPECT_FALSE(cluster.getErrorMessage().empty());
    }
    // The number is valid and block 0 exists, so the call gets past the first check and fails only
    // because no condorDef.txt was written. The message confirms which of the two steps refused.
    EXPECT_FALSE(cluster.resubmitJob(L"0")) << "no description";
    EXPECT_NE(narrow(cluster.getErrorMessage()).find("Fehler beim Lesen der Condordefinition"),
              std::string::npos);
    EXPECT_TRUE(callsOf("condor_submit").empty());
}
