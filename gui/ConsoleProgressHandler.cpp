#include "ConsoleProgressHandler.h"

#include "utilities/StringHelpers.h"

#include <cstdio>

namespace GUI
{
// Both forms go out as UTF-8 through the narrow stream, so that the console never mixes wide and
// narrow output on one stream.
void ConsoleProgressHandler::setStatus(std::string status)
{
    std::fputs(status.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ConsoleProgressHandler::setStatus(std::wstring status)
{
    setStatus(UTILITIES::wideToNarrow(status));
}

void ConsoleProgressHandler::updateProgress(std::uint32_t) {}
} // namespace GUI
