/*
 * Writes a georeferenced three-band test image with GDAL, band by band and row by row, from a
 * fixed formula, so equal sizes give equal pixels.
 */
#pragma once

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <string>
#include <vector>

namespace TESTING
{
// An RGB GeoTIFF of size x size pixels in EPSG 25832 whose texture takes a compression a while
// at large sizes.
inline void writeTexturedScene(const std::string& path, int size)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), size, size, 3, GDT_Byte, nullptr));
    ASSERT_TRUE(ds);
    // The upper left corner lies at (500000, 5400000) with pixels of one metre; the negative
    // height makes rows run southwards.
    double transform[6] = {500000, 1, 0, 5400000, 0, -1};
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(25832);
    ds->SetSpatialRef(&reference);
    std::vector<GByte> row(static_cast<std::size_t>(size));
    for (int b = 1; b <= 3; ++b)
        for (int y = 0; y < size; ++y)
        {
            // For x = 2, y = 3 in band 1 the sum is 14 + 39 + 31 + 6 = 90.
            for (int x = 0; x < size; ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<GByte>((x * 7 + y * 13 + b * 31 + (x * y) % 17) % 256);
            // A failed ASSERT returns from this function only, so the caller carries on unless it
            // checks for fatal failures.
            ASSERT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, y, size, 1, row.data(), size, 1,
                                                     GDT_Byte, 0, 0, nullptr),
                      CE_None);
        }
}
} // namespace TESTING
