// The models of the subtractive resolution merge: "submerg1_subset.pmdl" (a window of an image),
// "submerg2_stats.pmdl" (statistics of the degraded panchromatic and the weighted multispectral
// sum), "submerg3_synpan.pmdl" (the synthetic panchromatic image) and "submerg4_merge.pmdl"
// (the merge). Every model writes its completion marker after its outputs are complete.
#include "ModelerModels.h"
#include "RasterModels.h"
#include "platform/imagine/Environment.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace IMAGINE
{
namespace
{
// Four steps of a panchromatic sharpening that pass results on through files: images, short text
// files of numbers, and markers. The statistics step measures the degraded pan and the weighted
// sum of the multispectral layers; the synthetic-pan step uses those figures to bring the sum to
// the pan's scale; the merge adds the scaled difference between real and synthetic pan to the
// layers. The statistics must therefore exist before the synthetic pan, and both before the merge.
// Failures leave as exceptions, so a step that fails in its work does not reach its marker.
const int STRIP_ROWS = 64;

// Reads in the classic locale, so the decimal sign is a point whatever locale the process uses.
// The whole text must be one number: trailing blanks pass, while an empty text or "12abc" throws.
double toNumber(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value) || !(in >> std::ws).eof())
        throw std::runtime_error("'" + text + "' is no number");
    return value;
}

// The two leading entries are not counted, so the first model argument is a[2] and a model with 9
// arguments reads up to a[10]. Callers run this first because they index the vector without
// further checks.
void expectArguments(const std::vector<std::string>& arguments, std::size_t count)
{
    if (arguments.size() != count + 2)
        throw std::runtime_error("expected " + std::to_string(count) + " model arguments, got " +
                                 std::to_string(arguments.size() - 2));
}

// Numbers, one a line, from a statistics file or a band-weight table ('#' starts a comment).
std::vector<double> readNumbers(const std::string& path)
{
    std::ifstream in(expandHome(path));
    if (!in)
        throw std::runtime_error("cannot read '" + expandHome(path) + "'");
    std::vector<double> numbers;
    std::string line;
    while (std::getline(in, line))
    {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        // On a blank line the search yields npos and the whole line is erased. The next search
        // then yields npos as well, and npos + 1 wraps to 0, a valid start for erasing an empty
        // string.
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty())
            numbers.push_back(toNumber(line));
    }
    // A file holding only comments gives an empty vector, not an error. Callers that need one
    // value take it with at(0), which throws in that case.
    return numbers;
}

// Writes under a temporary name and renames at the end, so the final name does not show a
// half-written list while the writing goes on.
void writeNumbers(const std::string& path, const std::vector<double>& numbers)
{
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out.imbue(std::locale::classic());
        // 17 significant digits bring a double back unchanged when a later model reads the file.
        out << std::setprecision(17);
        for (double number : numbers)
            out << number << '\n';
        if (!out.good())
            throw std::runtime_error("cannot write '" + path + "'");
    }
    // The stream was closed at the end of the block above, so its buffered text is handed over
    // before the file takes its final name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write '" + path + "'");
}

// Ties the table to the image: the pixel loops index the weights by layer without a check, so a
// table of another length has to stop the model here.
std::vector<double> weightsFor(const std::string& table, int layers)
{
    std::vector<double> weights = readNumbers(table);
    if (static_cast<int>(weights.size()) != layers)
        throw std::runtime_error("band-weight table '" + expandHome(table) + "' has " +
                                 std::to_string(weights.size()) + " weights for " +
                                 std::to_string(layers) + " layers");
    return weights;
}

// Sums of values and squares, for mean and standard deviation.
struct Moments
{
    // A double, so that the divisions below are not integer divisions.
    double count = 0.0;
    double sum = 0.0;
    double squares = 0.0;
    void add(double value)
    {
        count += 1.0;
        sum += value;
        squares += value * value;
    }
    // Zero when nothing was added, which keeps a NaN out of the statistics files.
    double mean() const { return count > 0 ? sum / count : 0.0; }
    // Population deviation, dividing by count and not by count - 1. The values 2, 4 and 6 give 56
    // / 3 - 16 = 2.667 and so 1.633. For a constant image rounding can push the difference just
    // below zero, hence the max before the root.
    double deviation() const
    {
        return count > 0 ? std::sqrt(std::max(0.0, squares / count - mean() * mean())) : 0.0;
    }
};

