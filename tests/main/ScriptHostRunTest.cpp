// Batch-command scripts that try to change the whole run: its working folder, environment and
// umask, or to end the program. Each script's changes end with its record.
#include "BatchRunArguments.h"
#include "ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using TESTING::ProcessResult;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;

// Each record's script does what its value names, then hands the run's state to logargs.
const char* const SCRIPT = "import os, sys\n"
                           "what = '${a}'\n"
                           "if what == 'os_exit':\n"
                           "    os._exit(0)\n"
                           "if what == 'sys_exit':\n"
                           "    sys.exit(0)\n"
                           "if what == 'change':\n"
                           "    os.chdir('/')\n"
                           "    os.environ['PATH'] = '/x'\n"
                           "    os.environ['ORVANE_ADDED'] = 'yes'\n"
                           "    os.umask(0o777)\n"
                           "mask = os.umask(0)\n"
                           "os.umask(mask)\n"
                           "cmd.append(subprocess.list2cmdline([what, os.getcwd(), oct(mask),\n"
                           "    os.environ.get('ORVANE_ADDED', '-')]))\n";

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "0o%o", static_cast<unsigned int>(mode));
    return text;
}
} // namespace

TEST(ScriptHostRun, AScriptChangesNothingBeyondItsRecordAndCannotEndTheProgram)
{
    ScratchFolder folder;
    const mode_t mask = ::umask(022);
    ScopedEnvironment appData("APPDATA", folder.native("user"));
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnvironment path("PATH", std::string(ORVANE_STANDIN_DIR) + ":" + std::getenv("PATH"));
    ScopedEnvironment log("ORVANE_LOG_FILE", folder.native("log.txt"));
    ScopedEnvironment added("ORVANE_ADDED", std::nullopt);
    std::filesystem::create_directories(folder.native("user"));
    const ProcessResult result = TESTING::runProgram(
        ORVANE,
        TESTING::batchCommandRun(folder, {"os_exit", "change", "sys_exit", "check"}, "logargs",
                                 std::string("import subprocess\n") + SCRIPT),
        folder.native());
    ::umask(mask);

    EXPECT_EQ(result.status, 3) << result.out << result.err;
    EXPECT_NE(result.err.find("SystemExit: 0"), std::string::npos) << result.err;
    // Record 1 and 3 failed; record 2 saw its own changes; record 4 none of them, and found
    // logargs along the run's own PATH.
    EXPECT_EQ(TESTING::readFile(folder.native("log.txt")),
              "change\n/\n0o777\nyes\ncheck\n" + folder.native() + "\n" + octal(022) + "\n-\n");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.native("user/Orvane/Orvane.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}
