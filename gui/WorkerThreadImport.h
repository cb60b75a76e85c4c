#pragma once

#include "WorkerThread.h"
#include "core/DynamicData.h"

namespace GUI
{
// Runs the project's import with the run-time parameters of the next run.
class WorkerThreadImport : public WorkerThread
{
public:
    explicit WorkerThreadImport(ORVANE::OrvaneProject* project);
    void setParameters(const ORVANE::RunParameters& parameters) { m_parameters = parameters; }

protected:
    void run() override;

private:
    ORVANE::RunParameters m_parameters;
};
} // namespace GUI
