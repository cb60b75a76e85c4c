// The shell host VE_VUROR and the imaging programs, run as processes.
#include "imgjobs/ImgjobsTestSupport.h"
#include "main/ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Has to be a file path rather than a bare program name, because the last test also copies this
// file with copy_file.
const std::string HOST = ORVANE_TEST_HOST;

// A file that cannot be opened gives an empty string instead of an error, so a wrong data folder
// shows up as a failed text comparison. Binary mode keeps the line endings exactly as stored.
std::string readData(const std::string& name)
{
    std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard error without the status lines of the host's progress handler.
std::string protocolOf(const std::string& err)
{
    std::string lines;
    std::size_t start = 0;
    while (start < err.size())
    {
        // Clamping npos to the size lets a last line without a line break through. For "status:
        // 1\nX" the first pass ends at 9 and drops the line; the second starts at 10, finds no
        // break, takes end 11 and keeps "X". Then start is 12 and the loop stops. Every kept line
        // gets a "\n", even if it had none.
        const std::size_t end = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, end - start);
        // rfind with position 0 can match only at the start of the line, so a message that merely
        // contains "status: " further on is kept.
        if (line.rfind("status: ", 0) != 0)
            lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

// The child starts in "/" unless told otherwise, so a relative path among the arguments does not
// refer to the folder the tests run in.
TESTING::ProcessResult host(const std::vector<std::string>& arguments,
                            const std::string& workingFolder = "/")
{
    return TESTING::runProgram(HOST, arguments, workingFolder);
}

// A recording stand-in "modeler" on ERDAS_BIN_PATH, a private TMPDIR and preference store.
struct HostFixture
{
    // Must stay the first member: the environment members below build their values from it, and
    // members are initialised in declaration order. Destruction runs the other way, so the folder
    // outlives them.
    ScratchFolder folder;
    // The environment belongs to the whole test process and is what the started hosts inherit.
    // Create a fixture before starting threads, and do not use two with different folders at the
    // same time.
    ScopedEnvironment binPath{"ERDAS_BIN_PATH", folder.native("bin")};
    ScopedEnvironment tmp{"TMPDIR", folder.native("tmp")};
    // The preference store ends up below this folder, as user/Orvane/imagine-preferences.json, so
    // settings tests start from an empty store.
    ScopedEnvironment appData{"APPDATA", folder.native("user")};
    explicit HostFixture(int standInExit = 0)
    {
        // Writing this file makes the tmp folder exist, which directory_iterator needs, as it
        // throws on a missing folder. It also means a clean run lists exactly {".keep"}, not an
        // empty list.
        folder.write("tmp/.keep", "");
        TESTING::writeRecordingStandIn(folder, "bin/modeler", folder.native("record"), standInExit);
    }
    std::string record(const std::string& name) const { return folder.read("record/" + name); }
    // The iterator gives entries in no fixed order, so comparing with a list is reliable only
    // while at most one entry is expected.
    std::vector<std::string> temporaryEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.native("tmp")))
            names.push_back(entry.path().filename().string());
        return names;
    }
};
} // namespace

