// Runs records through the script host as the batch commands do (a new interpreter object, a
// command line and a protocol proxy bound as "cmd" and "prot", one script, getCommands) next to
// the same loop in plain python3 (a fresh namespace and exec of the script's text per record).
// Host and baseline take turns (host, python3, host, python3 ...) so that both meet the same
// load; the medians of the rounds and their ratio are printed, for a one-line script
// (cmd.append(...)) and for an empty one.
// Usage: bench_scripthost [record count, default 100000] [rounds, default 5].

#include "BenchSupport.h"
#include "Interleaved.h"
#include "scripthost/CommandLine.h"
#include "scripthost/PythonInterpreter.h"
#include "scripthost/PythonProtocolProxy.h"
#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The baseline: the same work without the host, in the interpreter the host embeds. The
// second argument names the script: "line" appends one command line, "empty" does nothing.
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
empty = sys.argv[2] == "empty"
start = time.perf_counter()
for i in range(records):
    cmd = CommandLine()
    prot = PythonProtocolProxy()
    space = {"__name__": "__main__", "__builtins__": builtins, "cmd": cmd, "prot": prot}
    if empty:
        exec("", space)
    else:
        exec("cmd.append('gdal_translate in_%d.tif out_%d.tif')" % (i, i), space)
        if len(cmd.commands) != 1:
            sys.exit("wrong result")
print(time.perf_counter() - start)
)PY";

// Seconds for the records through the script host; negative when a record failed.
double runHost(long records, bool empty)
{
    UTILITIES::Protocol discard;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < records; ++i)
    {
        SCRIPTHOST::CommandLine commands;
        SCRIPTHOST::PythonProtocolProxy proxy(&discard);
        SCRIPTHOST::PythonInterpreter interpreter;
        interpreter.addClassVariable("cmd", commands);
        interpreter.addClassVariable("prot", proxy);
        const std::wstring number = std::to_wstring(i);
        const std::wstring script =
            empty ? std::wstring()
                  : L"cmd.append('gdal_translate in_" + number + L".tif out_" + number + L".tif')";
        if (!interpreter.interprete(script) || commands.getCommands().size() != (empty ? 0 : 1))
        {
            std::fprintf(stderr, "record %ld failed: %s\n", i,
                         UTILITIES::wideToNarrow(interpreter.getErrorMessage()).c_str());
            return -1;
        }
    }
    return BENCH::secondsSince(start);
}

// Seconds that plain python3 needs for the loop (its own start not counted); negative when it
// could not run. posix_spawn, not fork: a fork would leave the host's pages to be copied on
// their next write, a cost of the baseline charged to the host's next round.
double runBaseline(long records, bool empty, const std::string& script)
{
    const std::string output = script + ".out";
    const BENCH::Usage usage = BENCH::runProgram(
        {SCRIPTHOST_PYTHON_EXECUTABLE, script, std::to_string(records), empty ? "empty" : "line"},
        output);
    std::ifstream in(output);
    double seconds = -1;
    if (usage.status != 0 || !(in >> seconds))
    {
        std::fprintf(stderr, "python3 failed (status %d)\n", usage.status);
        return -1;
    }
    return seconds;
}

// Host and baseline in turns; false when a run failed.
bool compare(const char* title, long records, int rounds, bool empty, const std::string& script)
{
    std::vector<double> host;
    std::vector<double> baseline;
    for (int round = 0; round < rounds; ++round)
    {
        const double hostSeconds = runHost(records, empty);
        const double baselineSeconds = runBaseline(records, empty, script);
        if (hostSeconds <= 0 || baselineSeconds <= 0)
            return false;
        host.push_back(hostSeconds);
        baseline.push_back(baselineSeconds);
    }
    const double hostSeconds = BENCH::medianOf(host);
    const double baselineSeconds = BENCH::medianOf(baseline);
    std::printf("-- %s, %ld records, %d rounds (host and python3 in turns)\n", title, records,
                rounds);
    std::printf("script host:  %.0f records/s, median %.2f s (%.1f us a record; rounds: %s)\n",
                records / hostSeconds, hostSeconds, hostSeconds * 1e6 / records,
                BENCH::joined(host).c_str());
    std::printf("python3 loop: %.0f records/s, median %.2f s (%.1f us a record; rounds: %s)\n",
                records / baselineSeconds, baselineSeconds, baselineSeconds * 1e6 / records,
                BENCH::joined(baseline).c_str());
    std::printf("ratio host/python3 (rates, medians): %.2f\n", baselineSeconds / hostSeconds);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (records <= 0 || rounds <= 0)
    {
        std::fprintf(stderr, "usage: bench_scripthost [record count > 0] [rounds > 0]\n");
        return 2;
    }
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string script = folder.path() + "/baseline.py";
    std::ofstream(script) << BASELINE;
    std::printf("python3: %s\n", SCRIPTHOST_PYTHON_EXECUTABLE);
    // Python starts with the first interpreter object, as python3 starts before its loop.
    if (runHost(1, true) < 0)
        return 1;
    const bool ok = compare("one-line script (cmd.append(...))", records, rounds, false, script) &&
                    compare("empty script", records, rounds, true, script);
    return ok ? 0 : 1;
}
