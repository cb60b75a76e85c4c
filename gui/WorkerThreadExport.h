#pragma once

#include "WorkerThread.h"
#include "core/DynamicData.h"

namespace GUI
{
// Runs the project's export with the run-time parameters of the next run; when this process is
// the HTCondor master, packs the records for the pool and submits them instead.
class WorkerThreadExport : public WorkerThread
{
public:
    explicit WorkerThreadExport(ORVANE::OrvaneProject* project);
    void setParameters(const ORVANE::RunParameters& parameters) { m_parameters = parameters; }

protected:
    void run() override;

private:
    ORVANE::RunParameters m_parameters;
};
} // namespace GUI
