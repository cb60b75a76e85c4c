// Starting toolkit programs: 1,000 runs of "runImagineBatch" (parameter file written, program
// started, file removed) next to the program's own BatchJob starting the same program with the
// arguments on its command line, in the same run. The program is a stand-in that ends at
// once (bench_exit_at_once) under the name "modeler", so the figures are the cost of starting a
// toolkit program.
//
//   bench_imagine_batch [runs]
#include "BenchSupport.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/BatchJob.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    BENCH::BenchFolder folder;
    if (folder.path().empty() || runs <= 0)
    {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::string bin = folder.path() + "/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(ORVANE_BENCH_STAND_IN, bin + "/modeler");
    ::setenv("ERDAS_BIN_PATH", bin.c_str(), 1);
    if (!IMGJOBS::BatchProgramFactory::checkLoadableDLLs())
    {
        std::fprintf(stderr, "the imaging environment is incomplete\n");
        return 1;
    }
    IMGJOBS::BatchProgram* program =
        IMGJOBS::BatchProgramFactory::createBatchProgram("runImagineBatch");
    const IMGJOBS::BatchProgram::ParameterMap parameters = {
        {"program", "modeler"}, {"parameters", "-x \"/data/a b\" -y f"}};

    UTILITIES::BatchJob job(-1);
    job.clearSearchPath();
    job.initSearchPath(UTXT("ERDAS_BIN_PATH"));

    // The two runners take turns, so that a change in the machine's load meets both alike.
    double programSeconds = 0.0;
    double jobSeconds = 0.0;
    for (int i = 0; i < runs; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        if (!program->runProgram(parameters))
        {
            std::fprintf(stderr, "runImagineBatch failed in run %d\n", i + 1);
            return 1;
        }
        programSeconds += BENCH::secondsSince(start);
        start = std::chrono::steady_clock::now();
        if (!job.run(UTXT("modeler"), UTXT("-x \"/data/a b\" -y f")))
        {
            std::fprintf(stderr, "BatchJob failed in run %d\n", i + 1);
            return 1;
        }
        jobSeconds += BENCH::secondsSince(start);
    }
    IMGJOBS::BatchProgramFactory::deleteBatchProgram(&program);

    const double programRate = runs / programSeconds;
    const double jobRate = runs / jobSeconds;
    std::printf("runs                         : %d\n", runs);
    std::printf("runImagineBatch (file)       : %.1f runs/s\n", programRate);
    std::printf("BatchJob (command line)      : %.1f runs/s\n", jobRate);
    std::printf("ratio                        : %.1f %% (target >= 80 %%)\n",
                100.0 * programRate / jobRate);
    return 0;
}