// Reads full-width rows as doubles whatever the band's own type is, and resizes the buffer to fit,
// so callers can reuse one vector for strips of different height. The rows must lie inside the
// band.
void readStrip(GDALRasterBand& band, int row0, int rows, std::vector<double>& values)
{
    const int width = band.GetXSize();
    values.resize(static_cast<std::size_t>(width) * rows);
    if (band.RasterIO(GF_Read, 0, row0, width, rows, values.data(), width, rows, GDT_Float64, 0, 0,
                      nullptr) != CE_None)
        throw std::runtime_error(std::string("cannot read image: ") + CPLGetLastErrorMsg());
}

// submerg1_subset: input, subset, ulx, uly, lrx, lry, "map", bits per pixel, marker. The subset
// holds every pixel of the input whose area contains a point of the rectangle's pixel centres.
int runSubset(const std::vector<std::string>& a)
{
    expectArguments(a, 9);
    ensureGdal();
    DatasetPtr input = openRaster(a[2]);
    double t[6];
    // The window is worked out from origin and pixel size alone, which holds only while the
    // rotation terms t[2] and t[4] are zero.
    if (input->GetGeoTransform(t) != CE_None || t[2] != 0.0 || t[4] != 0.0)
        throw std::runtime_error("image '" + a[2] + "' has no north-up map information");
    const double ulx = toNumber(a[4]);
    const double uly = toNumber(a[5]);
    const double lrx = toNumber(a[6]);
    const double lry = toNumber(a[7]);
    const double tolerance = 1e-6;
    // The tolerance keeps a coordinate that rounding left just short of a pixel edge from falling
    // into the pixel before it. With origin 100 and pixel size 10, ulx 120 gives 2.000001 and
    // column 2; 119.999999 still gives column 2.
    const int c0 = std::max(0, static_cast<int>(std::floor((ulx - t[0]) / t[1] + tolerance)));
    // In a north-up image t[5] is negative, so the division turns falling map y into rising row
    // numbers.
    const int r0 = std::max(0, static_cast<int>(std::floor((uly - t[3]) / t[5] + tolerance)));
    // Here the tolerance is subtracted, so a corner exactly on an edge does not pull in the next
    // pixel: with the same grid, lrx 150 gives 4.999999 and column 4. Together with column 2 on
    // the left the window is 3 columns wide.
    const int c1 = std::min(input->GetRasterXSize() - 1,
                            static_cast<int>(std::floor((lrx - t[0]) / t[1] - tolerance)));
    const int r1 = std::min(input->GetRasterYSize() - 1,
                            static_cast<int>(std::floor((lry - t[3]) / t[5] - tolerance)));
    // Both ends were clipped to the image, so a rectangle beside it shows up as a last index below
    // the first.
    if (c1 < c0 || r1 < r0)
        throw std::runtime_error("the rectangle lies outside image '" + a[2] + "'");
    const int width = c1 - c0 + 1;
    const int height = r1 - r0 + 1;
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    // A dataset without bands; it carries the size, georeference and projection that are handed to
    // PendingOutput.
    DatasetPtr grid(memory->Create("", width, height, 0, GDT_Byte, nullptr));
    // Only the origin moves, to the outer corner of the first kept pixel: t[0] = 100, a pixel size
    // of 10 and c0 = 2 give 120. The pixel size stays, so the copy needs no resampling.
    double window[6] = {t[0] + c0 * t[1], t[1], 0.0, t[3] + r0 * t[5], 0.0, t[5]};
    grid->SetGeoTransform(window);
    if (const OGRSpatialReference* reference = input->GetSpatialRef())
        grid->SetSpatialRef(reference);
    const int bands = input->GetRasterCount();
    // The type of the first layer is used for the whole output.
    PendingOutput output(a[3], *grid, bands, outputTypeOf(*input->GetRasterBand(1)));
    std::vector<double> values;
    for (int b = 1; b <= bands; ++b)
        for (int row = 0; row < height; row += STRIP_ROWS)
        {
            // The last strip holds the remainder: a height of 150 is copied as 64, 64 and 22 rows.
            const int rows = std::min(STRIP_ROWS, height - row);
            values.resize(static_cast<std::size_t>(width) * rows);
            if (input->GetRasterBand(b)->RasterIO(GF_Read, c0, r0 + row, width, rows, values.data(),
                                                  width, rows, GDT_Float64, 0, 0,
                                                  nullptr) != CE_None ||
                output.dataset().GetRasterBand(b)->RasterIO(GF_Write, 0, row, width, rows,
                                                            values.data(), width, rows, GDT_Float64,
                                                            0, 0, nullptr) != CE_None)
                throw std::runtime_error(std::string("cannot copy the subset: ") +
                                         CPLGetLastErrorMsg());
        }
    // The marker announces a finished output, so it has to follow the commit.
    output.commit();
    writeMarker(a[10]);
    return TOOLKIT_OK;
}

