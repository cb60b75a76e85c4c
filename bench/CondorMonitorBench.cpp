// One refresh of the HTCondor monitor's job table (10,000 jobs) and slot table (1,000 slots) with
// their views attached, offscreen: the worker's tool call and row building plus the model's merge,
// after 10% of the records changed, 10% went and 10% came. Beside it, the same run's baseline:
// the bare tool call capturing the same answer. The tools are scripts that print prepared answers.
// Refresh and bare call take turns (A, B, A, B ...; each refresh between the two answers, so that
// every one merges changes); the medians are printed.
// Usage: bench_condor_monitor [rounds, default 9].

#include "BenchSupport.h"
#include "gui/CondorJobModel.h"
#include "gui/CondorSlotModel.h"
#include "utilities/BatchJob.h"
#include "utilities/StringHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr int JOBS = 10000;
constexpr int SLOTS = 1000;
const std::string HOST = "@execute-node.rechenzentrum.example.org";

void writeScript(const std::string& path, const std::string& answer)
{
    std::ofstream(path) << "#!/bin/sh\nexec cat '" << answer << "'\n";
    ::chmod(path.c_str(), 0700);
}

// Job records of a generation: jobs in [first, last) are in the queue; every tenth one of
// `changedFrom` on has another state.
void writeJobAnswer(const std::string& path, int first, int last, int generation)
{
    std::ofstream out(path);
    for (int i = first; i < last; ++i)
    {
        const int status = (generation > 0 && i % 10 == 0) ? 1 : 2;
        out << i << ",4711." << i << ",0," << (i % 60) << "," << (i % 3600) << "," << status
            << ",slot" << (i % SLOTS) + 1 << HOST << "/job-" << i
            << "-with-a-long-remote-path-that-a-pool-of-this-size-may-well-report-for-its-jobs;";
    }
}

void writeSlotAnswer(const std::string& path, int first, int last, int generation)
{
    std::ofstream out(path);
    for (int i = first; i < last; ++i)
        out << "slot" << i << HOST << "," << ((generation > 0 && i % 10 == 0) ? "Busy" : "Idle")
            << ",102400," << 4096 + i << ",X86_64,LINUX;";
}

template <typename Model, typename Update> double tick(Model& model, Update update)
{
    // A refresh the model's own timer started meanwhile (its interval is one second) ends and is
    // merged first: the measured one starts alone.
    model.stop();
    model.waitForThread();
    QCoreApplication::processEvents();
    model.stop();
    QElapsedTimer timer;
    timer.start();
    (model.*update)();
    while (!model.isTimerActive())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double bareCall(const std::string& tool)
{
    UTILITIES::BatchJob job(-1);
    job.setQuoteProgram(true);
    job.setCaptureOutput(true);
    job.pipeBufferSize = 2000000;
    QElapsedTimer timer;
    timer.start();
    job.run(UTILITIES::narrowToWide(tool), L"-format x y");
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    BENCH::BenchFolder folder;
    if (folder.path().empty())
        return 1;
    const std::string bin = folder.path() + "/bin/";
    std::filesystem::create_directories(bin);
    const std::string root = folder.path() + "/Orvane_Condor_1";
    std::string dirs;
    for (int i = 0; i < JOBS; ++i)
        dirs += (i ? ";" : "") + root + "/Block_" + std::to_string(i);
    std::filesystem::create_directories(root);
    // The monitor reads only the user's own working folders (mode 0700).
    ::chmod(root.c_str(), 0700);
    std::ofstream(root + "/condorInfo.txt")
        << "NBLOCKS=" << JOBS
        << "\nUNIQUE_ID=4711\nCREATIONDATE=17.12.2026 - 05:00:00\nBLOCKDIRS=" << dirs << "\n";

    writeScript(bin + "condor_q", folder.path() + "/jobs.txt");
    writeScript(bin + "condor_status", folder.path() + "/slots.txt");

    GUI::CondorJobModel jobs(UTILITIES::narrowToWide(bin));
    GUI::CondorSlotModel slotModel(UTILITIES::narrowToWide(bin));
    jobs.stop();
    slotModel.stop();
    QTableView jobView;
    jobView.setModel(&jobs);
    jobView.resize(600, 400);
    jobView.show();
    QTableView slotView;
    slotView.setModel(&slotModel);
    slotView.resize(600, 400);
    slotView.show();
    jobs.setFolder(QString::fromStdString(root));

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<double> jobTicks, jobBaselines, slotTicks, slotBaselines;
    int jobRows = 0;
    int slotRows = 0;
    double answerSize = 0.0;
    for (int round = 0; round < rounds; ++round)
    {
        // First fill, then the measured refresh: 10% gone at the start, 10% new at the end.
        writeJobAnswer(folder.path() + "/jobs.txt", 0, JOBS * 9 / 10, 0);
        writeSlotAnswer(folder.path() + "/slots.txt", 0, SLOTS * 9 / 10, 0);
        tick(jobs, &GUI::CondorJobModel::updateJobList);
        tick(slotModel, &GUI::CondorSlotModel::updateSlotList);
        writeJobAnswer(folder.path() + "/jobs.txt", JOBS / 10, JOBS, 1);
        writeSlotAnswer(folder.path() + "/slots.txt", SLOTS / 10, SLOTS, 1);
        answerSize = static_cast<double>(std::filesystem::file_size(folder.path() + "/jobs.txt"));

        jobTicks.push_back(tick(jobs, &GUI::CondorJobModel::updateJobList));
        jobRows = jobs.rowCount();
        jobBaselines.push_back(bareCall(bin + "condor_q"));
        slotTicks.push_back(tick(slotModel, &GUI::CondorSlotModel::updateSlotList));
        slotRows = slotModel.rowCount();
        slotBaselines.push_back(bareCall(bin + "condor_status"));
    }
    const double jobTick = median(jobTicks);
    const double jobBaseline = median(jobBaselines);
    const double slotTick = median(slotTicks);
    const double slotBaseline = median(slotBaselines);
    std::printf("medians of %d interleaved rounds\n", rounds);
    std::printf("jobs:  %d rows, answer %.2f MB: refresh %.1f ms | bare condor_q %.1f ms | ratio "
                "%.2f\n",
                jobRows, answerSize / 1e6, jobTick * 1e3, jobBaseline * 1e3, jobTick / jobBaseline);
    std::printf("slots: %d rows: refresh %.1f ms | bare condor_status %.1f ms | ratio %.2f\n",
                slotRows, slotTick * 1e3, slotBaseline * 1e3, slotTick / slotBaseline);
    jobs.stopAll();
    slotModel.stopAll();
    jobs.waitForThread();
    slotModel.waitForThread();
    return 0;
}
