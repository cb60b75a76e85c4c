#pragma once

#include "utilities/ProgressHandler.h"

namespace GUI
{
// Prints every status text of a batch run as a line on standard output; progress values are not
// shown on the console.
class ConsoleProgressHandler : public UTILITIES::ProgressHandler
{
public:
    ConsoleProgressHandler() = default;
    ~ConsoleProgressHandler() override = default;

    void setStatus(std::string status) override;
    void setStatus(std::wstring status) override;
    void updateProgress(std::uint32_t percent) override;
};
} // namespace GUI
