#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "createAOI": writes a polygon AOI file from points given in file or map
// coordinates, with the georeference of an image or of given projection values.
class CreateAOIProgram : public BatchProgram
{
public:
    CreateAOIProgram() = default;
    ~CreateAOIProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
