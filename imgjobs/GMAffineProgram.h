#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "executeGMAffine": rotates (clockwise, about the image centre), scales and shifts
// an image in its own map coordinate system; the four moved corners become the control points of
// an order-1 run of "executeGMPolynomial", which writes the new image.
class GMAffineProgram : public BatchProgram
{
public:
    GMAffineProgram() = default;
    ~GMAffineProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
