// The model "KREF_RE_IM_2_M.pmdl" of the toolkit's modeler on a UInt16 HFA radar image beside
// gdal_translate -ot Byte -scale <p2> <p98> of the same image (the quantiles computed beforehand,
// which the model does itself). Usage: bench_kref_amplitude <modeler> [size, default 8000]; a
// run at half the size shows whether the model's peak memory grows with the image (target: within
// 1.15 x) and the time ratio at full size (target: at most 1.5).
#include "BenchSupport.h"

#include <gdal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// A speckled radar scene: amplitudes spread over 50..2050 with a few bright scatterers, 0 in the
// first columns (outside the swath). Written in strips. Returns p2 and p98 of the valid pixels.
bool writeRadar(const std::string& path, int size, double& p2, double& p98)
{
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("HFA"), path.c_str(), size, size, 1, GDT_UInt16, nullptr);
    if (dataset == nullptr)
        return false;
    std::vector<unsigned> histogram(65536, 0);
    std::vector<GUInt16> row(static_cast<std::size_t>(size));
    unsigned state = 12345;
    bool ok = true;
    for (int r = 0; r < size && ok; ++r)
    {
        for (int c = 0; c < size; ++c)
        {
            state = state * 1103515245u + 12345u;
            const unsigned noise = (state >> 8) % 1000;
            GUInt16 value = c < 16 ? 0 : static_cast<GUInt16>(50 + (c + r) % 1000 + noise);
            if (c >= 16 && noise == 999)
                value = 30000;
            row[static_cast<std::size_t>(c)] = value;
            if (value != 0)
                ++histogram[value];
        }
        ok = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, r, size, 1, row.data(), size,
                          1, GDT_UInt16, 0, 0) == CE_None;
    }
    GDALClose(dataset);
    unsigned long long total = 0;
    for (unsigned count : histogram)
        total += count;
    unsigned long long seen = 0;
    p2 = p98 = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v)
    {
        const unsigned long long before = seen;
        seen += histogram[v];
        if (before < total * 2 / 100 && seen >= total * 2 / 100)
            p2 = static_cast<double>(v);
        if (before < total * 98 / 100 && seen >= total * 98 / 100)
            p98 = static_cast<double>(v);
    }
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <modeler> [size]\n", argv[0]);
        return 2;
    }
    const std::string modeler = argv[1];
    const int size = argc > 2 ? std::atoi(argv[2]) : 8000;
    GDALAllRegister();
    BENCH::BenchFolder bench;
    if (bench.path().empty())
        return 1;
    double modelPeak[2] = {};
    double modelSeconds = 0.0;
    double translateSeconds = 0.0;
    double translatePeak = 0.0;
    bool ok = true;
    for (const int n : {size / 2, size})
    {
        const std::string input = bench.path() + "/radar" + std::to_string(n) + ".img";
        double p2 = 0;
        double p98 = 0;
        if (!writeRadar(input, n, p2, p98))
            return 1;
        const BENCH::Usage model = BENCH::runProgram(
            {modeler, "-nq", "$IMAGINE_HOME/etc/models/KREF_RE_IM_2_M.pmdl", input,
             bench.path() + "/model" + std::to_string(n) + ".img"},
            bench.path() + "/model.out");
        const BENCH::Usage translate = BENCH::runProgram(
            {"gdal_translate", "-q", "-of", "HFA", "-ot", "Byte", "-scale", std::to_string(p2),
             std::to_string(p98), input,
             bench.path() + "/translate" + std::to_string(n) + ".img"},
            bench.path() + "/translate.out");
        ok = ok && model.status == 0 && translate.status == 0;
        std::printf("%d x %d UInt16: model %.2f s, peak %.1f MiB; gdal_translate %.2f s, peak "
                    "%.1f MiB%s\n",
                    n, n, model.seconds, model.peakMiB, translate.seconds, translate.peakMiB,
                    model.status == 0 && translate.status == 0 ? "" : "  FAILED");
        modelPeak[n == size ? 1 : 0] = model.peakMiB;
        modelSeconds = model.seconds;
        translateSeconds = translate.seconds;
        translatePeak = translate.peakMiB;
    }
    std::printf("  time ratio model / gdal_translate at %d: %.2f (target <= 1.5)\n", size,
                modelSeconds / std::max(translateSeconds, 0.001));
    std::printf("  model peak memory %d / %d: %.2f (target <= 1.15); gdal_translate %.1f MiB\n",
                size, size / 2, modelPeak[1] / std::max(modelPeak[0], 0.001), translatePeak);
    return ok ? 0 : 1;
}
