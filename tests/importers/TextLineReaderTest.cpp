/*
 * Checks how a text file is decoded and split into lines. Each case is written to a scratch file,
 * opened and read by one shared loop, which asks good() before every line; the last test covers
 * paths that cannot be opened and the state after close().
 */
#include "importers/TextLineReader.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ORVANE::TextLineReader;
using TESTING::ScratchFolder;
using UTILITIES::String;

namespace
{
// Every line the reader gives while it is good, as the importers loop.
std::vector<String> readAll(TextLineReader& reader)
{
    std::vector<String> lines;
    String line;
    while (reader.good())
    {
        reader.readLine(line);
        lines.push_back(line);
    }
    return lines;
}
} // namespace

TEST(TextLineReader, DecodesUtf8AndWindows1252AndBothLineEnds)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<String> lines;
    };
    // A line end at the end of the file yields one more, empty line, so "a\r\nb\r\n" gives three
    // lines, and an empty file still gives one. The bytes FC and 80 are not valid UTF-8 where they
    // stand and must be read as Windows-1252.
    const Case cases[] = {
        {"byte-order mark removed",
         "\xEF\xBB\xBF"
         "A;B\nx\n",
         {L"A;B", L"x", L""}},
        {"CR LF", "a\r\nb\r\n", {L"a", L"b", L""}},
        {"no line end at the end", "a\nb", {L"a", L"b"}},
        {"Windows-1252 umlauts", "M\xFCller;\x80\n", {L"M\u00FCller;\u20AC", L""}},
        {"UTF-8 umlauts", "M\xC3\xBCller", {L"M\u00FCller"}},
        {"mark only at the start",
         "a\n\xEF\xBB\xBF"
         "b",
         {L"a", L"\uFEFFb"}},
        {"empty file", "", {L""}},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextLineReader reader;
        ASSERT_TRUE(reader.open(scratch.write("text.txt", c.content)));
        EXPECT_EQ(readAll(reader), c.lines);
    }
}

TEST(TextLineReader, RefusesFoldersAndMissingFiles)
{
    ScratchFolder scratch;
    TextLineReader reader;
    EXPECT_FALSE(reader.open(scratch.path()));
    EXPECT_FALSE(reader.good());
    EXPECT_FALSE(reader.open(scratch.path("missing.txt")));

    // A reader whose open failed can be used again.
    ASSERT_TRUE(reader.open(scratch.write("a.txt", "a\n")));
    reader.close();
    EXPECT_FALSE(reader.good());
}
