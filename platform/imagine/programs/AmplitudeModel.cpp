// "KREF_RE_IM_2_M.pmdl": a radar image made an 8-bit amplitude image. Band 1 (its magnitude when
// complex) is scaled linearly from its 2 % to its 98 % quantile to 1..255; 0 stays for no data.
#include "ModelerModels.h"
#include "RasterModels.h"
#include "ToolkitProgram.h"
#include "platform/imagine/Environment.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

namespace IMAGINE
{
namespace
{
const char* const MODEL = "KREF_RE_IM_2_M.pmdl";
// The quantiles come from this many rows spread evenly over the image, each sampled at most this
// many times: few rows, so that the sample touches few of the image's blocks.
const int SAMPLE_ROWS = 32;
const int SAMPLE_COLUMNS = 4096;
const int STRIP_ROWS = 64;
const double LOW_QUANTILE = 0.02;
const double HIGH_QUANTILE = 0.98;

bool isComplex(GDALDataType type) { return GDALDataTypeIsComplex(type) != 0; }

// Band 1's amplitudes of a window, read into a buffer of the given size (a reduced read samples
// by nearest neighbour).
void readAmplitudes(GDALRasterBand& band, int column, int row, int columns, int rows,
                    int bufferColumns, int bufferRows, std::vector<double>& values)
{
    values.resize(static_cast<std::size_t>(bufferColumns) * static_cast<std::size_t>(bufferRows));
    if (isComplex(band.GetRasterDataType()))
    {
        std::vector<std::complex<double>> pixels(values.size());
        if (band.RasterIO(GF_Read, column, row, columns, rows, pixels.data(), bufferColumns,
                          bufferRows, GDT_CFloat64, 0, 0, nullptr) != CE_None)
            throw std::runtime_error(std::string("cannot read the radar image: ") +
                                     CPLGetLastErrorMsg());
        std::transform(pixels.begin(), pixels.end(), values.begin(),
                       [](const std::complex<double>& z) { return std::abs(z); });
        return;
    }
    if (band.RasterIO(GF_Read, column, row, columns, rows, values.data(), bufferColumns, bufferRows,
                      GDT_Float64, 0, 0, nullptr) != CE_None)
        throw std::runtime_error(std::string("cannot read the radar image: ") +
                                 CPLGetLastErrorMsg());
}

// Pixels outside the scene: the band's no-data value, else 0 (no radar echo is exactly 0).
struct NoData
{
    double value = 0.0;
    bool has(double amplitude) const { return amplitude == value || std::isnan(amplitude); }
};

NoData noDataOf(GDALRasterBand& band)
{
    NoData noData;
    int given = 0;
    const double value = band.GetNoDataValue(&given);
    if (given && !isComplex(band.GetRasterDataType()))
        noData.value = value;
    return noData;
}

int runAmplitude(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 4)
    {
        reportError(arguments[0], std::string(MODEL) + " needs the radar image and the output image");
        return TOOLKIT_BAD_ARGUMENTS;
    }
    ensureGdal();
    const DatasetPtr input = openRaster(expandHome(arguments[2]));
    GDALRasterBand& band = *input->GetRasterBand(1);
    const int width = input->GetRasterXSize();
    const int height = input->GetRasterYSize();
    const NoData noData = noDataOf(band);

    std::vector<double> sample;
    std::vector<double> values;
    const int sampleRows = std::min(height, SAMPLE_ROWS);
    for (int k = 0; k < sampleRows; ++k)
    {
        const int row = static_cast<int>((2LL * k + 1) * height / (2LL * sampleRows));
        readAmplitudes(band, 0, row, width, 1, std::min(width, SAMPLE_COLUMNS), 1, values);
        sample.insert(sample.end(), values.begin(), values.end());
        // Each sample row reads a row of blocks, which is not needed again.
        band.FlushCache(false);
    }
    sample.erase(std::remove_if(sample.begin(), sample.end(),
                                [&noData](double v) { return noData.has(v); }),
                 sample.end());
    double low = 0.0;
    double high = 0.0;
    if (!sample.empty())
    {
        const auto at = [&sample](double quantile)
        {
            const auto index = static_cast<std::size_t>(
                std::floor(quantile * static_cast<double>(sample.size() - 1) + 0.5));
            std::nth_element(sample.begin(), sample.begin() + static_cast<long>(index),
                             sample.end());
            return sample[index];
        };
        low = at(LOW_QUANTILE);
        high = at(HIGH_QUANTILE);
    }
    const double scale = high > low ? 254.0 / (high - low) : 0.0;

    OutputType byte;
    PendingOutput output(arguments[3], *input, 1, byte);
    GDALRasterBand& target = *output.dataset().GetRasterBand(1);
    target.SetNoDataValue(0.0);
    std::vector<GByte> bytes;
    for (int row = 0; row < height; row += STRIP_ROWS)
    {
        const int rows = std::min(STRIP_ROWS, height - row);
        readAmplitudes(band, 0, row, width, rows, width, rows, values);
        bytes.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            const double v = values[i];
            if (noData.has(v))
                bytes[i] = 0;
            else if (scale == 0.0)
                bytes[i] = v > low ? 255 : 1;
            else
                bytes[i] = static_cast<GByte>(
                    std::clamp(std::floor(1.0 + (v - low) * scale + 0.5), 1.0, 255.0));
        }
        if (target.RasterIO(GF_Write, 0, row, width, rows, bytes.data(), width, rows, GDT_Byte, 0,
                            0, nullptr) != CE_None)
            throw std::runtime_error(std::string("cannot write the amplitude image: ") +
                                     CPLGetLastErrorMsg());
        // The strip's blocks leave the cache at once, so the memory stays flat with the size.
        if (target.FlushCache(false) != CE_None)
            throw std::runtime_error(std::string("cannot write the amplitude image: ") +
                                     CPLGetLastErrorMsg());
        band.FlushCache(false);
    }
    output.commit();
    return TOOLKIT_OK;
}
} // namespace

int runKrefAmplitudeModel(const std::vector<std::string>& arguments)
{
    return runAmplitude(arguments);
}
} // namespace IMAGINE