TEST(Host, RunImagineBatchPassesArgumentsThroughParameterFile)
{
    HostFixture f;
    const auto result =
        host({"runImagineBatch", "-program=modeler", "-parameters=-x \"/data/a b\" -y f"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(f.record("argc"), "1\n");
    const std::string path = f.record("path");
    EXPECT_EQ(f.record("args"), "@" + path + "\n");
    // The leading 5 counts the lines that follow: the program name and four words. Quotes stay
    // around "/data/a b" here, whereas a direct command line drops them.
    EXPECT_EQ(f.record("file"), "5\nmodeler\n-x\n\"/data/a b\"\n-y\nf\n");
    // Read and write for the owner only; the arguments must not be readable by other users of a
    // shared temporary folder.
    EXPECT_EQ(f.record("mode"), "600\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(f.temporaryEntries(), std::vector<std::string>{".keep"});
}

TEST(Host, RunImagineBatchWithoutParameterFilePassesTheTextOnTheCommandLine)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> flags;
    };
    // The first case shows that executeAsBatch=true does not bring the parameter file back; the
    // second that the upper-case TRUE counts as false.
    const std::vector<Case> cases = {
        {"false and batch call", {"-createParameterFile=false", "-executeAsBatch=true"}},
        {"a flag is true only for true", {"-createParameterFile=TRUE"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps records of the previous run from satisfying the
        // checks.
        HostFixture f;
        std::vector<std::string> arguments = {"runImagineBatch", "-program=modeler",
                                              "-parameters=-x \"/data/a b\" -y f"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        // Without a file the host splits the text itself: the quotes are removed and "/data/a b"
        // stays one argument, blank included.
        EXPECT_EQ(f.record("args"), "-x\n/data/a b\n-y\nf\n");
        EXPECT_EQ(f.record("path"), "");
        EXPECT_EQ(f.temporaryEntries(), std::vector<std::string>{".keep"});
    }
}

TEST(Host, RunImagineBatchPassesArgumentsGivenOneByOneWhole)
{
    // The second value holds a quote and what looks like another option, and the third is empty.
    // Joining the values into one text and splitting it again would break both.
    const std::vector<std::string> arguments = {
        "runImagineBatch", "-program=modeler",           "-nArguments=3",
        "-argument_1=-x",  "-argument_2=/data/a\" -o b", "-argument_3="};
    {
        SCOPED_TRACE("parameter file");
        HostFixture f;
        const auto result = host(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        // Four lines are announced: the program name and three arguments. The final empty line is
        // the empty third argument, and no quotes are added around the second.
        EXPECT_EQ(f.record("file"), "4\nmodeler\n-x\n/data/a\" -o b\n\n");
    }
    {
        SCOPED_TRACE("command line");
        HostFixture f;
        std::vector<std::string> direct = arguments;
        direct.push_back("-createParameterFile=false");
        const auto result = host(direct);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(f.record("args"), "-x\n/data/a\" -o b\n\n");
        EXPECT_EQ(f.record("path"), "");
    }
    // The first call announces two arguments but gives only one; the second gives a count that is
    // not a number. Both must be refused before the program is started.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"-nArguments=2", "-argument_1=a"},
          std::vector<std::string>{"-nArguments=x"}})
    {
        SCOPED_TRACE(wrong.front());
        HostFixture f;
        std::vector<std::string> call = {"runImagineBatch", "-program=modeler"};
        call.insert(call.end(), wrong.begin(), wrong.end());
        const auto result = host(call);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("Not all required parameters were found."), std::string::npos)
            << result.err;
        EXPECT_EQ(f.record("args"), "");
    }
}

TEST(Host, RunImagineBatchFailures)
{
    {
        HostFixture f(3);
        const auto result = host({"runImagineBatch", "-program=modeler", "-parameters=a"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("Prozess 'modeler' mit Status 3 beendet.\n"), std::string::npos)
            << result.err;
    }
    {
        HostFixture f;
        f.folder.write("not-a-folder", "x");
        // TMPDIR now names a regular file, so no parameter file can be created below it. This
        // object must come after the fixture to override the fixture's own TMPDIR.
        ScopedEnvironment tmp("TMPDIR", f.folder.native("not-a-folder"));
        const auto result = host({"runImagineBatch", "-program=modeler", "-parameters=a"});
        EXPECT_EQ(result.status, 1);
        // The escapes are the UTF-8 bytes of "ü". The second one ends before "r" because that is
        // not a hexadecimal digit.
        EXPECT_NE(
            result.err.find("Fehler beim Erstellen der Parameterdatei f\xc3\xbcr IMAGINE Prozess."),
            std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(f.folder.native("record")));
    }
    {
        HostFixture f;
        const auto result = host({"runImagineBatch"});
        EXPECT_EQ(result.status, 1);
        // Both missing parameters are reported in one run, not just the first, followed by the
        // summary line.
        EXPECT_EQ(protocolOf(result.err),
                  "Parameter 'program' not found.\nParameter 'parameters' not found.\n"
                  "Not all required parameters were found.\n");
    }
}

TEST(Host, RealModelerRejectsUnknownModel)
{
    ScopedEnvironment binPath("ERDAS_BIN_PATH", std::nullopt);
    ScopedEnvironment home("IMAGINE_HOME", std::nullopt);
    const auto result = host({"runImagineBatch", "-program=modeler", "-parameters=nosuch.pmdl a"});
    EXPECT_EQ(result.status, 1);
    const std::size_t own = result.err.find("modeler: unknown model 'nosuch.pmdl'\n");
    const std::size_t status = result.err.find("Prozess 'modeler' mit Status 2 beendet.\n");
    // These must be ASSERT: if the status line were missing, its position would be npos, the
    // largest value, and the order check below would pass wrongly.
    ASSERT_NE(own, std::string::npos) << result.err;
    ASSERT_NE(status, std::string::npos) << result.err;
    EXPECT_LT(own, status);
}

TEST(Host, ModelerReadsCommandLineAndParameterFile)
{
    ScratchFolder folder;
    const std::string modeler = std::string(ORVANE_TEST_IMAGINE_BIN) + "/modeler";
    // The quotes are part of the argument as passed, and the message shows that modeler strips
    // them.
    auto result = TESTING::runProgram(modeler, {"\"nosuch.pmdl\"", "x"}, "/");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "modeler: unknown model 'nosuch.pmdl'\n");
    // Announces three lines but holds two, so modeler must refuse it before looking at the model.
    // The file written next differs only in the count, 2, and gets as far as the model name.
    folder.write("p.txt", "3\nmodeler\n\"/models/other.pmdl\"\n");
    result = TESTING::runProgram(modeler, {"@" + folder.native("p.txt")}, "/");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "modeler: parameter file '" + folder.native("p.txt") +
                              "' does not hold the number of lines it announces\n");
    folder.write("p.txt", "2\nmodeler\n\"/models/other.pmdl\"\n");
    result = TESTING::runProgram(modeler, {"@" + folder.native("p.txt")}, "/");
    EXPECT_EQ(result.err, "modeler: unknown model '/models/other.pmdl'\n");
    result = TESTING::runProgram(modeler, {}, "/");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "modeler: no model given\n");
}

