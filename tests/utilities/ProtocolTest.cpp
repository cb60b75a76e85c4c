/*
 * Exercises protocol writers: one that stamps lines and writes them to a file or to standard
 * error, a base class that writes nothing, and a proxy that passes lines to another protocol. The
 * usual path is that a protocol opens a file in a scratch folder and writes lines, then messages()
 * reads the file back, checks the time stamps and returns the bare texts. Most reads happen while
 * the protocol is still open, so lines held back in a buffer would make these tests fail. Two
 * tests redirect descriptor 2, which the whole process shares, and must put it back.
 */
#include "utilities/Protocol.h"

#include "support/ScratchFolder.h"
#include "utilities/ProtocolFile.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace UTILITIES;
using TESTING::ScratchFolder;

namespace
{
// Group 1 is the text behind the stamp and may be empty. The pattern checks digits and separators,
// not whether day or hour are in range.
const std::regex STAMPED_LINE(R"(^\d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d: (.*)$)");

// The messages of a protocol file, each line checked for its time stamp.
std::vector<std::string> messages(const std::string& content)
{
    std::vector<std::string> result;
    std::istringstream lines(content);
    std::string line;
    // getline drops the line feed and accepts a last line that lacks one, so a missing final line
    // feed has to be tested separately.
    while (std::getline(lines, line))
    {
        std::smatch match;
        // The group points into line, which the next getline overwrites, so the text is copied
        // into the result. A mismatch marks the test as failed but lets the loop go on, and the
        // remaining lines are still compared.
        if (std::regex_match(line, match, STAMPED_LINE))
            result.push_back(match[1]);
        else
            ADD_FAILURE() << "line without time stamp: " << line;
    }
    return result;
}

// Remembers what reaches it, to see what a proxy forwards.
class RecordingProtocol : public Protocol
{
public:
    using Protocol::writeLine;
    // The overrides tag what arrives: n for narrow or w for wide text, then the level if one was
    // passed. "b" at level 3 is kept as "n3:b". Overriding would hide the base overloads that are
    // not overridden here, so the using declaration brings them back.
    void writeLine(const std::string& text) override { lines.push_back("n:" + text); }
    void writeLine(const std::wstring& text) override
    {
        // Narrows character by character, which keeps the text intact for ASCII, as used in these
        // tests.
        lines.push_back("w:" + std::string(text.begin(), text.end()));
    }
    void writeLine(const std::string& text, unsigned int level) override
    {
        lines.push_back("n" + std::to_string(level) + ":" + text);
    }
    void writeLine(const std::wstring& text, unsigned int level) override
    {
        lines.push_back("w" + std::to_string(level) + ":" + std::string(text.begin(), text.end()));
    }
    std::vector<std::string> lines;
};
} // namespace

