// Runs records through the script host as the batch commands do (a new interpreter object, a
// command line and a protocol proxy bound as "cmd" and "prot", one script, getCommands) and
// prints records per second next to the same loop in plain python3 (a fresh namespace and exec
// per record), measured in the same run. Usage: bench_scripthost [record count, default 100000].

#include "BenchSupport.h"
#include "scripthost/CommandLine.h"
#include "scripthost/PythonInterpreter.h"
#include "scripthost/PythonProtocolProxy.h"
#include "utilities/BatchJob.h"
#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
// The baseline: the same work without the host, in the interpreter the host embeds.
const char* const BASELINE = R"PY(import builtins, sys, time

class CommandLine:
    def __init__(self):
        self.commands = []
    def append(self, text):
        self.commands.append(text)

class PythonProtocolProxy:
    def writeLine(self, text):
        pass

records = int(sys.argv[1])
start = time.perf_counter()
for i in range(records):
    cmd = CommandLine()
    prot = PythonProtocolProxy()
    space = {"__name__": "__main__", "__builtins__": builtins, "cmd": cmd, "prot": prot}
    exec("cmd.append('gdal_translate in_%d.tif out_%d.tif')" % (i, i), space)
    if len(cmd.commands) != 1:
        sys.exit("wrong result")
print(time.perf_counter() - start)
)PY";

// Seconds for the records through the script host; negative when a record failed.
double runHost(long records)
{
    UTILITIES::Protocol discard;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < records; ++i)
    {
        SCRIPTHOST::PythonInterpreter interpreter;
        SCRIPTHOST::CommandLine commands;
        SCRIPTHOST::PythonProtocolProxy proxy(&discard);
        interpreter.addClassVariable("cmd", commands);
        interpreter.addClassVariable("prot", proxy);
        const std::wstring number = std::to_wstring(i);
        if (!interpreter.interprete(L"cmd.append('gdal_translate in_" + number + L".tif out_" +
                                    number + L".tif')") ||
            commands.getCommands().size() != 1)
        {
            std::fprintf(stderr, "record %ld failed: %s\n", i,
                         UTILITIES::wideToNarrow(interpreter.getErrorMessage()).c_str());
            return -1;
        }
    }
    return BENCH::secondsSince(start);
}

// Seconds that plain python3 needs for the loop; negative when it could not run.
double runBaseline(long records, const std::string& folder)
{
    const std::string script = folder + "/baseline.py";
    std::ofstream(script) << BASELINE;
    UTILITIES::BatchJob job(-1);
    job.setCaptureOutput(true);
    if (!job.run(UTILITIES::narrowToWide(SCRIPTHOST_PYTHON_EXECUTABLE),
                 L"\"" + UTILITIES::narrowToWide(script) + L"\" " + std::to_wstring(records)))
    {
        std::fprintf(stderr, "python3 failed: %s\n",
                     UTILITIES::wideToNarrow(job.getErrorMessage()).c_str());
        return -1;
    }
    return UTILITIES::toDouble(job.output);
}
} // namespace

int main(int argc, char** argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 100000;
    if (records <= 0)
    {
        std::fprintf(stderr, "usage: bench_scripthost [record count > 0]\n");
        return 2;
    }
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const double host = runHost(records);
    const double baseline = runBaseline(records, folder.path());
    if (host <= 0 || baseline <= 0)
        return 1;
    const double hostRate = records / host;
    const double baselineRate = records / baseline;
    std::printf("records:                    %ld\n", records);
    std::printf("script host:                %.0f records/s (%.2f s)\n", hostRate, host);
    std::printf("python3 %s: %.0f records/s (%.2f s)\n", SCRIPTHOST_PYTHON_EXECUTABLE, baselineRate,
                baseline);
    std::printf("ratio host/baseline:        %.2f\n", hostRate / baselineRate);
    return 0;
}
