#include "utilities/BatchJob.h"

#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace UTILITIES;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Stand-in programs of tests/support.
const String CHILD = narrowToWide(ORVANE_TEST_CHILD_PROGRAM);
const String SLEEPER_SCRIPT = narrowToWide(ORVANE_TEST_SLEEPER_SCRIPT);

// Must produce the same bytes as the child program's "write" and "both" modes. The letter follows
// the index even across line feeds: index 98 is 'u', index 99 the line feed, index 100 'w'.
std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = i % 100 == 99 ? '\n' : static_cast<char>('a' + i % 26);
    return text;
}

// True when the process is gone or only waits to be reaped.
bool processEnded(const std::string& pid)
{
    // An empty pid would open /proc/stat, whose first line has no ")", so the process would never
    // count as ended. Callers therefore check first that the pid file has content.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return true;
    // The state letter follows the program name in parentheses. The name may itself hold blanks or
    // ")", hence the search from the end: in "1234 (sleep) Z" the last ")" is at 11 and the state
    // at 13.
    const auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z';
}

// A killed process needs a moment to be scheduled and die; give it up to five seconds.
bool processEndsSoon(const std::string& pidFileContent)
{
    const std::string pid = pidFileContent.substr(0, pidFileContent.find('\n'));
    for (int i = 0; i < 500 && !processEnded(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more because the loop can also end by its count, right after a sleep.
    return processEnded(pid);
}

void makeExecutable(const ScratchFolder& folder, const std::string& relative,
                    const std::string& content)
{
    // The mode is set after writing; the search for a program passes over files without the
    // execute bit.
    folder.write(relative, content);
    ::chmod(folder.native(relative).c_str(), 0755);
}
} // namespace

TEST(BatchJob, EmptyProgramFails)
{
    BatchJob job(-1);
    EXPECT_FALSE(job.run(String(), UTXT("x")));
    EXPECT_EQ(job.getErrorMessage(), UTXT("Leeres Executable."));
}

TEST(BatchJob, UnknownProgramIsNotFoundInSearchPath)
{
    BatchJob job(-1);
    EXPECT_FALSE(job.run(UTXT("nosuch"), String()));
    EXPECT_EQ(job.getErrorMessage(), UTXT("Executable 'nosuch' nicht im 'SearchPath' gefunden."));
}

// No search path is set here, so a new job must already know the folder of echo. The line feed
// echo prints stays in the output.
TEST(BatchJob, ProgramIsFoundAlongPath)
{
    BatchJob job(-1);
    job.setCaptureOutput(true);
    ASSERT_TRUE(job.run(UTXT("echo"), UTXT("found"))) << wideToNarrow(job.getErrorMessage());
    EXPECT_EQ(job.output, UTXT("found\n"));
}

TEST(BatchJob, ArgumentTextIsSplitByWindowsRules)
{
    struct Case
    {
        const char* name;
        String arguments;
        String expected; // each argument between < and >, one per line
    };
    // Backslashes count only in front of a quote: two before the closing quote of "C:\dir 2\\"
    // give one backslash and end the argument, while three in a\\\"b give one backslash and a
    // literal quote. No shell may see the text, or $HOME and * would be expanded.
    const Case cases[] = {
        {"blanks and quotes make one argument", UTXT("\"a b \\\"c\\\" d\" e"),
         UTXT("<a b \"c\" d>\n<e>\n")},
        {"runs of blanks and tabs separate", UTXT("  one \t two  "), UTXT("<one>\n<two>\n")},
        {"quotes inside a word group", UTXT("pre\"fix suf\"fix"), UTXT("<prefix suffix>\n")},
        {"empty quotes give an empty argument", UTXT("\"\" x"), UTXT("<>\n<x>\n")},
        {"doubled quote inside quotes is literal", UTXT("\"a \"\" b\""), UTXT("<a \" b>\n")},
        {"backslashes stay unless before a quote", UTXT("C:\\dir\\ \"C:\\dir 2\\\\\""),
         UTXT("<C:\\dir\\>\n<C:\\dir 2\\>\n")},
        {"odd backslashes before a quote", UTXT("a\\\\\\\"b"), UTXT("<a\\\"b>\n")},
        {"shell characters are plain text", UTXT("$HOME ; | > * `x`"),
         UTXT("<$HOME>\n<;>\n<|>\n<>>\n<*>\n<`x`>\n")},
        {"umlauts", UTXT("M\u00fcller"), UTXT("<M\u00fcller>\n")},
        {"unclosed quote runs to the end", UTXT("\"open end"), UTXT("<open end>\n")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BatchJob job(-1);
        job.setCaptureOutput(true);
        // The leading "args" picks the child's mode and is split off by the same rules as the
        // case's own text.
        ASSERT_TRUE(job.run(CHILD, UTXT("args ") + c.arguments))
            << wideToNarrow(job.getErrorMessage());
        EXPECT_EQ(job.output, c.expected);
    }
}

// The script leaves the pid of its sleeper in the file it is given, so the test can tell whether
// that process died along with the script the job started. The pid must be written within the two
// seconds before the time-out.
TEST(BatchJob, TimeOutEndsTheWholeProcessGroup)
{
    ScratchFolder folder;
    BatchJob job(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(job.run(SLEEPER_SCRIPT, folder.path("sleeper.pid")));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(job.getErrorMessage(),
              UTXT("Zeitueberschreitung, Prozess '") + SLEEPER_SCRIPT + UTXT("' abgebrochen."));
    EXPECT_LT(elapsed, std::chrono::seconds(20)); // the sleeper would take 30 s
    const std::string sleeperPid = folder.read("sleeper.pid");
    ASSERT_FALSE(sleeperPid.empty());
    EXPECT_TRUE(processEndsSoon(sleeperPid));
}

// With capture a surviving descendant can hold the write end of a pipe open and keep a reader
// waiting for end of file, so ending the group matters here too.
TEST(BatchJob, TimeOutWithCaptureEndsTheGroupToo)
{
    ScratchFolder folder;
    BatchJob job(1);
    job.setCaptureOutput(true);
    EXPECT_FALSE(job.run(SLEEPER_SCRIPT, folder.path("sleeper.pid")));
    EXPECT_EQ(job.output, String());
    const std::string sleeperPid = folder.read("sleeper.pid");
    ASSERT_FALSE(sleeperPid.empty());
    EXPECT_TRUE(processEndsSoon(sleeperPid));
}

// 10 MiB is far more than a pipe holds, so the job has to read while the child is still writing;
// waiting for its exit first would block both.
TEST(BatchJob, LargeOutputIsCapturedWhole)
{
    const std::size_t size = 10 * 1024 * 1024;
    BatchJob job(-1);
    job.setCaptureOutput(true);
    ASSERT_TRUE(
        job.run(CHILD, UTXT("write ") + toString(static_cast<unsigned long>(size)) + UTXT(" out")))
        << wideToNarrow(job.getErrorMessage());
    ASSERT_EQ(job.output.size(), size);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(job.output == narrowToWide(pattern(size)));
    EXPECT_EQ(job.getErrorMessage(), String());
}

// A caller that reads a long answer gets the bytes as written and decodes what it uses.
TEST(BatchJob, KeptOutputBytesStayAsTheProgramWroteThem)
{
    ScratchFolder folder;
    // The octal escapes are turned into bytes by the shell's printf. \351\200 is the start of a
    // three-byte UTF-8 sequence cut short by ";", so decoding could not give the same bytes back.
    makeExecutable(folder, "bytes.sh",
                   "#!/bin/sh\nprintf 'a\\303\\270\\351\\200;'\nprintf 'w\\303\\274rg' >&2\n");
    const std::string written = "a\xc3\xb8\xe9\x80;";
    BatchJob job(-1);
    job.setCaptureOutput(true);
    job.setKeepOutputBytes(true);
    EXPECT_FALSE(job.run(narrowToWide(folder.native("bytes.sh")), String()))
        << "standard error fails the run all the same";
    // Kept bytes go to outputBytes instead of output, while standard error is still decoded for
    // the message.
    EXPECT_EQ(job.outputBytes, written);
    EXPECT_TRUE(job.output.empty());
    EXPECT_EQ(job.getErrorMessage(), narrowToWide("w\xc3\xbcrg"));

    // The same job runs again, which shows that run() clears the bytes of an earlier run.
    job.setKeepOutputBytes(false);
    EXPECT_FALSE(job.run(narrowToWide(folder.native("bytes.sh")), String()));
    EXPECT_EQ(job.output, narrowToWide(written));
    EXPECT_TRUE(job.outputBytes.empty()) << "nothing left from the run before";
}

// The child fills both pipes with 2 MiB each. A job that read one to its end before the other
// could wait forever on a child blocked by the full one. The run fails because of the captured
// standard error, and the message holds that text in full, not just its last lines.
TEST(BatchJob, BothPipesAreDrainedWhileTheProgramRuns)
{
    const std::size_t size = 2 * 1024 * 1024;
    BatchJob job(-1);
    job.setCaptureOutput(true);
    job.pipeBufferSize = 4096;
    EXPECT_FALSE(job.run(CHILD, UTXT("both ") + toString(static_cast<unsigned long>(size))));
    EXPECT_TRUE(job.output == narrowToWide(pattern(size)));
    EXPECT_TRUE(job.getErrorMessage() == narrowToWide(pattern(size)));
}

// The child ends with status 0 both times, as the second run shows, so the ten characters on
// standard error alone make the first run fail.
TEST(BatchJob, StandardErrorFailsTheRunOnlyWhenCaptured)
{
    BatchJob captured(-1);
    captured.setCaptureOutput(true);
    EXPECT_FALSE(captured.run(CHILD, UTXT("write 10 err")));
    EXPECT_EQ(captured.getErrorMessage(), UTXT("abcdefghij"));

    BatchJob plain(-1);
    EXPECT_TRUE(plain.run(CHILD, UTXT("write 10 err")));
}

TEST(BatchJob, NonZeroExitStatusFailsTheRun)
{
    for (bool capture : {false, true})
    {
        SCOPED_TRACE(capture ? "captured" : "not captured");
        BatchJob job(-1);
        job.setCaptureOutput(capture);
        EXPECT_FALSE(job.run(CHILD, UTXT("exit 3")));
        EXPECT_EQ(job.getErrorMessage(),
                  UTXT("Prozess '") + CHILD + UTXT("' mit Status 3 beendet."));
        // A failed run must not mark the job: the same object succeeds with the next program.
        EXPECT_TRUE(job.run(CHILD, UTXT("exit 0")));
    }
}

// Our standard error goes into a file while the object lives.
class StandardErrorToFile
{
public:
    // m_saved is declared before m_file and so is initialized first; it must duplicate the old
    // descriptor before dup2 replaces it. The file is opened without O_TRUNC, so a caller that
    // wants only new text removes an older file first.
    explicit StandardErrorToFile(const std::string& path)
        : m_saved(::dup(STDERR_FILENO)), m_file(::open(path.c_str(), O_WRONLY | O_CREAT, 0600))
    {
        ::dup2(m_file, STDERR_FILENO);
    }
    // A copy would restore and close the same descriptors a second time.
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;
    ~StandardErrorToFile()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        ::close(m_file);
    }

private:
    int m_saved;
    int m_file;
};

TEST(BatchJob, AFailureNamesTheLastLinesOfTheProgramsStandardErrorWhichStillReachesOurs)
{
    ScratchFolder folder;
    // The doubled backslashes leave \n and \r for the shell's printf to turn into bytes. One line
    // ends in a carriage return and one is blank, as tools may write them.
    const std::string lines = "printf 'reading input\\n\\nstep 2\\nstep 3\\nstep 4\\n"
                              "step 5\\r\\nERROR: No space left on device\\n' >&2\n";
    struct Case
    {
        std::string name;
        std::string end;
        bool english;
        bool succeeds;
        std::string message;
    };
    // The message takes the last five lines, from "step 2" to "ERROR", and drops the carriage
    // return after "step 5". A successful run has no message although the same lines were written.
    const std::vector<Case> cases = {
        {"status", "exit 4", false, false,
         "' mit Status 4 beendet.\nstep 2\nstep 3\nstep 4\nstep 5\nERROR: No space left on "
         "device"},
        {"status in English", "exit 4", true, false,
         "' ended with status 4.\nstep 2\nstep 3\nstep 4\nstep 5\nERROR: No space left on "
         "device"},
        {"signal in English", "kill -9 $$", true, false,
         "' ended by signal 9.\nstep 2\nstep 3\nstep 4\nstep 5\nERROR: No space left on "
         "device"},
        {"success", "exit 0", true, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string program = folder.native("tool");
        folder.write("tool", "#!/bin/sh\n" + lines + c.end + "\n");
        ::chmod(program.c_str(), 0700);
        ::unlink(folder.native("stderr").c_str());
        BatchJob job(-1);
        job.setEnglishMessages(c.english);
        bool result = false;
        {
            // The inner block gives standard error back before the checks, so their own reports do
            // not land in the file.
            const StandardErrorToFile redirect(folder.native("stderr"));
            result = job.run(narrowToWide(program), String());
        }
        EXPECT_EQ(result, c.succeeds);
        const String prefix = c.english ? UTXT("Process '") : UTXT("Prozess '");
        EXPECT_EQ(job.getErrorMessage(),
                  c.succeeds ? String() : prefix + narrowToWide(program) + narrowToWide(c.message));
        // What passes through to our standard error is unchanged, with the first line, the blank
        // line and the carriage return that the message leaves out.
        EXPECT_EQ(folder.read("stderr"), "reading input\n\nstep 2\nstep 3\nstep 4\nstep 5\r\n"
                                         "ERROR: No space left on device\n");
    }
}

TEST(BatchJob, StandardInputIsAtEndOfFile)
{
    // The ten-second limit ends a child that would otherwise wait for input and hang the test.
    BatchJob job(10);
    job.setCaptureOutput(true);
    ASSERT_TRUE(job.run(CHILD, UTXT("stdin"))) << wideToNarrow(job.getErrorMessage());
    EXPECT_EQ(job.output, UTXT("0"));
    BatchJob uncaptured(10);
    EXPECT_TRUE(uncaptured.run(CHILD, UTXT("stdin")));
}

TEST(BatchJob, SearchTriesNameAsItIsThenWindowsExtensions)
{
    ScratchFolder first;
    ScratchFolder second;
    // For a script started by its #! line, $0 is the path it was run by, so the output tells which
    // file the search chose.
    const std::string script = "#!/bin/sh\necho $0\n";
    makeExecutable(first, "plain", script);
    makeExecutable(second, "plain.exe", script);
    makeExecutable(second, "tool.bat", script);
    makeExecutable(second, "tool.com", script);
    makeExecutable(second, "other.exe", script);
    makeExecutable(second, "other.cmd", script);
    makeExecutable(second, "other2.exe", script);
    makeExecutable(second, "python3.11", script);
    // Without the execute bit this file must not end the search for "tool", although its folder
    // comes first.
    first.write("tool", "not executable");
    struct Case
    {
        const char* name;
        String program;
        String expected;
    };
    // An existing name wins as it stands: "other.cmd" is taken although other.exe lies beside it.
    // "other2.cmd" does not exist, so its extension is replaced and other2.exe is found. For
    // "tool" both .bat and .com exist, and .bat is tried first.
    const Case cases[] = {
        {"name without extension as it is", UTXT("plain"), first.path("plain")},
        {"first extension that exists", UTXT("tool"), second.path("tool.bat")},
        {"name with a dot as it is", UTXT("other.cmd"), second.path("other.cmd")},
        {"dotted Linux program", UTXT("python3.11"), second.path("python3.11")},
        {"own extension replaced", UTXT("other2.cmd"), second.path("other2.exe")},
        {"folder given, name as it is", second.path("tool.com"), second.path("tool.com")},
        {"folder given, extension added", second.path("tool"), second.path("tool.bat")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BatchJob job(-1);
        job.clearSearchPath();
        // The slash at the end of the second folder must not show up doubled in the path that is
        // run.
        job.searchPath = {first.path(), second.path() + UTXT("/")};
        job.setCaptureOutput(true);
        ASSERT_TRUE(job.run(c.program, String())) << wideToNarrow(job.getErrorMessage());
        EXPECT_EQ(job.output, c.expected + UTXT("\n"));
    }
    // With no search path a bare name is not found. A name with a folder needs none, but first's
    // "tool" is not executable and has no variant with an extension beside it.
    BatchJob job(-1);
    job.clearSearchPath();
    EXPECT_FALSE(job.run(UTXT("plain"), String()));
    EXPECT_FALSE(job.run(first.path("tool"), String()));
    EXPECT_EQ(job.getErrorMessage(), UTXT("Executable '") + first.path("tool") +
                                         UTXT("' nicht im 'SearchPath' gefunden."));
}

TEST(BatchJob, SearchPathComesFromAVariableSplitAtColons)
{
    ScopedEnvironment variable("ORVANE_TEST_BIN_PATH", std::string("/a:/b::/c"));
    BatchJob job(-1);
    job.clearSearchPath();
    job.initSearchPath(UTXT("ORVANE_TEST_BIN_PATH"));
    job.initSearchPath(UTXT("ORVANE_TEST_UNSET_PATH"));
    // The empty entry between the two colons is kept, and the unset variable neither adds an entry
    // nor removes one.
    EXPECT_EQ(job.searchPath, (StringList{UTXT("/a"), UTXT("/b"), UTXT(""), UTXT("/c")}));
}

TEST(BatchJob, ProgramThatCannotStartIsReported)
{
    ScratchFolder folder;
    // The file is executable, so the search finds it, but the system cannot load it; the message
    // therefore differs from the one for a missing program. The literal is split because "E" would
    // otherwise be read as a digit of \x7f. The 12 bytes are \x7f and the 11 characters after it.
    makeExecutable(folder, "broken.exe",
                   std::string("\x7f"
                               "ELF garbage",
                               12));
    for (bool quote : {false, true})
    {
        SCOPED_TRACE(quote ? "quoted" : "not quoted");
        BatchJob job(-1);
        job.setQuoteProgram(quote);
        EXPECT_FALSE(job.run(folder.path("broken.exe"), String()));
        const String shown =
            quote ? UTXT("\"") + folder.path("broken.exe") + UTXT("\"") : folder.path("broken.exe");
        EXPECT_EQ(job.getErrorMessage(),
                  UTXT("Prozess '") + shown + UTXT("' konnte nicht erstellt werden."));
    }
}

// Seconds are multiplied by 1000, but -1 must stay -1 and not become -1000.
TEST(BatchJob, TimeOutIsKeptInMilliseconds)
{
    EXPECT_EQ(BatchJob(-1).timeout, -1);
    EXPECT_EQ(BatchJob(0).timeout, 0);
    EXPECT_EQ(BatchJob(10).timeout, 10000);
}