TEST(ProtocolFile, WritesTimeStampedLinesThatAreOnDiskAtOnce)
{
    ScratchFolder folder;
    ProtocolFile protocol;
    protocol.open(folder.path("run.log"));
    protocol.writeLine(std::string("first"));
    EXPECT_EQ(messages(folder.read("run.log")), std::vector<std::string>{"first"});
    protocol.writeLine(std::wstring(L"second"), 1);
    // The parentheses keep the comma inside the braces from splitting the macro argument; the
    // one-element list above needs none.
    EXPECT_EQ(messages(folder.read("run.log")), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(folder.read("run.log").back(), '\n');
    EXPECT_EQ(folder.read("run.log").find('\r'), std::string::npos);
}

TEST(ProtocolFile, LevelsDecideWhichLinesAreWritten)
{
    struct Case
    {
        const char* name;
        unsigned int level;
        std::vector<std::string> expected;
    };
    // The lists grow with the level. Lines written without a level count like level 1: they are
    // missing at level 0 and present from level 1 on.
    const Case cases[] = {
        {"level 0 writes nothing at all", Protocol::NO_OUTPUT, {}},
        {"level 1", Protocol::NORMAL_OUTPUT, {"plain n", "plain w", "n1", "w1"}},
        {"level 2", Protocol::EXTENDED_OUTPUT, {"plain n", "plain w", "n1", "w1", "n2", "w2"}},
        {"level 3",
         Protocol::DEBUG_OUTPUT,
         {"plain n", "plain w", "n1", "w1", "n2", "w2", "n3", "w3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ProtocolFile protocol;
        protocol.setLevel(c.level);
        EXPECT_EQ(protocol.getLevel(), c.level);
        protocol.open(folder.path("run.log"));
        protocol.writeLine(std::string("plain n"));
        protocol.writeLine(std::wstring(L"plain w"));
        // Together with the two plain lines this offers eight lines per case; level 2, for
        // example, keeps 2 + 2 + 2 = 6 of them.
        for (unsigned int level = 1; level <= 3; ++level)
        {
            protocol.writeLine("n" + std::to_string(level), level);
            protocol.writeLine(L"w" + std::to_wstring(level), level);
        }
        EXPECT_EQ(messages(folder.read("run.log")), c.expected);
    }
}

TEST(ProtocolFile, WritesUtf8AndKeepsLinesAfterAnUmlaut)
{
    ScratchFolder folder;
    ProtocolFile protocol;
    protocol.open(folder.path("run.log"));
    // U+00FC must arrive as the bytes C3 BC and U+20AC as E2 82 AC.
    protocol.writeLine(std::wstring(L"M\u00fcller \u20ac"));
    // The literal is split because "e" is a hex digit and would otherwise become part of the
    // escape \x9F.
    protocol.writeLine(std::string("Gr\xC3\xB6\xC3\x9F"
                                   "e"));
    // A lone FC byte is not valid UTF-8, so this narrow text must be converted, to C3 BC, while
    // the valid UTF-8 above passes unchanged.
    protocol.writeLine(std::string("legacy \xFC")); // Windows-1252 byte of a legacy text
    // Shows that a text outside ASCII does not leave the writer in a state where later lines are
    // lost.
    protocol.writeLine(std::wstring(L"after"));
    EXPECT_EQ(messages(folder.read("run.log")),
              (std::vector<std::string>{"M\xC3\xBCller \xE2\x82\xAC",
                                        "Gr\xC3\xB6\xC3\x9F"
                                        "e",
                                        "legacy \xC3\xBC", "after"}));
}

TEST(ProtocolFile, FormatWriterFillsPlaceholdersAtItsLevel)
{
    ScratchFolder folder;
    ProtocolFile protocol;
    protocol.open(folder.path("run.log"));
    // Placeholders count from 1 and take the arguments in order. The number appears as 1234,
    // without digit grouping.
    protocol.writeLine(Format(UTXT("{1} data sources provided, {2}.")) % 1234 % UTXT("done"), 1);
    // No level was set, so the default applies, and it lets level 1 through but not level 2.
    protocol.writeLine(Format(UTXT("{1} dropped")) % 1, 2);
    EXPECT_EQ(messages(folder.read("run.log")),
              std::vector<std::string>{"1234 data sources provided, done."});
}

TEST(ProtocolFile, OpenStartsAnewUnlessAppendIsAsked)
{
    ScratchFolder folder;
    {
        ProtocolFile protocol;
        protocol.open(folder.path("run.log"));
        protocol.writeLine(std::string("one"));
    }
    {
        // The first protocol has gone out of scope, so this one opens a finished file; append mode
        // must keep "one" in it.
        ProtocolFile protocol;
        protocol.open(folder.path("run.log"), std::ios_base::app);
        protocol.writeLine(std::string("two"));
    }
    EXPECT_EQ(messages(folder.read("run.log")), (std::vector<std::string>{"one", "two"}));
    ProtocolFile protocol;
    // Without a mode the file is emptied first, so "one" and "two" are gone.
    protocol.open(folder.path("run.log"));
    protocol.writeLine(std::string("three"));
    EXPECT_EQ(messages(folder.read("run.log")), std::vector<std::string>{"three"});
}

TEST(ProtocolFile, ReopeningMovesToTheNewFile)
{
    ScratchFolder folder;
    ProtocolFile protocol;
    protocol.open(folder.path("a.log"));
    protocol.writeLine(std::string("a"));
    // Opened again without a close in between; a line that still went to the first file would show
    // up in a.log.
    protocol.open(folder.path("b.log"));
    protocol.writeLine(std::string("b"));
    EXPECT_EQ(messages(folder.read("a.log")), std::vector<std::string>{"a"});
    EXPECT_EQ(messages(folder.read("b.log")), std::vector<std::string>{"b"});
}

TEST(ProtocolFile, UnopenableFileLeavesProtocolSilent)
{
    ScratchFolder folder;
    ProtocolFile protocol;
    protocol.writeLine(std::string("before open"));
    // The folder "missing" does not exist, so the open fails. The fallback to standard error is
    // not switched on here, and the lines are dropped, but the same object must still work after a
    // later successful open.
    protocol.open(folder.path("missing/run.log"));
    protocol.writeLine(std::string("lost"));
    protocol.writeLine(std::wstring(L"lost"), 1);
    protocol.open(folder.path("run.log"));
    protocol.writeLine(std::string("found"));
    EXPECT_EQ(messages(folder.read("run.log")), std::vector<std::string>{"found"});
}

TEST(ProtocolFile, StandardErrorGetsStampedLinesAtTheLevelUntilAFileIsOpened)
{
    ScratchFolder folder;
    const std::string captured = folder.native("stderr.txt");
    // Text still buffered for the real standard error has to leave before the descriptor changes,
    // or it would end up in the captured file.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Checked before descriptor 2 is replaced, so a failure here leaves standard error as it was.
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    {
        // The block destroys the protocol while descriptor 2 still leads to the captured file.
        ProtocolFile protocol;
        protocol.setLevel(1);
        protocol.openStandardError();
        protocol.writeLine(std::string("narrow"), 1);
        // Level 2 is above the level 1 set here, so this line must be missing from the capture.
        protocol.writeLine(std::wstring(L"hidden"), 2);
        protocol.writeLine(std::wstring(L"wide \u00e4"));
        // Opening a file ends the output to standard error; the next line may appear in run.log
        // alone.
        protocol.open(folder.path("run.log"));
        protocol.writeLine(std::string("to the file"));
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(messages(folder.read("stderr.txt")),
              (std::vector<std::string>{"narrow", "wide \xc3\xa4"}));
    EXPECT_EQ(messages(folder.read("run.log")), std::vector<std::string>{"to the file"});
}

TEST(Protocol, BaseAcceptsEveryCallAndWritesNothing)
{
    ScratchFolder folder;
    Protocol protocol;
    EXPECT_EQ(protocol.getLevel(), Protocol::NORMAL_OUTPUT);
    protocol.open(folder.path("run.log"));
    protocol.writeLine(std::string("x"));
    protocol.writeLine(std::wstring(L"x"), 1);
    protocol.writeLine(Format(UTXT("{1}")) % 1, 1);
    // The base class takes the path but must not even create an empty file.
    EXPECT_FALSE(std::filesystem::exists(folder.native("run.log")));
}

TEST(Protocol, TimeStampHasDayMonthYearAndTime)
{
    EXPECT_TRUE(std::regex_match(wideToNarrow(getTimeStamp()),
                                 std::regex(R"(^\d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d$)")));
}

TEST(ProtocolProxy, ForwardsEveryWriterAndLeavesLevelsToTheTarget)
{
    // Declared outside the block so that it outlives the proxy and can be used again afterwards,
    // which shows that the proxy does not delete its target.
    RecordingProtocol target;
    {
        ProtocolProxy proxy(&target);
        // Must have no effect on forwarding: the four lines below still reach the target with
        // their levels.
        proxy.setLevel(Protocol::NO_OUTPUT);
        proxy.writeLine(std::string("a"));
        proxy.writeLine(std::string("b"), 3);
        proxy.writeLine(std::wstring(L"c"), 2);
        proxy.writeLine(Format(UTXT("{1}!")) % 5, 1);
    }
    // A formatted line arrives as narrow or wide text depending on how String is configured, hence
    // the two variants.
    EXPECT_EQ(target.lines, (std::vector<std::string>{"n:a", "n3:b", "w2:c",
#ifdef UTILITIES_NARROW_STRING
                                                      "n1:5!"
#else
                                                      "w1:5!"
#endif
                            }));
    target.writeLine(std::string("still usable"));
    EXPECT_EQ(target.lines.back(), "n:still usable");
}

TEST(ProtocolProxy, ProxyOverFileProtocolObeysTheFileLevel)
{
    ScratchFolder folder;
    ProtocolFile file;
    file.open(folder.path("run.log"));
    // The proxy holds a pointer to the file protocol, so that one is declared first and destroyed
    // last.
    ProtocolProxy proxy(&file);
    proxy.writeLine(std::string("kept"), 1);
    proxy.writeLine(std::string("dropped"), 2);
    EXPECT_EQ(messages(folder.read("run.log")), std::vector<std::string>{"kept"});
}

TEST(ProtocolFile, FileThatCannotBeWrittenFallsBackToStandardErrorWithItsReason)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string reason;
    };
    ScratchFolder folder;
    // The cases fail at different moments: a missing folder fails on opening, while /dev/full can
    // be opened and refuses the write. The reasons are the system's English error texts.
    const Case cases[] = {
        {"missing folder", folder.native("missing/run.log"), "No such file or directory"},
        {"full disk", "/dev/full", "No space left on device"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string captured = folder.native("stderr.txt");
        std::fflush(stderr);
        const int saved = ::dup(2);
        // Both cases share one capture file; O_TRUNC removes what the previous case left.
        const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(saved, 0);
        ASSERT_GE(file, 0);
        ::dup2(file, 2);
        ::close(file);
        {
            ProtocolFile protocol;
            protocol.setFallbackToStandardError(true);
            protocol.open(UTILITIES::narrowToWide(c.file));
            protocol.writeLine(std::string("first"));
            protocol.writeLine(std::string("second"));
        }
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        const std::string text = folder.read("stderr.txt");
        const std::string notice = "The protocol file " + c.file +
                                   " cannot be written: " + c.reason +
                                   ". The protocol goes to standard error.\n";
        // Searching backwards from position 0 can match at the very start alone, so this tests for
        // a prefix.
        EXPECT_EQ(text.rfind(notice, 0), 0u) << text;
        // substr throws if the start lies behind the end, so the offset is capped for a text
        // shorter than the notice. "first" must be present even when its own write revealed the
        // full disk.
        EXPECT_EQ(messages(text.substr(std::min(text.size(), notice.size()))),
                  (std::vector<std::string>{"first", "second"}));
    }
}

TEST(ProtocolFile, LinesOfSeveralThreadsNeverInterleave)
{
    ScratchFolder folder;
    ProtocolFile protocol;
    protocol.open(folder.path("protocol.txt"));
    const std::wstring longText(300, L'x');
    std::vector<std::thread> writers;
    // Each writer copies t, which changes as the loop runs. The protocol and the long text are
    // captured by reference and therefore have to outlive the threads, which the joins below
    // ensure.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 500; ++i)
                    protocol.writeLine(L"writer " + std::to_wstring(t) + L" " + longText, 1);
            });
    for (std::thread& writer : writers)
        writer.join();
    std::istringstream lines(folder.read("protocol.txt"));
    const std::regex whole("\\d\\d\\.\\d\\d\\.\\d{4} - \\d\\d:\\d\\d:\\d\\d: writer [0-3] x{300}");
    int count = 0;
    // A torn or mixed line fails the full match. The count afterwards, 4 writers times 500 lines,
    // catches lines that vanished.
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, 2000);
}
