#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "blockFileProgram": writes the photogrammetric block of a camera survey from the
// images and a few numbers per image.
class BlockFileProgram : public BatchProgram
{
public:
    BlockFileProgram() = default;
    ~BlockFileProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
