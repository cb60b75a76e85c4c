#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "rspProgram": writes the relative stereo-pair file of two images.
class RelativeStereoPairProgram : public BatchProgram
{
public:
    RelativeStereoPairProgram() = default;
    ~RelativeStereoPairProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
