#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "queryImagine": the projection names, parameter forms, datums, spheroids, map
// units and interpolation methods the programs accept, for callers to offer as choices.
class QueryImagineProgram : public BatchProgram
{
public:
    QueryImagineProgram() = default;
    ~QueryImagineProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }
};
} // namespace IMGJOBS
