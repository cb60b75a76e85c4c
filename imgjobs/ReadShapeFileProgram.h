#pragma once

#include "BatchProgram.h"

namespace IMGJOBS
{
// The program "readShapeFile": every shape of a shape file as geometry JSON, with its record's
// attributes.
class ReadShapeFileProgram : public BatchProgram
{
public:
    ReadShapeFileProgram() = default;
    ~ReadShapeFileProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

private:
    bool run(const ParameterMap& parameters);
};
} // namespace IMGJOBS
