#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "panSharpening": merges a panchromatic and a multispectral image into one
// pan-sharpened image. It leaves no results; callers use its boolean result and protocol lines.
class PanSharpenProgram : public BatchProgram
{
public:
    PanSharpenProgram() = default;
    ~PanSharpenProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
