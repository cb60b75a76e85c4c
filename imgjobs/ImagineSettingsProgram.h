#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "imagineSettings": reads or writes one user preference of the imaging programs.
class ImagineSettingsProgram : public BatchProgram
{
public:
    ImagineSettingsProgram() = default;
    ~ImagineSettingsProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