// submerg2_stats: degraded pan, ms subset, degraded mean, degraded sd, weighted-sum mean,
// weighted-sum sd, ms sd (one line per layer), weights, match mean, match sd, match percent,
// marker.
int runStats(const std::vector<std::string>& a)
{
    expectArguments(a, 12);
    ensureGdal();
    DatasetPtr degraded = openRaster(a[2]);
    DatasetPtr ms = openRaster(a[3]);
    const int layers = ms->GetRasterCount();
    const std::vector<double> weights = weightsFor(a[9], layers);
    Moments pan;
    std::vector<double> values;
    for (int row = 0; row < degraded->GetRasterYSize(); row += STRIP_ROWS)
    {
        readStrip(*degraded->GetRasterBand(1), row,
                  std::min(STRIP_ROWS, degraded->GetRasterYSize() - row), values);
        for (double value : values)
            pan.add(value);
    }
    // The weighted sum of the multispectral layers, then its mean over the footprint of each
    // degraded panchromatic pixel (area-weighted), so that both statistics describe the same
    // ground at the same resolution.
    const int msWidth = ms->GetRasterXSize();
    const int msHeight = ms->GetRasterYSize();
    // Kept for the whole image and not by strips, because the footprint of a degraded pixel can
    // reach over many rows at once.
    std::vector<double> sums(static_cast<std::size_t>(msWidth) * msHeight, 0.0);
    std::vector<Moments> bands(static_cast<std::size_t>(layers));
    for (int b = 0; b < layers; ++b)
    {
        std::vector<double> layer;
        // Reads the layer in one call; the buffer lives for one pass of the loop, so just one
        // layer is held beside the sums.
        readStrip(*ms->GetRasterBand(b + 1), 0, msHeight, layer);
        for (std::size_t p = 0; p < layer.size(); ++p)
        {
            sums[p] += weights[b] * layer[p];
            // Unweighted and at full multispectral resolution: these are the deviations per layer
            // that scale the detail in runMerge.
            bands[b].add(layer[p]);
        }
    }
    double msT[6];
    double degT[6];
    if (ms->GetGeoTransform(msT) != CE_None || degraded->GetGeoTransform(degT) != CE_None)
        throw std::runtime_error("the subsets need map information");
    // Overlap lengths of a degraded pixel's edges [a0, a1] with the multispectral pixels, in
    // multispectral pixel units.
    const auto overlaps = [](double a0, double a1, int count)
    {
        std::vector<std::pair<int, double>> parts;
        // Pixel sizes of opposite sign in the two grids would deliver the edges in falling order.
        if (a1 < a0)
            std::swap(a0, a1);
        // Edges 1.5 and 4.0 give pixels 1, 2 and 3 with lengths 0.5, 1 and 1. The bounds also clip
        // to the image, so a stretch wholly outside returns no parts.
        for (int i = std::max(0, static_cast<int>(std::floor(a0)));
             i < std::min(count, static_cast<int>(std::ceil(a1))); ++i)
        {
            const double length = std::min(a1, i + 1.0) - std::max(a0, static_cast<double>(i));
            // Drops slivers that come from rounding where two pixel edges coincide.
            if (length > 1e-12)
                parts.emplace_back(i, length);
        }
        return parts;
    };
    Moments weighted;
    for (int row = 0; row < degraded->GetRasterYSize(); ++row)
    {
        // The edges go from degraded row number to map coordinate to multispectral row. Row and
        // column overlaps are independent, so the row part is computed once and reused for the
        // whole row.
        const auto ys = overlaps((degT[3] + row * degT[5] - msT[3]) / msT[5],
                                 (degT[3] + (row + 1) * degT[5] - msT[3]) / msT[5], msHeight);
        for (int column = 0; column < degraded->GetRasterXSize(); ++column)
        {
            const auto xs = overlaps((degT[0] + column * degT[1] - msT[0]) / msT[1],
                                     (degT[0] + (column + 1) * degT[1] - msT[0]) / msT[1], msWidth);
            double total = 0.0;
            double area = 0.0;
            for (const auto& [y, dy] : ys)
                for (const auto& [x, dx] : xs)
                {
                    total += sums[static_cast<std::size_t>(y) * msWidth + x] * dx * dy;
                    area += dx * dy;
                }
            // Dividing by the area really covered gives a pixel that hangs over the border the
            // mean of its inner part, and a pixel wholly outside is skipped. Sums of 10 and 20
            // with overlaps 0.5 and 1 in one row give 25 / 1.5 = 16.67.
            if (area > 0.0)
                weighted.add(total / area);
        }
    }
    writeNumbers(a[4], {pan.mean()});
    writeNumbers(a[5], {pan.deviation()});
    writeNumbers(a[6], {weighted.mean()});
    writeNumbers(a[7], {weighted.deviation()});
    std::vector<double> deviations;
    for (const Moments& band : bands)
        deviations.push_back(band.deviation());
    writeNumbers(a[8], deviations);
    // The matching of the weighted sum to the degraded panchromatic image: offset, gain and the
    // gain in percent.
    const double gain = weighted.deviation() > 0 ? pan.deviation() / weighted.deviation() : 0.0;
    // With pan mean 100 and deviation 20, and sum mean 40 and deviation 10, the gain is 2, the
    // offset 100 - 2 * 40 = 20 and the percentage 200.
    writeNumbers(a[10], {pan.mean() - gain * weighted.mean()});
    writeNumbers(a[11], {gain});
    writeNumbers(a[12], {gain * 100.0});
    writeMarker(a[13]);
    return TOOLKIT_OK;
}

