/*
 * Creates a raster file through GDAL from the settings of the fixture and reports the first step
 * that stops it as text. Creation options come first, then the georeference, then layer type and
 * attribute table for each band, and closing the dataset completes the file. No pixel values are
 * written here.
 */
#include "support/RasterFixture.h"

#include <cpl_string.h>
#include <gdal_rat.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <memory>

namespace TESTING
{
bool RasterFixture::write(const std::string& path, std::string& error) const
{
    GDALAllRegister();
    GDALDriverH gdalDriver = GDALGetDriverByName(driver.c_str());
    if (gdalDriver == nullptr)
    {
        error = "no GDAL driver " + driver;
        return false;
    }
    CPLStringList options;
    if (nbits != 0)
        options.SetNameValue("NBITS", std::to_string(nbits).c_str());
    if (signedByte)
        options.SetNameValue("PIXELTYPE", "SIGNEDBYTE");
    GDALDatasetH dataset =
        GDALCreate(gdalDriver, path.c_str(), columns, rows, bands, type, options.List());
    if (dataset == nullptr)
    {
        error = "cannot create " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    OGRSpatialReferenceH reference = nullptr;
    if (epsg != 0)
    {
        reference = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(reference, epsg);
    }
    // A geotransform takes precedence over control points. With neither of them, the EPSG code has
    // no effect on the file.
    if (geoTransform)
    {
        // The setter takes a pointer to non-const values, while this method is const, hence the
        // copy.
        std::array<double, 6> transform = *geoTransform;
        GDALSetGeoTransform(dataset, transform.data());
        if (reference != nullptr)
            GDALSetSpatialRef(dataset, reference);
    }
    else if (!controlPoints.empty())
    {
        std::vector<GDAL_GCP> gcps(controlPoints.size());
        // Initialising gives each point its own identifier and info strings, which the matching
        // deinit call frees after the points have been handed over.
        GDALInitGCPs(static_cast<int>(gcps.size()), gcps.data());
        for (std::size_t i = 0; i < gcps.size(); ++i)
        {
            gcps[i].dfGCPPixel = controlPoints[i].column;
            gcps[i].dfGCPLine = controlPoints[i].row;
            gcps[i].dfGCPX = controlPoints[i].x;
            gcps[i].dfGCPY = controlPoints[i].y;
        }
        GDALSetGCPs2(dataset, static_cast<int>(gcps.size()), gcps.data(), reference);
        GDALDeinitGCPs(static_cast<int>(gcps.size()), gcps.data());
    }
    for (int b = 1; b <= bands; ++b)
    {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        if (thematic)
            GDALSetMetadataItem(band, "LAYER_TYPE", "thematic", nullptr);
        if (descriptorColumns.empty())
            continue;
        GDALRasterAttributeTableH table = GDALCreateRasterAttributeTable();
        int column = 0;
        std::size_t rowCount = 0;
        for (const auto& [name, values] : descriptorColumns)
        {
            GDALRATCreateColumn(table, name.c_str(), GFT_Real,
                                name == "Histogram" ? GFU_PixelCount : GFU_Generic);
            // Columns may differ in length; the longest sets the row count, so lengths 3 and 5
            // give 5 rows.
            rowCount = std::max(rowCount, values.size());
            ++column;
        }
        GDALRATSetRowCount(table, static_cast<int>(rowCount));
        // The second pass walks the same sorted map, so each index meets the column created under
        // it in the first pass.
        column = 0;
        for (const auto& [name, values] : descriptorColumns)
        {
            for (std::size_t r = 0; r < values.size(); ++r)
                GDALRATSetValueAsDouble(table, static_cast<int>(r), column, values[r]);
            ++column;
        }
        GDALSetDefaultRAT(band, table);
        GDALDestroyRasterAttributeTable(table);
    }
    if (reference != nullptr)
        OSRDestroySpatialReference(reference);
    // Closing flushes pending data, so write errors can surface as late as this. Clearing the
    // error state first ties the check below to the close itself.
    CPLErrorReset();
    GDALClose(dataset);
    if (CPLGetLastErrorType() == CE_Failure)
    {
        error = "cannot write " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    return true;
}
} // namespace TESTING
