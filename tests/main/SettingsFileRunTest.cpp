// An Orvane.ini that the user cannot read: the run says so and leaves the file as it is.
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
const std::string ORVANE = ORVANE_EXECUTABLE;
// Serves as both user id and group id, in the child process and for the ownership of the test's
// files.
constexpr uid_t NOBODY = 65534;

// Runs Orvane with standard output and error into the file; as the user nobody when the test
// runs as root (for whom no file is unreadable). The exit status, -1 when it did not exit.
int runOrvane(const std::vector<std::string>& args, const std::string& folder,
              const std::string& outputFile)
{
    std::vector<std::string> all{ORVANE};
    all.insert(all.end(), args.begin(), args.end());
    // execv takes pointers to writable characters, so these point into the strings of the vector
    // above. That vector must not change from here on, and the list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Opened before the fork, thus still with the test's own rights, so the child can write here
    // even after it has become another user. Close-on-exec drops these two descriptors in Orvane,
    // while the copies made by dup2 stay open.
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool asNobody = ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // The child leaves by _exit, which skips the exit handlers and stream buffers copied from
        // the test process. The codes 120, 121 and 122 tell a failed set-up, a failed change of
        // user and a failed start apart.
        if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 ||
            ::chdir(folder.c_str()) != 0)
            ::_exit(120);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            ::_exit(121);
        ::execv(argv[0], argv.data());
        ::_exit(122);
    }
    ::close(output);
    ::close(input);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(SettingsFileRun, AnUnreadableSettingsFileIsReportedAndKept)
{
    ScratchFolder folder;
    ScopedEnvironment appData("APPDATA", folder.native("user"));
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment platform("QT_QPA_PLATFORM", std::nullopt);
    std::filesystem::create_directories(folder.native("user/Orvane"));
    const std::string settings = folder.native("user/Orvane/Orvane.ini");
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stored by=\"user\"/>\n";
    folder.write("user/Orvane/Orvane.ini", content);
    folder.write("list.csv", "a\n1\n");
    // The settings file is missing from the list of changed owners, so it stays root's and mode
    // 0600 shuts nobody out. Without root, mode 0 shuts out the owner itself.
    if (::geteuid() == 0)
    {
        // Another user's file (root's, mode 0600) in nobody's folder.
        for (const char* relative : {"", "user", "user/Orvane", "list.csv"})
            ASSERT_EQ(::chown(folder.native(relative).c_str(), NOBODY, NOBODY), 0) << relative;
        ASSERT_EQ(::chmod(settings.c_str(), 0600), 0);
    }
    else
        ASSERT_EQ(::chmod(settings.c_str(), 0), 0);

    const int status =
        runOrvane({"--importer=CSV", "-sourceFile=list.csv", "--programSettings",
                   "-useExternalFileForProtocol=true", "-filenameOfExternalProtocol=P"},
                  folder.native(), folder.native("console.txt"));
    // Only a normal exit is asked for, as -1 stands for a signal or a failed fork. The codes from
    // 120 to 122 would pass here, but then the message below would be absent.
    EXPECT_GE(status, 0);
    const std::string console = TESTING::readFile(folder.native("console.txt"));
    const std::string message = "The settings file " + settings +
                                " cannot be read (Permission "
                                "denied); the default settings are used, and the file is left as "
                                "it is in this run.";
    EXPECT_NE(console.find(message), std::string::npos) << console;
    EXPECT_NE(TESTING::readFile(folder.native("P")).find(message), std::string::npos);
    ::chmod(settings.c_str(), 0600);
    // The mode is widened just before this, since a user other than root could not read the file
    // back at mode 0.
    EXPECT_EQ(TESTING::readFile(settings), content);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"P", "console.txt", "list.csv", "user"}));
}
