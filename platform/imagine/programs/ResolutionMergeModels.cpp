// The resolution-merge models "resmergepc.pmdl", "resmergemult.pmdl" and "mergeall.pmdl": the
// multispectral layers taken onto the panchromatic grid and merged with it strip by strip.
#include "ModelerModels.h"
#include "RasterModels.h"
#include "platform/imagine/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

namespace IMAGINE
{
namespace
{
// Used by the two statistics passes, which read strips of full width. An image 10000 columns wide
// needs 640000 doubles, about 5 MB, for each layer held at once.
const int STRIP_ROWS = 64;
// The merge goes in square tiles, so that its memory does not grow with the image.
const int TILE_SIZE = 512;

// The buffers of one tile: the panchromatic values, the multispectral layers on its grid, the
// merged layers, the skipped pixels and room for one value per pixel.
struct Tile
{
    // Only the number of layers is fixed here; the per-pixel buffers are sized for each tile.
    explicit Tile(std::size_t layers) : ms(layers), out(layers) {}
    // Sizes the buffers for count pixels. Elements kept from an earlier tile hold their old
    // values, so computeTile has to write every element it or its caller reads. The ms vectors are
    // not sized here: readOntoGrid fills them and is relied on to leave count values in each.
    void resize(std::size_t count)
    {
        pan.resize(count);
        for (std::vector<double>& layer : out)
            layer.resize(count);
        skipped.resize(count);
        sum.resize(count);
    }
    std::vector<double> pan;
    std::vector<std::vector<double>> ms;
    std::vector<std::vector<double>> out;
    // One char per pixel, not bool: std::vector<bool> packs its bits and gives no plain pointer to
    // walk along.
    std::vector<char> skipped;
    // Holds the sum of the layers for the Brovey merge and the change of the first component for
    // the principal-component merge; the multiplicative merge leaves it alone.
    std::vector<double> sum;
};

// The integer value clampToType gives: rounded half up and held in the type's range. NaN
// gives 0.
template <typename T>
void toInteger(const double* values, std::size_t count, const OutputType& type, T* out)
{
    // The range in type has to fit into T, since the cast relies on the clamping before it. With
    // the range 0 to 255, 254.5 becomes 255, 300 becomes 255 and -3 becomes 0.
    for (std::size_t p = 0; p < count; ++p)
        out[p] = static_cast<T>(clampToType(values[p], type));
}

// Writes one tile of a band: integer types in their own type (the values are whole numbers in
// the type's range, which GDAL would store unchanged), the others as the values are.
void writeTile(GDALRasterBand& band, int column0, int row0, int columns, int rows,
               const OutputType& type, double* values, std::vector<unsigned char>& typed)
{
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    // Sized for the widest element, a double, so one buffer serves every integer type. The caller
    // passes the same vector each time, which saves an allocation per tile and band.
    typed.resize(count * sizeof(double));
    void* data = typed.data();
    GDALDataType dataType = type.type;
    switch (type.type)
    {
    case GDT_Byte:
        toInteger(values, count, type, static_cast<std::uint8_t*>(data));
        break;
    case GDT_UInt16:
        toInteger(values, count, type, static_cast<std::uint16_t*>(data));
        break;
    case GDT_Int16:
        toInteger(values, count, type, static_cast<std::int16_t*>(data));
        break;
    case GDT_UInt32:
        toInteger(values, count, type, static_cast<std::uint32_t*>(data));
        break;
    case GDT_Int32:
        toInteger(values, count, type, static_cast<std::int32_t*>(data));
        break;
    // The remaining types are clamped in place, so the caller's values change and must not be
    // needed afterwards. They go out as doubles, and GDAL converts them to the band's own type.
    default:
        for (std::size_t p = 0; p < count; ++p)
            values[p] = clampToType(values[p], type);
        data = values;
        dataType = GDT_Float64;
        break;
    }
    if (band.RasterIO(GF_Write, column0, row0, columns, rows, data, columns, rows, dataType, 0, 0,
                      nullptr) != CE_None)
        throw std::runtime_error(std::string("cannot write the output: ") + CPLGetLastErrorMsg());
}

enum class Merge
{
    PrincipalComponent,
    Multiplicative,
    Brovey
};

// The texts are taken over as they come; runMerge has outputTypeOf, resamplingOf and
// parseLayerSelection interpret them later, before any tile is merged.
struct MergeArguments
{
    std::string pan;
    std::string ms;
    std::string output;
    std::string outputType;
    std::string resampling;
    bool ignoreZero = false;
    bool stretch = false;
    std::string selection;
};

// Arguments after the model: pan, "1", ms, output, output type, then per model
// pc:    resampling, zero mode, pan layers, stretch, "None", selection
// mult:  resampling, zero mode, stretch, "None", selection
// ratio: zero mode, resampling, stretch, "None", selection
MergeArguments readArguments(const std::vector<std::string>& a, Merge merge)
{
    // Both numbers include the two leading entries that come before the model's arguments, which
    // is why the message subtracts 2. The principal-component model has one argument more, the pan
    // layers at index 9.
    const std::size_t needed = merge == Merge::PrincipalComponent ? 13 : 12;
    // The exact count is what makes the fixed indices below valid for each model.
    if (a.size() != needed)
        throw std::runtime_error("expected " + std::to_string(needed - 2) +
                                 " model arguments, got " +
                                 std::to_string(a.size() < 2 ? 0 : a.size() - 2));
    MergeArguments m;
    m.pan = a[2];
    m.ms = a[4];
    m.output = a[5];
    m.outputType = a[6];
    const std::string zero = merge == Merge::Brovey ? a[7] : a[8];
    m.resampling = merge == Merge::Brovey ? a[8] : a[7];
    // Just the exact word "ignore" turns this on; any other text keeps zero pixels in the merge.
    m.ignoreZero = zero == "ignore";
    // The extra pan-layers argument moves the stretch flag from index 9 to 10. The selection
    // follows two places later, behind the "None" entry.
    const std::size_t stretch = merge == Merge::PrincipalComponent ? 10 : 9;
    m.stretch = a[stretch] == "1";
    m.selection = a[stretch + 2];
    return m;
}

// Mean vector and covariance of the selected layers at their own resolution; with ignoreZero,
// pixels whose selected layers are all 0 are left out.
void layerStatistics(GDALDataset& ms, const std::vector<int>& layers, bool ignoreZero,
                     std::vector<double>& mean, std::vector<double>& covariance)
{
    const std::size_t n = layers.size();
    const int width = ms.GetRasterXSize();
    const int height = ms.GetRasterYSize();
    std::vector<double> sum(n, 0.0);
    std::vector<double> products(n * n, 0.0);
    double count = 0.0;
    // One buffer per layer, all covering the same rows, because the products below need the values
    // of every layer at the same pixel.
    std::vector<std::vector<double>> strip(n);
    for (int row0 = 0; row0 < height; row0 += STRIP_ROWS)
    {
        const int rows = std::min(STRIP_ROWS, height - row0);
        for (std::size_t b = 0; b < n; ++b)
        {
            strip[b].resize(static_cast<std::size_t>(width) * rows);
            if (ms.GetRasterBand(layers[b])->RasterIO(GF_Read, 0, row0, width, rows,
                                                      strip[b].data(), width, rows, GDT_Float64, 0,
                                                      0, nullptr) != CE_None)
                throw std::runtime_error("cannot read the multispectral image");
        }
        for (std::size_t p = 0; p < strip[0].size(); ++p)
        {
            // A pixel counts as empty only when every selected layer is 0 there; a zero in a
            // single layer is a normal value and stays in the statistics.
            bool allZero = true;
            for (std::size_t b = 0; b < n; ++b)
                allZero = allZero && strip[b][p] == 0.0;
            if (ignoreZero && allZero)
                continue;
            count += 1.0;
            for (std::size_t i = 0; i < n; ++i)
            {
                sum[i] += strip[i][p];
                for (std::size_t j = 0; j < n; ++j)
                    products[i * n + j] += strip[i][p] * strip[j][p];
            }
        }
    }
    // Set before the early return, so that an image without counted pixels still gives a mean and
    // a matrix of the right size, filled with zeros, and no division by zero takes place.
    mean.assign(n, 0.0);
    covariance.assign(n * n, 0.0);
    if (count == 0.0)
        return;
    for (std::size_t i = 0; i < n; ++i)
        mean[i] = sum[i] / count;
    // The mean of the products minus the product of the means, divided by count and not by count -
    // 1. Two pixels (1, 2) and (3, 6) have means 2 and 4 and a mean product of 20 / 2 = 10, so
    // their covariance is 10 - 8 = 2.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            covariance[i * n + j] = products[i * n + j] / count - mean[i] * mean[j];
}

// The eigenvector of the largest eigenvalue of a symmetric matrix (Jacobi rotations), with the
// sign that makes its components sum to a positive value.
std::vector<double> firstComponent(std::vector<double> a, std::size_t n, double& eigenvalue)
{
    // Starts as the identity and collects every rotation, so at the end column k is the unit
    // eigenvector that belongs to the diagonal entry k of a.
    std::vector<double> v(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        v[i * n + i] = 1.0;
    // Each sweep rotates every pair (p, q) once to bring its off-diagonal entry to zero. Later
    // rotations partly refill earlier entries, hence the repetition; it stops when their squares
    // sum to less than 1e-30, or after 100 sweeps.
    for (int sweep = 0; sweep < 100; ++sweep)
    {
        double off = 0.0;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q)
                off += a[p * n + q] * a[p * n + q];
        if (off < 1e-30)
            break;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q)
            {
                // An entry that is practically zero needs no rotation, and theta below would
                // divide by it.
                if (std::fabs(a[p * n + q]) < 1e-300)
                    continue;
                // For the matrix [2 1; 1 2] theta is 0, t is 1 and c and s are both 0.7071. The
                // diagonal becomes 1 and 3, and the column of v for the 3 is (0.7071, 0.7071).
                const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * a[p * n + q]);
                // The tangent of the smaller of the two possible angles, at most 45 degrees, which
                // keeps the iteration stable. The sign is written out so that theta = 0 gives 1
                // and not 0.
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                // The rotation is applied to the columns first and then, in the next loop, to the
                // rows of that result. Both are needed to keep the matrix symmetric and its
                // eigenvalues unchanged. The old pair is copied first because both new values
                // depend on it.
                for (std::size_t k = 0; k < n; ++k)
                {
                    const double akp = a[k * n + p];
                    const double akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k)
                {
                    const double apk = a[p * n + k];
                    const double aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                // The eigenvectors take only the column rotation.
                for (std::size_t k = 0; k < n; ++k)
                {
                    const double vkp = v[k * n + p];
                    const double vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (a[i * n + i] > a[best * n + best])
            best = i;
    eigenvalue = a[best * n + best];
    std::vector<double> e(n);
    double total = 0.0;
    for (std::size_t k = 0; k < n; ++k)
    {
        e[k] = v[k * n + best];
        total += e[k];
    }
    // An eigenvector is equally valid with either sign. This choice makes a brighter panchromatic
    // pixel raise the sum of the merged layers instead of lowering it.
    if (total < 0.0)
        for (double& value : e)
            value = -value;
    return e;
}

// Mean and standard deviation of the first panchromatic layer (zeros left out with ignoreZero).
void panStatistics(GDALRasterBand& pan, bool ignoreZero, double& mean, double& deviation)
{
    const int width = pan.GetXSize();
    const int height = pan.GetYSize();
    double sum = 0.0;
    double squares = 0.0;
    double count = 0.0;
    std::vector<double> strip;
    for (int row0 = 0; row0 < height; row0 += STRIP_ROWS)
    {
        const int rows = std::min(STRIP_ROWS, height - row0);
        strip.resize(static_cast<std::size_t>(width) * rows);
        if (pan.RasterIO(GF_Read, 0, row0, width, rows, strip.data(), width, rows, GDT_Float64, 0,
                         0, nullptr) != CE_None)
            throw std::runtime_error("cannot read the panchromatic image");
        for (double value : strip)
        {
            if (ignoreZero && value == 0.0)
                continue;
            sum += value;
            squares += value * value;
            count += 1.0;
        }
    }
    // Without counted pixels both results are 0, and computeTile then leaves out its division by
    // the deviation. The lower bound of 0 catches a slightly negative variance from rounding,
    // whose root would be NaN.
    mean = count > 0 ? sum / count : 0.0;
    deviation = count > 0 ? std::sqrt(std::max(0.0, squares / count - mean * mean)) : 0.0;
}

// Checks the arguments and images, gathers statistics if the model needs them, then merges tile by
// tile, twice when stretching. Every failure leaves as an exception; the only value returned is
// TOOLKIT_OK.
int runMerge(const std::vector<std::string>& arguments, Merge merge)
{
    const MergeArguments m = readArguments(arguments, merge);
    ensureGdal();
    DatasetPtr pan = openRaster(m.pan);
    DatasetPtr ms = openRaster(m.ms);
    double panTransform[6];
    double msTransform[6];
    // The elements 2 and 4 are the rotation terms. They must be 0 because readOntoGrid works with
    // north-up images only.
    if (pan->GetGeoTransform(panTransform) != CE_None ||
        ms->GetGeoTransform(msTransform) != CE_None || panTransform[2] != 0.0 ||
        panTransform[4] != 0.0 || msTransform[2] != 0.0 || msTransform[4] != 0.0)
        throw std::runtime_error("both images need north-up map information");
    const std::vector<int> layers = parseLayerSelection(m.selection, ms->GetRasterCount());
    const OutputType type = outputTypeOf(m.outputType);
    const GDALRIOResampleAlg resampling = resamplingOf(m.resampling);
    const std::size_t n = layers.size();

    // These stay empty or 0 for the other two models, which never read them. The workers share
    // them without a lock, as nothing writes them once the tiles start.
    std::vector<double> component;
    std::vector<double> mean;
    double componentDeviation = 0.0;
    double panMean = 0.0;
    double panDeviation = 0.0;
    // The layer statistics come from the multispectral image at its own resolution and the pan
    // statistics from the first panchromatic band, so no resampling enters into them.
    if (merge == Merge::PrincipalComponent)
    {
        std::vector<double> covariance;
        layerStatistics(*ms, layers, m.ignoreZero, mean, covariance);
        double eigenvalue = 0.0;
        component = firstComponent(covariance, n, eigenvalue);
        componentDeviation = std::sqrt(std::max(0.0, eigenvalue));
        panStatistics(*pan->GetRasterBand(1), m.ignoreZero, panMean, panDeviation);
    }

    const int width = pan->GetRasterXSize();
    const int height = pan->GetRasterYSize();
    // Tiles are merged on several threads at once, as GDAL's warper can: each worker reads
    // through datasets of its own (a GDAL dataset serves one thread at a time) into buffers of
    // its own. The memory stays a few tiles per worker whatever the size of the image.
    struct Worker
    {
        explicit Worker(std::size_t layers) : tile(layers) {}
        DatasetPtr pan;
        DatasetPtr ms;
        Tile tile;
    };
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Both divisions round up so that a partial tile at the edge counts: a width of 1300 gives
    // 1811 / 512 = 3 tiles.
    const std::size_t tileCount = static_cast<std::size_t>((width + TILE_SIZE - 1) / TILE_SIZE) *
                                  static_cast<std::size_t>((height + TILE_SIZE - 1) / TILE_SIZE);
    // At most 8 workers and never more than there are tiles: 16 cores and 3 tiles give 3 workers.
    const std::size_t workerCount =
        std::max<std::size_t>(1, std::min<std::size_t>({cores, 8, tileCount}));
    std::vector<std::unique_ptr<Worker>> workers;
    // The datasets are opened here on the calling thread, so a failing open throws before any
    // thread exists.
    for (std::size_t w = 0; w < workerCount; ++w)
    {
        workers.push_back(std::make_unique<Worker>(n));
        workers.back()->pan = openRaster(m.pan);
        workers.back()->ms = openRaster(m.ms);
    }
    // One tile of merged values; pixels whose inputs are all 0 are marked with "ignore". Every
    // pixel's value is computed from its own inputs alone, band after band in the same order
    // whatever the tiling.
    const auto computeTile = [&](Worker& worker, int column0, int row0, int columns, int rows)
    {
        Tile& tile = worker.tile;
        const std::size_t count = static_cast<std::size_t>(columns) * rows;
        tile.resize(count);
        if (worker.pan->GetRasterBand(1)->RasterIO(GF_Read, column0, row0, columns, rows,
                                                   tile.pan.data(), columns, rows, GDT_Float64, 0,
                                                   0, nullptr) != CE_None)
            throw std::runtime_error("cannot read the panchromatic image");
        for (std::size_t b = 0; b < n; ++b)
            readOntoGrid(*worker.ms->GetRasterBand(layers[b]), msTransform, panTransform, column0,
                         columns, row0, rows, resampling, tile.ms[b]);
        double* const panValues = tile.pan.data();
        char* const skipped = tile.skipped.data();
        // Begins with the panchromatic test, then each layer can only clear the mark. A pixel is
        // therefore skipped when the pan value and all selected layers are 0, and without
        // ignoreZero none is.
        for (std::size_t p = 0; p < count; ++p)
            skipped[p] = m.ignoreZero && panValues[p] == 0.0;
        for (std::size_t b = 0; b < n; ++b)
        {
            const double* const values = tile.ms[b].data();
            for (std::size_t p = 0; p < count; ++p)
                skipped[p] = skipped[p] && values[p] == 0.0;
        }
        if (merge == Merge::Multiplicative)
            for (std::size_t b = 0; b < n; ++b)
            {
                const double* const values = tile.ms[b].data();
                double* const out = tile.out[b].data();
                // The plain product is not scaled back: 100 times 200 gives 20000, which an 8-bit
                // output holds as 255 unless the stretch brings it into range.
                for (std::size_t p = 0; p < count; ++p)
                    out[p] = values[p] * panValues[p];
            }
        else if (merge == Merge::Brovey)
        {
            double* const sum = tile.sum.data();
            std::fill(sum, sum + count, 0.0);
            for (std::size_t b = 0; b < n; ++b)
            {
                const double* const values = tile.ms[b].data();
                for (std::size_t p = 0; p < count; ++p)
                    sum[p] += values[p];
            }
            for (std::size_t b = 0; b < n; ++b)
            {
                const double* const values = tile.ms[b].data();
                double* const out = tile.out[b].data();
                // Each layer's share of the sum, times the pan value: layers 60, 30 and 10 with
                // pan 200 give 120, 60 and 20. A sum of 0 has no shares and gives 0.
                for (std::size_t p = 0; p < count; ++p)
                    out[p] = sum[p] != 0.0 ? values[p] * panValues[p] / sum[p] : 0.0;
            }
        }
        else
        {
            // The change of the first component: the pan value in its place, minus the old one.
            double* const change = tile.sum.data();
            // With component (0.6, 0.8), means (50, 40) and layers (60, 50), old is 6 + 8 = 14. A
            // pan value of 120, with mean 100, deviation 20 and a component deviation of 30, gives
            // replaced = 30, so the change is 16.
            for (std::size_t p = 0; p < count; ++p)
            {
                double old = 0.0;
                for (std::size_t b = 0; b < n; ++b)
                    old += component[b] * (tile.ms[b][p] - mean[b]);
                // Brings the pan value to the mean and spread of the first component. A
                // panchromatic image with no spread gives 0, the component's mean, instead of a
                // division by 0.
                const double replaced = panDeviation > 0.0 ? (panValues[p] - panMean) /
                                                                 panDeviation * componentDeviation
                                                           : 0.0;
                change[p] = replaced - old;
            }
            // Only the first component changes, so adding its change along the eigenvector equals
            // a full transform back and the other components are never computed. The change of 16
            // above turns 60 and 50 into 69.6 and 62.8.
            for (std::size_t b = 0; b < n; ++b)
            {
                const double* const values = tile.ms[b].data();
                double* const out = tile.out[b].data();
                for (std::size_t p = 0; p < count; ++p)
                    out[p] = values[p] + component[b] * change[p];
            }
        }
    };
    // Every tile merged, then handed to use on this thread in row order, the order in which the
    // output was always written: the workers take the next tiles one each, and their tiles are
    // used in turn.
    const auto forEachTile = [&](const std::function<void(Tile&, int, int, int, int)>& use)
    {
        struct Place
        {
            int column0;
            int row0;
            int columns;
            int rows;
        };
        std::vector<Place> places;
        for (int row0 = 0; row0 < height; row0 += TILE_SIZE)
            for (int column0 = 0; column0 < width; column0 += TILE_SIZE)
                places.push_back({column0, row0, std::min(TILE_SIZE, width - column0),
                                  std::min(TILE_SIZE, height - row0)});
        // A batch has one tile per worker. The next one starts after all tiles of this one are
        // used, because the workers overwrite their buffers; this also lets use change a tile in
        // place.
        for (std::size_t first = 0; first < places.size(); first += workerCount)
        {
            const std::size_t batch = std::min(workerCount, places.size() - first);
            std::vector<std::exception_ptr> failures(batch);
            // Hides the model parameter of the same name within this lambda; computeTile, defined
            // outside it, still sees the parameter.
            const auto merge = [&](std::size_t w)
            {
                try
                {
                    const Place& place = places[first + w];
                    computeTile(*workers[w], place.column0, place.row0, place.columns, place.rows);
                }
                catch (...)
                {
                    // An exception leaving a thread's function would end the process, so it is
                    // kept for the calling thread. Each worker writes only its own slot, and no
                    // lock is needed.
                    failures[w] = std::current_exception();
                }
            };
            std::vector<std::thread> threads;
            // The calling thread does the share of worker 0 itself, so a batch of one tile starts
            // no thread.
            for (std::size_t w = 1; w < batch; ++w)
                threads.emplace_back(merge, w);
            merge(0);
            // All threads have to end before their failures and tiles are read, and before an
            // exception may leave this scope.
            for (std::thread& thread : threads)
                thread.join();
            // Tiles ahead of a failed one are still used; the first failure in tile order is the
            // one reported.
            for (std::size_t w = 0; w < batch; ++w)
            {
                if (failures[w])
                    std::rethrow_exception(failures[w]);
                const Place& place = places[first + w];
                use(workers[w]->tile, place.column0, place.row0, place.columns, place.rows);
            }
        }
    };

    // With stretching, a first pass finds each band's minimum and maximum.
    std::vector<double> low(n, std::numeric_limits<double>::max());
    // Starting from the opposite extremes lets the first value that counts set both limits.
    std::vector<double> high(n, -std::numeric_limits<double>::max());
    // Floating-point outputs keep the merged values as they are, even when a stretch is requested.
    const bool stretch = m.stretch && type.integer;
    if (stretch)
        forEachTile(
            [&](Tile& tile, int, int, int columns, int rows)
            {
                const std::size_t count = static_cast<std::size_t>(columns) * rows;
                for (std::size_t b = 0; b < n; ++b)
                    for (std::size_t p = 0; p < count; ++p)
                        if (tile.skipped[p] == 0)
                        {
                            // A NaN leaves both limits alone, since its comparisons are false. The
                            // merged tiles are not kept: the writing pass computes them again,
                            // which costs time but no memory.
                            low[b] = std::min(low[b], tile.out[b][p]);
                            high[b] = std::max(high[b], tile.out[b][p]);
                        }
            });

    // Created after the statistics and the first pass, so a failure there leaves no file. If a
    // later step throws, its destructor removes the temporary file.
    PendingOutput output(m.output, *pan, static_cast<int>(n), type);
    std::vector<unsigned char> typed;
    forEachTile(
        [&](Tile& tile, int column0, int row0, int columns, int rows)
        {
            const std::size_t count = static_cast<std::size_t>(columns) * rows;
            for (std::size_t b = 0; b < n; ++b)
            {
                double* const out = tile.out[b].data();
                const char* const skipped = tile.skipped.data();
                // Maps low to the type's minimum and high to its maximum. With limits 200 and 1200
                // and the range 0 to 255, 700 becomes 127.5 and is written as 128. A band with a
                // single value gets the minimum, avoiding a division by 0.
                if (stretch)
                    for (std::size_t p = 0; p < count; ++p)
                        if (skipped[p] == 0)
                            out[p] = high[b] > low[b]
                                         ? type.minimum + (out[p] - low[b]) / (high[b] - low[b]) *
                                                              (type.maximum - type.minimum)
                                         : type.minimum;
                // Comes after the stretch so that skipped pixels are 0 even where the type's
                // minimum is negative.
                for (std::size_t p = 0; p < count; ++p)
                    out[p] = skipped[p] != 0 ? 0.0 : out[p];
                // Output bands follow the order of the selection: the layer at position b goes to
                // band b + 1, whatever its number in the input.
                writeTile(*output.dataset().GetRasterBand(static_cast<int>(b) + 1), column0, row0,
                          columns, rows, type, out, typed);
            }
        });
    // Has to follow the last write, as it closes the dataset and gives the file its final name.
    output.commit();
    return TOOLKIT_OK;
}
} // namespace

// The model with 11 arguments of its own, and the only one that reads both images through for
// statistics before the tiles start.
int runPrincipalComponentMerge(const std::vector<std::string>& arguments)
{
    return runMerge(arguments, Merge::PrincipalComponent);
}

// Takes 10 arguments of its own, with the resampling ahead of the zero mode.
int runMultiplicativeMerge(const std::vector<std::string>& arguments)
{
    return runMerge(arguments, Merge::Multiplicative);
}

// Also takes 10 arguments, but with the zero mode ahead of the resampling; readArguments swaps the
// two for this model.
int runBroveyMerge(const std::vector<std::string>& arguments)
{
    return runMerge(arguments, Merge::Brovey);
}
} // namespace IMAGINE
