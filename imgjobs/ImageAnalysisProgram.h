#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "getImageProperties": the header of one image as text results, on request with
// corner coordinates, pixel size and one descriptor table of every layer.
class ImageAnalysisProgram : public BatchProgram
{
public:
    ImageAnalysisProgram() = default;
    ~ImageAnalysisProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
