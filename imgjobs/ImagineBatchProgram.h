#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "runImagineBatch": runs a program of the imaging toolkit by name with an argument
// text, through a parameter file or on the command line, and waits for it.
class ImagineBatchProgram : public BatchProgram
{
public:
    ImagineBatchProgram() = default;
    ~ImagineBatchProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
