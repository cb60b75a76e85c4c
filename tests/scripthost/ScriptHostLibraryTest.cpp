/*
 * Runs nm on the built library and checks the names it exports. The helper turns nm's output into
 * a list of demangled names; the test requires each name to start with one of the allowed prefixes
 * and at least one to be the interpreter's entry function.
 */
#include "utilities/BatchJob.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// The demangled names of the functions and data that the library exports, as nm lists them.
std::vector<std::string> exportedSymbols(const std::string& library, std::string& error)
{
    UTILITIES::BatchJob nm(60);
    nm.setCaptureOutput(true);
    std::vector<std::string> symbols;
    if (!nm.run(L"nm", L"-D --defined-only -C \"" + UTILITIES::narrowToWide(library) + L"\""))
    {
        error = UTILITIES::wideToNarrow(nm.getErrorMessage());
        return symbols;
    }
    std::istringstream lines(UTILITIES::wideToNarrow(nm.output));
    std::string line;
    while (std::getline(lines, line))
    {
        // "<address> <kind> <name>"
        const std::size_t kind = line.find(' ');
        // The name starts three characters after the first blank: in "0010 T f" that blank is at 4
        // and the name at 7. The length check keeps substr from throwing on a shorter line.
        if (kind != std::string::npos && kind + 3 <= line.size())
            symbols.push_back(line.substr(kind + 3));
    }
    return symbols;
}

TEST(ScriptHostLibrary, ExportsOnlyItsOwnClasses)
{
    std::string error;
    const std::vector<std::string> symbols = exportedSymbols(SCRIPTHOST_LIBRARY_FILE, error);
    // An empty list would pass the prefix loop unchecked, so it ends the test here, with nm's
    // error text.
    ASSERT_FALSE(symbols.empty()) << "no exported symbol in " << SCRIPTHOST_LIBRARY_FILE << ": "
                                  << error;
    const std::vector<std::string> ownPrefixes = {
        "SCRIPTHOST::", "typeinfo for SCRIPTHOST::", "typeinfo name for SCRIPTHOST::",
        "vtable for SCRIPTHOST::"};
    bool interpreterFound = false;
    for (const std::string& symbol : symbols)
    {
        bool own = false;
        for (const std::string& prefix : ownPrefixes)
            own = own || symbol.rfind(prefix, 0) == 0;
        EXPECT_TRUE(own) << "exported: " << symbol;
        interpreterFound =
            interpreterFound || symbol.rfind("SCRIPTHOST::PythonInterpreter::interprete(", 0) == 0;
    }
    EXPECT_TRUE(interpreterFound);
}
} // namespace
