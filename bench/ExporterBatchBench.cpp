// The batch-command exporter over 5,000 records (or the count given), one command whose script
// collects one command line per record for the logging stand-in program, next to
// "xargs -n 1" starting the same stand-in once per value, in the same run.
#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "exporters/ExporterBatch.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
int runAndWait(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t countLines(const std::string& path)
{
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}
} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 5000;
    BENCH::BenchFolder folder;
    if (folder.path().empty() || records <= 0)
    {
        std::fprintf(stderr, "usage: bench_exporter_batch [records]\n");
        return 2;
    }
    const std::string standIn = ORVANE_BENCH_STAND_IN;
    const std::string exporterLog = folder.path() + "/exporter.log";
    const std::string xargsLog = folder.path() + "/xargs.log";

    // The exporter.
    ORVANE::ExporterBatch exporter;
    UTILITIES::Protocol quiet;
    UTILITIES::ProgressHandler progress;
    exporter.setProtocol(&quiet);
    exporter.setProgressHandler(&progress);
    UTILITIES::Settings settings(exporter.getSettings());
    settings.setValue(ORVANE::ExporterBatch::BATCHCOMMAND_TITLE, UTXT("bench"), true);
    settings.setValue(ORVANE::ExporterBatch::BATCH_COMMAND, UTILITIES::narrowToWide(standIn), true);
    settings.setValue(ORVANE::ExporterBatch::BATCH_PARAMETERS, UTXT("cmd.append('${a}')"), true);
    settings.setValue(ORVANE::ExporterBatch::BATCH_TYPE, UTXT("Extern"), true);
    exporter.setSettings(settings);

    ORVANE::DataStorage storage;
    ORVANE::ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    storage.setColumns({UTXT("a")}, std::move(validators));
    std::ofstream values(folder.path() + "/values.txt");
    for (int i = 0; i < records; ++i)
    {
        const std::string value = "value" + std::to_string(i);
        storage.addRecord({UTILITIES::narrowToWide(value)});
        values << value << '\n';
    }
    values.close();
    storage.setImportComplete(true);

    ::setenv("ORVANE_LOG_FILE", exporterLog.c_str(), 1);
    auto start = std::chrono::steady_clock::now();
    const bool exported = exporter.exportData({}, storage);
    const double exporterSeconds = BENCH::secondsSince(start);

    ::setenv("ORVANE_LOG_FILE", xargsLog.c_str(), 1);
    start = std::chrono::steady_clock::now();
    const int xargsStatus =
        runAndWait({"/usr/bin/xargs", "-n", "1", "-a", folder.path() + "/values.txt", standIn});
    const double xargsSeconds = BENCH::secondsSince(start);

    const std::size_t exporterLines = countLines(exporterLog);
    const std::size_t xargsLines = countLines(xargsLog);
    std::printf("records: %d\n", records);
    std::printf("exporter: %.3f s (%zu program runs logged, export %s, failed records: %s)\n",
                exporterSeconds, exporterLines, exported ? "ok" : "failed",
                exporter.hadFailedRecords() ? "yes" : "no");
    std::printf("xargs -n 1: %.3f s (%zu program runs logged, status %d)\n", xargsSeconds,
                xargsLines, xargsStatus);
    std::printf("ratio exporter / xargs: %.2f (target: at most 1.5)\n",
                exporterSeconds / xargsSeconds);
    const bool complete = exported && !exporter.hadFailedRecords() &&
                          exporterLines == static_cast<std::size_t>(records) &&
                          xargsLines == static_cast<std::size_t>(records) && xargsStatus == 0;
    return complete ? 0 : 1;
}
