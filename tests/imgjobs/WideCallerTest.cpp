// The library as the program uses it: linked as a shared library into code built with the wide
// utilities, with a wide protocol and a wide progress handler.
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/ProgressHandler.h"
#include "utilities/ProtocolProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using IMGJOBS::BatchProgram;
using IMGJOBS::BatchProgramFactory;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

// Stops the build if String is narrow, because the tests below would then no longer cover a caller
// with wide utilities.
static_assert(std::is_same_v<UTILITIES::String, std::wstring>, "built with the wide utilities");

namespace
{
// Records the status texts in order and shows which overload the library called. Narrow texts are
// kept as they are, while a wide text of five characters becomes "wide:5" and so cannot equal an
// expected narrow text.
class RecordingProgress : public UTILITIES::ProgressHandler
{
public:
    void setStatus(std::string status) override { statuses.push_back(status); }
    void setStatus(std::wstring status) override
    {
        statuses.push_back("wide:" + std::to_string(status.size()));
    }
    std::vector<std::string> statuses;
};

// Lets a unique_ptr give the program back through the factory that created it, instead of calling
// delete in the test's own code. The factory takes the address of the pointer, which here is the
// local parameter.
struct ProgramDeleter
{
    void operator()(BatchProgram* program) const
    {
        BatchProgramFactory::deleteBatchProgram(&program);
    }
};
} // namespace

TEST(WideCaller, RunsImagineSettingsWithWideProtocolAndProgressHandler)
{
    ScratchFolder folder;
    // Set before the first call into the library, so whatever it looks up through APPDATA during
    // the test leads to the scratch folder.
    ScopedEnvironment appData("APPDATA", folder.native());
    ASSERT_TRUE(BatchProgramFactory::checkLoadableDLLs());
    std::unique_ptr<BatchProgram, ProgramDeleter> program(
        BatchProgramFactory::createBatchProgram("imagineSettings"));
    ASSERT_NE(program, nullptr);
    TESTING::RecordingProtocol protocol;
    RecordingProgress progress;
    // The proxy is handed over to the program and not deleted here. The protocol and the progress
    // handler stay on the stack; they are declared after the program and therefore end before it.
    program->setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    program->setProgressHandler(&progress);

    // "Get" is refused because the case counts. The run does not stop at the first fault: one text
    // for the operation, three for missing parameters and a closing one make five.
    EXPECT_FALSE(program->runProgram({{"operation", "Get"}}));
    EXPECT_EQ(protocol.texts(),
              (std::vector<std::string>{
                  "Only values 'get or 'set' are allowed for parameter 'operation'.",
                  "Parameter 'pdfName' not found.", "Parameter 'elementName' not found.",
                  "Parameter 'type' not found.", "Not all required parameters were found."}));

    ASSERT_TRUE(program->runProgram({{"operation", "set"},
                                     {"pdfName", "eimg"},
                                     {"elementName", "compression_ratio"},
                                     {"type", "number"},
                                     {"value", "2.5"}}));
    ASSERT_TRUE(program->runProgram({{"operation", "get"},
                                     {"pdfName", "eimg"},
                                     {"elementName", "compression_ratio"},
                                     {"type", "number"}}));
    // The preference was written as "2.5" and comes back as a number printed with six decimals.
    EXPECT_EQ(program->getResult().at("compression_ratio"), "2.500000");
    // The refused run left no status, so there is one entry for each successful run, both through
    // the narrow overload.
    EXPECT_EQ(progress.statuses,
              (std::vector<std::string>{"Writing preference eimg/compression_ratio",
                                        "Reading preference eimg/compression_ratio"}));
}

TEST(WideCaller, HandlerDestroyedFirstLeavesTheProgramUsable)
{
    ASSERT_TRUE(BatchProgramFactory::checkLoadableDLLs());
    std::unique_ptr<BatchProgram, ProgramDeleter> program(
        BatchProgramFactory::createBatchProgram("runImagineBatch"));
    {
        // The handler ends with this block while the program still lives. The later run must not
        // reach it any more.
        RecordingProgress progress;
        program->setProgressHandler(&progress);
    }
    TESTING::RecordingProtocol protocol;
    program->setProtocol(new UTILITIES::ProtocolProxy(&protocol));
    EXPECT_FALSE(program->runProgram({}));
    EXPECT_EQ(protocol.texts().size(), 3u);
}

TEST(WideCaller, LibraryExportsNoUtilitiesSymbol)
{
    // Lists the defined dynamic symbols, with C++ names made readable. The single quotes keep a
    // path with blanks in one piece for the shell.
    const std::string command =
        std::string("nm -DC --defined-only '") + ORVANE_TEST_IMGJOBS_LIBRARY + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        listing.append(buffer, got);
    // pclose returns the exit status of the command, so a failed nm is noticed and not taken for a
    // short list.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_NE(listing.find("IMGJOBS::BatchProgramFactory::createBatchProgram"), std::string::npos);
    EXPECT_NE(listing.find("IMGJOBS::ImagineBatchJob::run"), std::string::npos);
    // No symbol of the library's own utilities, imaging layer or JSON reader is visible; the
    // interface names utilities types only in its parameters.
    std::size_t start = 0;
    int symbols = 0;
    while (start < listing.size())
    {
        // For a last line without a line break find returns npos, and the minimum turns that into
        // the end of the text.
        const std::size_t end = std::min(listing.find('\n', start), listing.size());
        std::string symbol = listing.substr(start, end - start);
        start = end + 1;
        const std::size_t type = symbol.find(' ');
        if (type == std::string::npos || type + 3 > symbol.size())
            continue;
        // A line reads like "0000000000001234 T name". The first blank is at 16, and 16 + 3 = 19
        // skips the blank, the type letter and the second blank.
        symbol = symbol.substr(type + 3);
        // Tables and type information carry the class name behind such a prefix. Without cutting
        // it, "vtable for IMAGINE::X" would not begin with a hidden namespace and would slip
        // through.
        for (const char* prefix : {"vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ",
                                   "guard variable for ", "non-virtual thunk to "})
            if (symbol.rfind(prefix, 0) == 0)
                symbol = symbol.substr(std::string(prefix).size());
        ++symbols;
        for (const char* hidden : {"UTILITIES::", "IMAGINE::", "EML::", "Json::"})
            EXPECT_NE(symbol.rfind(hidden, 0), 0u) << symbol;
    }
    // Without this lower limit an empty or misread list would pass, since the loop would then have
    // checked nothing.
    EXPECT_GT(symbols, 10);
}
