#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "resampleProgram": rectifies an image with a geometric model chosen by name (the
// polynomial fitted to control points, an RPC sensor model or the SAR model), or calibrates the
// input image with it; optionally returns pixel size, bounding box, active footprint and the
// error of every control point.
class ResampleProgram : public BatchProgram
{
public:
    ResampleProgram();
    ~ResampleProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
