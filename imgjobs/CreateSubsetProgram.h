#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "createSubset": cuts the layers of an image to a box given in file or map
// coordinates or as the box of an AOI file, with the model "subset.pmdl" of "modeler". The
// output may be the input itself: it is then replaced only after the model succeeded.
class CreateSubsetProgram : public BatchProgram
{
public:
    CreateSubsetProgram() = default;
    ~CreateSubsetProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
