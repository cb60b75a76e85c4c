// The batch-command exporter in two runs, each next to its baseline in turns (exporter,
// baseline, exporter, baseline ...) so that both meet the same load; the medians of the rounds
// and their ratio are printed.
// - Building lines: 100,000 records (or the count given) through one command whose script only
//   builds a command line from two placeholders and hands it to "prot", next to a plain python3
//   loop that puts the values into the same script and execs it in a fresh namespace per record.
// - Starting programs: 500 records (or the count given) whose script collects one command line
//   per record for the logging stand-in program, next to "xargs -n 1" starting the same stand-in
//   once per value.
// Usage: bench_exporter_batch [records, default 100000] [rounds, default 5]
//                             [program runs, default 500]
#include "BenchSupport.h"
#include "Interleaved.h"
#include "core/DataStorage.h"
#include "exporters/ExporterBatch.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
// The script of the line-building run, with the placeholders as the exporter reads them.
const wchar_t* const LINE_SCRIPT =
    L"line = 'gdal_translate -of GTiff -b %d \"${name}\" \"out/${name}\"' % ${band}\n"
    L"prot.writeLine(line)\n";

// The baseline of the line-building run: the same script, the values put in as text.
const char* const LINE_BASELINE = R"PY(import builtins, sys, time

class CommandLine:
    def __init__(self):
        self.commands = []
    def append(self, text):
        self.commands.append(text)

class PythonProtocolProxy:
    def __init__(self):
        self.lines = []
    def writeLine(self, text):
        self.lines.append(text)

records = int(sys.argv[1])
with open(sys.argv[2], encoding="utf-8") as source:
    template = source.read()
prot = PythonProtocolProxy()
start = time.perf_counter()
for i in range(records):
    script = template.replace("${name}", "image_%06d.tif" % i).replace("${band}", str(1 + i % 3))
    space = {"__name__": "__main__", "__builtins__": builtins, "cmd": CommandLine(), "prot": prot}
    exec(script, space)
seconds = time.perf_counter() - start
if len(prot.lines) != records:
    sys.exit("wrong result")
print(seconds)
print(prot.lines[-1])
)PY";

// Counts the lines that the line-building script wrote and keeps the last one.
class LineCounter : public UTILITIES::Protocol
{
public:
    using Protocol::writeLine;
    void writeLine(const std::wstring& text, unsigned int) override
    {
        if (text.compare(0, 15, L"gdal_translate ") == 0)
        {
            ++count;
            last = text;
        }
    }
    void writeLine(const std::wstring& text) override { writeLine(text, NORMAL_OUTPUT); }
    void writeLine(const std::string& text, unsigned int level) override
    {
        writeLine(UTILITIES::narrowToWide(text), level);
    }
    void writeLine(const std::string& text) override { writeLine(text, NORMAL_OUTPUT); }

    std::size_t count = 0;
    std::wstring last;
};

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

void printComparison(const char* exporterLabel, const char* baselineLabel, long records,
                     const std::vector<double>& exporter, const std::vector<double>& baseline)
{
    const double exporterSeconds = BENCH::medianOf(exporter);
    const double baselineSeconds = BENCH::medianOf(baseline);
    std::printf("%s %.3f s median, %.1f us a record (rounds: %s)\n", exporterLabel,
                exporterSeconds, exporterSeconds * 1e6 / records, BENCH::joined(exporter).c_str());
    std::printf("%s %.3f s median, %.1f us a record (rounds: %s)\n", baselineLabel,
                baselineSeconds, baselineSeconds * 1e6 / records, BENCH::joined(baseline).c_str());
    std::printf("ratio exporter / baseline (times, medians): %.2f\n",
                exporterSeconds / baselineSeconds);
}

// One command of the exporter with the program, script and type given.
void configure(ORVANE::ExporterBatch& exporter, const std::wstring& program,
               const std::wstring& script)
{
    UTILITIES::Settings settings(exporter.getSettings());
    settings.setValue(ORVANE::ExporterBatch::BATCHCOMMAND_TITLE, UTXT("bench"), true);
    settings.setValue(ORVANE::ExporterBatch::BATCH_COMMAND, program, true);
    settings.setValue(ORVANE::ExporterBatch::BATCH_PARAMETERS, script, true);
    settings.setValue(ORVANE::ExporterBatch::BATCH_TYPE, UTXT("Extern"), true);
    exporter.setSettings(settings);
}