// submerg3_synpan: ms, pan bits per pixel, degraded mean, degraded sd, weighted-sum mean,
// weighted-sum sd, weights, synthetic pan, marker. The synthetic pan (32-bit float, on the
// multispectral grid) is the weighted sum matched to the degraded pan's mean and deviation.
int runSynpan(const std::vector<std::string>& a)
{
    expectArguments(a, 9);
    ensureGdal();
    DatasetPtr ms = openRaster(a[2]);
    const int layers = ms->GetRasterCount();
    const std::vector<double> weights = weightsFor(a[8], layers);
    const double panMean = readNumbers(a[4]).at(0);
    const double panDeviation = readNumbers(a[5]).at(0);
    const double sumMean = readNumbers(a[6]).at(0);
    const double sumDeviation = readNumbers(a[7]).at(0);
    // The same gain as in runStats, derived again from the two deviations and not read from the
    // match files.
    const double gain = sumDeviation > 0 ? panDeviation / sumDeviation : 0.0;
    PendingOutput output(a[9], *ms, 1, outputTypeOf("Float_32_bit"));
    const int width = ms->GetRasterXSize();
    std::vector<std::vector<double>> strip(static_cast<std::size_t>(layers));
    std::vector<double> synthetic;
    for (int row = 0; row < ms->GetRasterYSize(); row += STRIP_ROWS)
    {
        const int rows = std::min(STRIP_ROWS, ms->GetRasterYSize() - row);
        for (int b = 0; b < layers; ++b)
            readStrip(*ms->GetRasterBand(b + 1), row, rows, strip[b]);
        // The strip's real length comes from the buffer just read, which covers the shorter last
        // strip.
        synthetic.assign(strip[0].size(), 0.0);
        for (std::size_t p = 0; p < synthetic.size(); ++p)
        {
            double sum = 0.0;
            for (int b = 0; b < layers; ++b)
                sum += weights[b] * strip[b][p];
            // With sum mean 40, gain 2 and pan mean 100, a sum of 45 becomes 110. If the gain is
            // 0, the result is the pan mean everywhere.
            synthetic[p] = (sum - sumMean) * gain + panMean;
        }
        if (output.dataset().GetRasterBand(1)->RasterIO(GF_Write, 0, row, width, rows,
                                                        synthetic.data(), width, rows, GDT_Float64,
                                                        0, 0, nullptr) != CE_None)
            throw std::runtime_error(std::string("cannot write the synthetic pan: ") +
                                     CPLGetLastErrorMsg());
    }
    output.commit();
    writeMarker(a[10]);
    return TOOLKIT_OK;
}

