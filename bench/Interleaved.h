#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace BENCH
{
// One measured run: wall seconds, peak resident memory in KiB (0 when not measured), success.
struct Measured
{
    double seconds = 0.0;
    long peakKiB = 0;
    bool ok = false;
};

// The runs of the host and of its baseline, taken alternately (host, baseline, host, ...) so
// that a load that comes and goes on a shared machine falls on both alike.
struct Interleaved
{
    std::vector<Measured> host;
    std::vector<Measured> baseline;
};

inline Interleaved interleave(int rounds, const std::function<Measured()>& host,
                              const std::function<Measured()>& baseline)
{
    Interleaved runs;
    for (int round = 0; round < rounds; ++round)
    {
        runs.host.push_back(host());
        runs.baseline.push_back(baseline());
    }
    return runs;
}

inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The figures with two decimals, separated by blanks.
inline std::string joined(const std::vector<double>& values)
{
    std::string text;
    for (double value : values)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.2f", text.empty() ? "" : " ", value);
        text += number;
    }
    return text;
}

inline double medianSeconds(const std::vector<Measured>& runs)
{
    std::vector<double> values;
    for (const Measured& run : runs)
        values.push_back(run.seconds);
    return medianOf(values);
}

inline double medianPeakKiB(const std::vector<Measured>& runs)
{
    std::vector<double> values;
    for (const Measured& run : runs)
        values.push_back(static_cast<double>(run.peakKiB));
    return medianOf(values);
}

inline bool allOk(const std::vector<Measured>& runs)
{
    return std::all_of(runs.begin(), runs.end(), [](const Measured& run) { return run.ok; });
}

// One line per side (median, fastest and slowest seconds, median peak memory when measured) and
// the ratio of the medians with its target.
inline void printInterleaved(const std::string& what, const std::string& hostName,
                             const std::string& baselineName, const Interleaved& runs,
                             double target)
{
    const auto line = [](const std::string& name, const std::vector<Measured>& side)
    {
        std::vector<double> seconds;
        for (const Measured& run : side)
            seconds.push_back(run.seconds);
        const double fastest = seconds.empty() ? 0.0 : *std::min_element(seconds.begin(), seconds.end());
        const double slowest = seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end());
        std::printf("  %-24s median %8.3f s (%.3f .. %.3f, %zu runs)", name.c_str(),
                    medianOf(seconds), fastest, slowest, seconds.size());
        if (medianPeakKiB(side) > 0)
            std::printf("  peak %7.1f MiB", medianPeakKiB(side) / 1024.0);
        std::printf("%s\n", allOk(side) ? "" : "  FAILED");
    };
    std::printf("%s\n", what.c_str());
    line(hostName, runs.host);
    line(baselineName, runs.baseline);
    const double baseline = medianSeconds(runs.baseline);
    const double ratio = baseline > 0 ? medianSeconds(runs.host) / baseline : 0.0;
    std::printf("  ratio of the medians %.2f (target <= %.2f)%s\n", ratio, target,
                ratio <= target ? "" : "  ** above target **");
}
} // namespace BENCH