void setTextColumns(ORVANE::DataStorage& storage, const UTILITIES::StringList& names)
{
    ORVANE::ValidatorList validators;
    for (std::size_t i = 0; i < names.size(); ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    storage.setColumns(names, std::move(validators));
}

// The line-building run; false when a run failed or the lines differ.
bool buildLines(long records, int rounds, const std::string& folder)
{
    ORVANE::ExporterBatch exporter;
    LineCounter lines;
    UTILITIES::ProgressHandler progress;
    exporter.setProtocol(&lines);
    exporter.setProgressHandler(&progress);
    configure(exporter, UTXT("/bin/true"), LINE_SCRIPT);

    ORVANE::DataStorage storage;
    setTextColumns(storage, {UTXT("name"), UTXT("band")});
    for (long i = 0; i < records; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "image_%06ld.tif", i);
        storage.addRecord({UTILITIES::narrowToWide(name), std::to_wstring(1 + i % 3)});
    }
    storage.setImportComplete(true);

    const std::string script = folder + "/lines.py";
    std::ofstream(script) << LINE_BASELINE;
    const std::string templateFile = folder + "/template.txt";
    std::ofstream(templateFile) << UTILITIES::wideToNarrow(LINE_SCRIPT);
    std::vector<double> exporterTimes;
    std::vector<double> baselineTimes;
    std::wstring baselineLast;
    for (int round = 0; round < rounds; ++round)
    {
        lines.count = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool exported = exporter.exportData({}, storage);
        exporterTimes.push_back(BENCH::secondsSince(start));
        if (!exported || exporter.hadFailedRecords() ||
            lines.count != static_cast<std::size_t>(records))
        {
            std::fprintf(stderr, "the exporter failed (%zu lines)\n", lines.count);
            return false;
        }

        // posix_spawn, not fork: see bench_scripthost.
        const std::string output = folder + "/lines.out";
        const BENCH::Usage usage = BENCH::runProgram(
            {SCRIPTHOST_PYTHON_EXECUTABLE, script, std::to_string(records), templateFile}, output);
        std::ifstream in(output);
        double seconds = -1;
        std::string last;
        if (usage.status != 0 || !(in >> seconds) || !std::getline(in >> std::ws, last))
        {
            std::fprintf(stderr, "python3 failed (status %d)\n", usage.status);
            return false;
        }
        baselineTimes.push_back(seconds);
        baselineLast = UTILITIES::narrowToWide(last);
    }
    std::printf("-- building lines: %ld records, %d rounds (exporter and python3 in turns)\n",
                records, rounds);
    std::printf("last line: %s\n", UTILITIES::wideToNarrow(lines.last).c_str());
    if (lines.last != baselineLast)
    {
        std::fprintf(stderr, "python3 built another line: %s\n",
                     UTILITIES::wideToNarrow(baselineLast).c_str());
        return false;
    }
    printComparison("exporter:    ", "python3 loop:", records, exporterTimes, baselineTimes);
    return true;
}

// The program-starting run; false when a run failed or a program run is missing.
bool startPrograms(long records, int rounds, const std::string& folder)
{
    const std::string standIn = ORVANE_BENCH_STAND_IN;
    const std::string exporterLog = folder + "/exporter.log";
    const std::string xargsLog = folder + "/xargs.log";

    ORVANE::ExporterBatch exporter;
    UTILITIES::Protocol quiet;
    UTILITIES::ProgressHandler progress;
    exporter.setProtocol(&quiet);
    exporter.setProgressHandler(&progress);
    configure(exporter, UTILITIES::narrowToWide(standIn), UTXT("cmd.append('${a}')"));

    ORVANE::DataStorage storage;
    setTextColumns(storage, {UTXT("a")});
    std::ofstream values(folder + "/values.txt");
    for (long i = 0; i < records; ++i)
    {
        const std::string value = "value" + std::to_string(i);
        storage.addRecord({UTILITIES::narrowToWide(value)});
        values << value << '\n';
    }
    values.close();
    storage.setImportComplete(true);

    std::vector<double> exporterTimes;
    std::vector<double> xargsTimes;
    for (int round = 0; round < rounds; ++round)
    {
        std::remove(exporterLog.c_str());
        std::remove(xargsLog.c_str());
        ::setenv("ORVANE_LOG_FILE", exporterLog.c_str(), 1);
        auto start = std::chrono::steady_clock::now();
        const bool exported = exporter.exportData({}, storage);
        exporterTimes.push_back(BENCH::secondsSince(start));

        ::setenv("ORVANE_LOG_FILE", xargsLog.c_str(), 1);
        start = std::chrono::steady_clock::now();
        const int xargsStatus =
            runAndWait({"/usr/bin/xargs", "-n", "1", "-a", folder + "/values.txt", standIn});
        xargsTimes.push_back(BENCH::secondsSince(start));

        const std::size_t exporterLines = countLines(exporterLog);
        const std::size_t xargsLines = countLines(xargsLog);
        if (!exported || exporter.hadFailedRecords() ||
            exporterLines != static_cast<std::size_t>(records) ||
            xargsLines != static_cast<std::size_t>(records) || xargsStatus != 0)
        {
            std::fprintf(stderr,
                         "incomplete: exporter %zu program runs (export %s), xargs %zu "
                         "(status %d)\n",
                         exporterLines, exported ? "ok" : "failed", xargsLines, xargsStatus);
            return false;
        }
    }
    std::printf("-- starting programs: %ld records, %d rounds (exporter and xargs -n 1 in turns)\n",
                records, rounds);
    printComparison("exporter:  ", "xargs -n 1:", records, exporterTimes, xargsTimes);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const long programRuns = argc > 3 ? std::atol(argv[3]) : 500;
    BENCH::BenchFolder folder;
    if (folder.path().empty() || records <= 0 || rounds <= 0 || programRuns <= 0)
    {
        std::fprintf(stderr, "usage: bench_exporter_batch [records] [rounds] [program runs]\n");
        return 2;
    }
    const bool ok = buildLines(records, rounds, folder.path()) &&
                    startPrograms(programRuns, rounds, folder.path());
    return ok ? 0 : 1;
}