// submerg4_merge: ms, pan, synthetic pan, ms bits per pixel, ms sd, degraded sd, merge value,
// merge factor, output, marker, ulx, uly, lrx, lry. The output lies on the panchromatic grid
// within the rectangle; multispectral and synthetic pan are taken onto it by nearest neighbour.
int runMerge(const std::vector<std::string>& a)
{
    expectArguments(a, 14);
    ensureGdal();
    DatasetPtr ms = openRaster(a[2]);
    DatasetPtr pan = openRaster(a[3]);
    DatasetPtr synpan = openRaster(a[4]);
    const int layers = ms->GetRasterCount();
    const std::vector<double> msDeviation = readNumbers(a[6]);
    const double panDeviation = readNumbers(a[7]).at(0);
    const double mergeValue = toNumber(a[8]);
    const double mergeFactor = toNumber(a[9]);
    // The merge loop indexes the deviations by layer, so one line per layer is required.
    if (static_cast<int>(msDeviation.size()) != layers)
        throw std::runtime_error("'" + a[6] + "' does not match the multispectral layers");
    double panT[6];
    double msT[6];
    double synT[6];
    if (pan->GetGeoTransform(panT) != CE_None || ms->GetGeoTransform(msT) != CE_None ||
        synpan->GetGeoTransform(synT) != CE_None)
        throw std::runtime_error("the images need map information");
    const double ulx = toNumber(a[12]);
    const double uly = toNumber(a[13]);
    const double lrx = toNumber(a[14]);
    const double lry = toNumber(a[15]);
    // The corners are pixel centres, which lie half a pixel inside the pixel, hence the 0.5. With
    // origin 1000 and pixel size 2, ulx 1011 gives 5.5 - 0.5 = column 5. Rounding to the nearest
    // index absorbs small errors in the text coordinates.
    const int c0 = static_cast<int>(std::lround((ulx - panT[0]) / panT[1] - 0.5));
    const int r0 = static_cast<int>(std::lround((uly - panT[3]) / panT[5] - 0.5));
    const int c1 = static_cast<int>(std::lround((lrx - panT[0]) / panT[1] - 0.5));
    const int r1 = static_cast<int>(std::lround((lry - panT[3]) / panT[5] - 0.5));
    // Unlike runSubset, this does not clip: a rectangle reaching beyond the panchromatic image is
    // an error.
    if (c0 < 0 || r0 < 0 || c1 >= pan->GetRasterXSize() || r1 >= pan->GetRasterYSize() || c1 < c0 ||
        r1 < r0)
        throw std::runtime_error("the rectangle does not lie on the panchromatic image");
    const int width = c1 - c0 + 1;
    const int height = r1 - r0 + 1;
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    DatasetPtr grid(memory->Create("", width, height, 0, GDT_Byte, nullptr));
    double gridT[6] = {panT[0] + c0 * panT[1], panT[1], 0.0, panT[3] + r0 * panT[5], 0.0, panT[5]};
    grid->SetGeoTransform(gridT);
    if (const OGRSpatialReference* reference = pan->GetSpatialRef())
        grid->SetSpatialRef(reference);
    // The output takes its type from the first multispectral layer, although its grid comes from
    // the panchromatic image.
    const OutputType type = outputTypeOf(*ms->GetRasterBand(1));
    PendingOutput output(a[10], *grid, layers, type);

    std::vector<double> panStrip;
    std::vector<double> synStrip;
    std::vector<std::vector<double>> msStrip(static_cast<std::size_t>(layers));
    std::vector<double> out;
    for (int row = 0; row < height; row += STRIP_ROWS)
    {
        const int rows = std::min(STRIP_ROWS, height - row);
        panStrip.resize(static_cast<std::size_t>(width) * rows);
        // The output grid is cut from the pan's own pixels, so a plain window read is enough; the
        // other two images go through readOntoGrid with their own transforms.
        if (pan->GetRasterBand(1)->RasterIO(GF_Read, c0, r0 + row, width, rows, panStrip.data(),
                                            width, rows, GDT_Float64, 0, 0, nullptr) != CE_None)
            throw std::runtime_error("cannot read the panchromatic image");
        readOntoGrid(*synpan->GetRasterBand(1), synT, gridT, width, row, rows,
                     GRIORA_NearestNeighbour, synStrip);
        // All layers are loaded before the first is merged, because the brightness test below
        // compares the layers of a pixel.
        for (int b = 0; b < layers; ++b)
            readOntoGrid(*ms->GetRasterBand(b + 1), msT, gridT, width, row, rows,
                         GRIORA_NearestNeighbour, msStrip[b]);
        for (int b = 0; b < layers; ++b)
        {
            out.assign(panStrip.size(), 0.0);
            // Brings pan contrast to the contrast of this layer. A flat pan gives 0, so no detail
            // is added.
            const double scale = panDeviation > 0 ? msDeviation[b] / panDeviation : 0.0;
            for (std::size_t p = 0; p < out.size(); ++p)
            {
                double brightest = 0.0;
                for (int k = 0; k < layers; ++k)
                    brightest = std::max(brightest, msStrip[k][p]);
                // Dark pixels (fill, water, deep shadow) keep their multispectral value.
                const double detail =
                    brightest >= mergeValue ? mergeFactor * (panStrip[p] - synStrip[p]) * scale : 0;
                // With factor 1, pan 130, synthetic pan 120 and deviations of 8 for the layer and
                // 20 for the pan, the detail is 10 * 0.4 = 4, and a layer value of 90 becomes 94.
                // The same test result holds for all layers of the pixel.
                out[p] = clampToType(msStrip[b][p] + detail, type);
            }
            if (output.dataset().GetRasterBand(b + 1)->RasterIO(
                    GF_Write, 0, row, width, rows, out.data(), width, rows, GDT_Float64, 0, 0,
                    nullptr) != CE_None)
                throw std::runtime_error(std::string("cannot write the output: ") +
                                         CPLGetLastErrorMsg());
        }
    }
    output.commit();
    writeMarker(a[11]);
    return TOOLKIT_OK;
}
} // namespace

// These wrappers give the file-local functions names that other files can link to; exceptions pass
// through them to the caller.
int runSubtractiveSubset(const std::vector<std::string>& arguments) { return runSubset(arguments); }
int runSubtractiveStats(const std::vector<std::string>& arguments) { return runStats(arguments); }
int runSubtractiveSynpan(const std::vector<std::string>& arguments) { return runSynpan(arguments); }
int runSubtractiveMerge(const std::vector<std::string>& arguments) { return runMerge(arguments); }
} // namespace IMAGINE