TEST(Host, ImagineSettingsPersistAcrossProcesses)
{
    HostFixture f;
    auto result = host({"imagineSettings", "-operation=set", "-pdfName=eimg",
                        "-elementName=compression_ratio", "-type=number", "-value=2.5"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // A separate process from the one that set the value, so the answer can only come from the
    // stored preferences. Numbers are printed with six decimals: 2.5 becomes 2.500000.
    result = host({"imagineSettings", "-operation=get", "-pdfName=eimg",
                   "-elementName=compression_ratio", "-type=number"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "compression_ratio=2.500000\n");

    // Keys are accepted without the leading dash too. The boolean value "yes" is stored without an
    // error but reads back as false.
    result = host({"imagineSettings", "operation=set", "pdfName=eimg", "elementName=flag",
                   "type=boolean", "value=yes"});
    EXPECT_EQ(result.status, 0) << result.err;
    result = host(
        {"imagineSettings", "operation=get", "pdfName=eimg", "elementName=flag", "type=boolean"});
    EXPECT_EQ(result.out, "flag=false\n");

    // Operation names are case-sensitive: "Get" is rejected as a value, and the parameter then
    // counts as missing.
    result = host({"imagineSettings", "-operation=Get", "-pdfName=eimg", "-elementName=flag",
                   "-type=boolean"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(protocolOf(result.err),
              "Only values 'get or 'set' are allowed for parameter 'operation'.\n"
              "Not all required parameters were found.\n");
}

TEST(Host, ConcurrentSettingsAreAllKept)
{
    HostFixture f;
    constexpr int COUNT = 16;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and needs no
    // lock. An element still at -1 means no status was stored.
    std::vector<int> statuses(COUNT, -1);
    for (int i = 0; i < COUNT; ++i)
        threads.emplace_back(
            [&statuses, i]
            {
                statuses[i] = host({"imagineSettings", "-operation=set", "-pdfName=eimg",
                                    "-elementName=e" + std::to_string(i), "-type=number",
                                    "-value=" + std::to_string(i)})
                                  .status;
            });
    // All threads must be joined before the statuses are read and before the vectors they use go
    // out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], 0);
        // Sixteen processes changed the same store at once. If one had written back a copy read
        // before another's change, that other value would be missing here. For i = 3 the expected
        // text is "e3=3.000000".
        const auto result = host({"imagineSettings", "-operation=get", "-pdfName=eimg",
                                  "-elementName=e" + std::to_string(i), "-type=number"});
        EXPECT_EQ(result.out, "e" + std::to_string(i) + "=" + std::to_string(i) + ".000000\n");
    }
}

TEST(Host, CorruptPreferenceStoreIsNamedAndKept)
{
    HostFixture f;
    // JSON cut off in the middle of an array, so it cannot be parsed.
    const std::string broken = "{\"eimg\": [1, 2";
    f.folder.write("user/Orvane/imagine-preferences.json", broken);
    auto result = host(
        {"imagineSettings", "-operation=get", "-pdfName=eimg", "-elementName=e", "-type=string"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(protocolOf(result.err), "Cannot read preferences from '" +
                                          f.folder.native("user/Orvane/imagine-preferences.json") +
                                          "'.\n");
    result = host({"imagineSettings", "-operation=set", "-pdfName=eimg", "-elementName=e",
                   "-type=string", "-value=v"});
    EXPECT_EQ(result.status, 1);
    // A set must fail rather than replace the unreadable store with a new one, which would destroy
    // whatever could still be recovered by hand. The content has to match byte for byte.
    EXPECT_EQ(f.folder.read("user/Orvane/imagine-preferences.json"), broken);
}

TEST(Host, UsageTextsAndBadCommandLines)
{
    auto result = host({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, readData("imgjobs-usage.txt"));
    EXPECT_EQ(host({"--help"}).out, readData("imgjobs-usage.txt"));
    result = host({"runImagineBatch", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, readData("imgjobs-usage-runImagineBatch.txt"));

    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    // Status 2 marks a command line that cannot be understood, unlike status 1 for a program that
    // was called but failed. "-program=a" and "program=b" collide because the dash is not part of
    // the key.
    const std::vector<Case> cases = {
        {"unknown program", {"nosuch"}, 2},
        {"program name in other case", {"runimaginebatch"}, 2},
        {"repeated key", {"runImagineBatch", "-program=a", "program=b"}, 2},
        {"word without key", {"runImagineBatch", "program"}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        result = host(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(Host, MissingDriverMakesProgramsUnavailable)
{
    // GDAL does not register the drivers named in GDAL_SKIP. HFA is its driver for Erdas Imagine
    // files, so the host starts up without it.
    ScopedEnvironment skip("GDAL_SKIP", std::string("HFA"));
    const auto result = host({"runImagineBatch", "-program=x", "-parameters=y"});
    EXPECT_EQ(result.status, 1);
    // The arguments are complete, so the failure comes from the driver alone; the message goes to
    // standard output, not standard error.
    EXPECT_EQ(result.out, "Dll GDAL driver HFA was not found\n");
}

TEST(Host, WithoutHomeTheTwoLinesGoToStandardOutput)
{
    // A copy of the host and the library in a folder without "imagine" beside them.
    ScratchFolder folder;
    HostFixture f;
    std::filesystem::copy_file(HOST, folder.native("VE_VUROR"));
    // The library finds the libraries it needs beside itself.
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ORVANE_TEST_IMGJOBS_LIBRARY).parent_path()))
        if (entry.path().extension() == ".so")
            std::filesystem::copy_file(entry.path(),
                                       folder.native(entry.path().filename().string()));
    ::chmod(folder.native("VE_VUROR").c_str(), 0755);
    // Makes the loader look in the copy's folder, so the copied host uses the copied libraries.
    ScopedEnvironment libraryPath("LD_LIBRARY_PATH", folder.native());
    ScopedEnvironment home("IMAGINE_HOME", std::nullopt);
    ScopedEnvironment userHome("HOME", folder.native("somebody"));
    const auto result = TESTING::runProgram(
        folder.native("VE_VUROR"), {"runImagineBatch", "-program=modeler", "-parameters=a"}, "/");
    // A missing IMAGINE_HOME is reported but is not an error: the host goes on, and the record
    // checked at the end proves that the program still ran.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "unable to set environment variable IMAGINE_HOME\n"
                          "use environment variables KV_IMAGINE_HOME_REG_LOCATION and "
                          "KV_IMAGINE_HOME_REG_VARIABLE to provide the correct registry "
                          "location\n");
    // The home the program saw is the HOME value set above, although that folder was never
    // created.
    EXPECT_EQ(f.record("home"), folder.native("somebody"));
}
