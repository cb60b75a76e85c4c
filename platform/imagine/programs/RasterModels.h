#pragma once

#include <gdal_priv.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace IMAGINE
{
// Helpers of the raster models: opening inputs, writing an output completely or not at all.
struct DatasetCloser
{
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Opens a raster for reading; throws std::runtime_error naming the file.
DatasetPtr openRaster(const std::string& path);

// The GDAL type of a pixel-type name ("Unsigned_16_bit" ...) and its value range; NBITS for the
// 1, 2 and 4 bit types. Throws for names that have no output form.
struct OutputType
{
    GDALDataType type = GDT_Byte;
    int nbits = 0;
    double minimum = 0.0;
    double maximum = 255.0;
    bool integer = true;
};
OutputType outputTypeOf(const std::string& name);
// The type of an existing layer, as OutputType.
OutputType outputTypeOf(GDALRasterBand& band);

// Rounds (integer types) and clamps a value into the type's range; NaN gives 0. Inline: the
// models call it once per pixel.
inline double clampToType(double value, const OutputType& type)
{
    if (std::isnan(value))
        return 0.0;
    if (type.integer)
        value = std::floor(value + 0.5);
    if (value < type.minimum)
        return type.minimum;
    if (value > type.maximum)
        return type.maximum;
    return value;
}

// "1,2,3", "1:4" or a mix ("1:3,5"), 1-based, checked against the layer count; "" or "None"
// selects every layer. Throws with the reason.
std::vector<int> parseLayerSelection(const std::string& text, int layerCount);

// An output written under a temporary name beside its final path (one that names this process,
// see temporaryImageName) and renamed when complete. Making one first removes the temporary
// images that ended processes of this machine left in the folder.
class PendingOutput
{
public:
    // Creates the file with the grid (size, geotransform, projection) of the template.
    PendingOutput(const std::string& path, GDALDataset& gridTemplate, int bands,
                  const OutputType& type);
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    // Removes the temporary file unless committed.
    ~PendingOutput();
    GDALDataset& dataset() { return *m_dataset; }
    // Closes the file and gives it its final name; throws when that fails.
    void commit();

private:
    std::string m_path;
    std::string m_temporary;
    std::string m_driver;
    DatasetPtr m_dataset;
    bool m_committed = false;
};

// Reads a strip of the multispectral layer onto the panchromatic grid (columns 0..width-1, rows
// row0..row0+rows-1 of the panchromatic image) with the given resampling; pixels of the grid that
// the layer does not cover get 0. Both images must be north-up.
void readOntoGrid(GDALRasterBand& layer, const double msTransform[6], const double gridTransform[6],
                  int width, int row0, int rows, GDALRIOResampleAlg resampling,
                  std::vector<double>& values);
// The same for a window of the grid: columns column0..column0+columns-1; values holds columns
// values per row. A pixel gets the value it gets in a read of whole rows.
void readOntoGrid(GDALRasterBand& layer, const double msTransform[6], const double gridTransform[6],
                  int column0, int columns, int row0, int rows, GDALRIOResampleAlg resampling,
                  std::vector<double>& values);

GDALRIOResampleAlg resamplingOf(const std::string& name);

// Expands "$IMAGINE_HOME" at the start of a path.
std::string expandHome(const std::string& path);

// Creates the completion marker, empty.
void writeMarker(const std::string& path);
} // namespace IMAGINE
