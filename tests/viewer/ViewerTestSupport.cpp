/*
 * Creates raster files for the viewer tests through GDAL. ViewerRaster::write either hands the
 * whole description to writeTiff, or has it write a plain GeoTIFF and then puts a VRT in front
 * that names the band colours. When GDAL cannot create or fill the TIFF, the result is false with
 * GDAL's last message. artefactPath stands apart and gives a place for files a test wants to keep.
 */
#include "ViewerTestSupport.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace VIEWER_TEST
{
namespace
{
bool writeTiff(const ViewerRaster& raster, const std::string& path, bool setColours,
               std::string& error)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    for (const auto& option : raster.options)
        options.AddString(option.c_str());
    // The smart pointer closes the dataset on every return, and closing writes out what GDAL still
    // holds; count on a complete file only after writeTiff has returned.
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), raster.width, raster.height,
                                                raster.bands, raster.type, options.List()));
    if (!dataset)
    {
        error = CPLGetLastErrorMsg();
        return false;
    }
    if (raster.georeferenced)
    {
        double g[6];
        std::copy(raster.geoTransform, raster.geoTransform + 6, g);
        dataset->SetGeoTransform(g);
    }
    if (raster.epsg != 0)
    {
        OGRSpatialReference reference;
        reference.importFromEPSG(raster.epsg);
        dataset->SetSpatialRef(&reference);
    }
    // Samples stay double whatever the band type is; RasterIO converts them on writing. With the
    // default value function, x=39, y=29, b=2 gives 273 + 377 + 100 = 750, and 750 % 256 = 238.
    std::vector<double> line(static_cast<std::size_t>(raster.width));
    for (int b = 0; b < raster.bands; ++b)
    {
        GDALRasterBand* band = dataset->GetRasterBand(b + 1);
        for (int y = 0; y < raster.height; ++y)
        {
            for (int x = 0; x < raster.width; ++x)
                line[static_cast<std::size_t>(x)] = raster.value(x, y, b);
            if (band->RasterIO(GF_Write, 0, y, raster.width, 1, line.data(), raster.width, 1,
                               GDT_Float64, 0, 0) != CE_None)
            {
                error = CPLGetLastErrorMsg();
                return false;
            }
        }
        if (setColours && b < static_cast<int>(raster.colours.size()))
            band->SetColorInterpretation(raster.colours[static_cast<std::size_t>(b)]);
        // An entry's place in the vector is the pixel value it colours. This runs after the step
        // above, so a palette wins over colours[0].
        if (b == 0 && !raster.palette.empty())
        {
            GDALColorTable table(GPI_RGB);
            for (std::size_t e = 0; e < raster.palette.size(); ++e)
                table.SetColorEntry(static_cast<int>(e), &raster.palette[e]);
            band->SetColorTable(&table);
            band->SetColorInterpretation(GCI_PaletteIndex);
        }
    }
    return true;
}
} // namespace

bool ViewerRaster::write(const std::string& path, std::string& error) const
{
    // The size test comes before substr because size() - 4 would wrap round for a shorter path.
    if (colours.empty() || path.size() < 4 || path.substr(path.size() - 4) != ".vrt")
        return writeTiff(*this, path, true, error);
    // A VRT names each band's colour freely (alpha first, alpha in the middle, none at all).
    const std::string source = path.substr(0, path.size() - 4) + "-source.tif";
    // MINISBLACK keeps the driver from marking three byte bands as RGB, so the colours come from
    // the VRT alone. It also replaces the caller's own creation options.
    ViewerRaster plain = *this;
    plain.options = {"PHOTOMETRIC=MINISBLACK"};
    if (!writeTiff(plain, source, false, error))
        return false;
    const char* typeName = GDALGetDataTypeName(type);
    std::ostringstream xml;
    xml << "<VRTDataset rasterXSize=\"" << width << "\" rasterYSize=\"" << height << "\">\n";
    for (int b = 0; b < bands; ++b)
    {
        xml << "  <VRTRasterBand dataType=\"" << typeName << "\" band=\"" << b + 1 << "\">\n";
        if (b < static_cast<int>(colours.size()))
            xml << "    <ColorInterp>"
                << GDALGetColorInterpretationName(colours[static_cast<std::size_t>(b)])
                << "</ColorInterp>\n";
        // For a.vrt the source is a-source.tif, named without its folder, so the pair can be moved
        // together.
        xml << "    <SimpleSource><SourceFilename relativeToVRT=\"1\">"
            << std::filesystem::path(source).filename().string() << "</SourceFilename><SourceBand>"
            << b + 1 << "</SourceBand></SimpleSource>\n  </VRTRasterBand>\n";
    }
    xml << "</VRTDataset>\n";
    std::ofstream(path) << xml.str();
    return true;
}

std::string artefactPath(const std::string& name)
{
    std::filesystem::create_directories(ORVANE_TEST_ARTEFACT_DIR);
    return std::string(ORVANE_TEST_ARTEFACT_DIR) + "/" + name;
}
} // namespace VIEWER_TEST
