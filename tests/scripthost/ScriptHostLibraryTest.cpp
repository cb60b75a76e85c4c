#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The demangled names of the functions and data that the library exports.
std::vector<std::string> exportedSymbols(const std::string& library)
{
    std::vector<std::string> symbols;
    const std::string command = "nm -D --defined-only -C '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return symbols;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
    {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // "<address> <kind> <name>"
        const std::size_t kind = line.find(' ');
        if (kind == std::string::npos || kind + 3 > line.size())
            continue;
        symbols.push_back(line.substr(kind + 3));
    }
    return symbols;
}

TEST(ScriptHostLibrary, ExportsOnlyItsOwnClasses)
{
    const std::vector<std::string> symbols = exportedSymbols(SCRIPTHOST_LIBRARY_FILE);
    ASSERT_FALSE(symbols.empty()) << "nm found no exported symbol in " << SCRIPTHOST_LIBRARY_FILE;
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
