#pragma once

#include "BatchProgram.h"

#include <string>

namespace IMAGINE
{
struct ModelDescription;
}

namespace IMGJOBS
{
// The program "executeGMPolynomial": fits a polynomial between the input image and the reference
// system from control points given as text, and writes a rectified image through
// "resampleprocess" or, with "calibrateOnly", writes the calibration into the input image.
class GMPolynomialProgram : public BatchProgram
{
public:
    GMPolynomialProgram() = default;
    ~GMPolynomialProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

    // Writes the polynomial model file (".gms"). False with the reason.
    static bool writeModelFile(const IMAGINE::ModelDescription& model, const std::string& path,
                               std::string& error);

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
