/*
 * Builds small rasters on disk for the imaging tests, each in a folder of its own. A test
 * describes a raster with RasterRecipe, and writeRaster fills an in-memory dataset from it, adds
 * the optional georeference, colours and palette, and copies the result to the chosen driver.
 * TempDir supplies the paths and has to be declared before the images and datasets that use its
 * files, so that they are destroyed first and the folder last.
 */
#pragma once

#include "imaging/GdalEnvironment.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace IMAGING_TEST
{
// A private temporary folder, removed with its contents.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-imaging-XXXXXX");
        // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends with
        // a null character.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        m_path = mkdtemp(buffer.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    // A copy would name the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Widens the path byte by byte, which is right only for ASCII characters.
    std::wstring wfile(const std::string& name) const
    {
        const std::string f = file(name);
        return std::wstring(f.begin(), f.end());
    }
    // Returns bare names, without descending into subfolders. The set sorts them, so tests can
    // compare listings whatever order the file system returns.
    std::set<std::string> list() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct RasterRecipe
{
    std::string driver = "GTiff";
    int width = 4;
    int height = 3;
    int bands = 1;
    GDALDataType type = GDT_Byte;
    std::vector<std::string> options;
    bool geoTransform = false;
    // In GDAL's order: origin x, column step in x, row step in x, origin y, column step in y, row
    // step in y. Used only when geoTransform is true.
    double transform[6] = {500000, 0.5, 0, 5400000, 0, -0.5};
    int epsg = -1;
    // Value of band b (0-based) at x, y.
    std::function<double(int x, int y, int b)> value = [](int x, int y, int b)
    { return x + 10 * y + 100 * b; };
    std::vector<GDALColorInterp> colours;
    std::vector<GDALColorEntry> palette;
    bool overviews = false;
};

// Writes the raster through a MEM dataset copied to the driver, so that copy-only drivers work.
inline void writeRaster(const std::string& path, const RasterRecipe& recipe)
{
    IMAGING::initGdal();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDatasetUniquePtr ds(
        mem->Create("", recipe.width, recipe.height, recipe.bands, recipe.type, nullptr));
    // Written in chunks of rows, so that tall strips are made quickly.
    const int chunkRows =
        std::max(1, std::min(recipe.height, (1 << 20) / std::max(1, recipe.width)));
    std::vector<double> chunk(static_cast<std::size_t>(recipe.width) *
                              static_cast<std::size_t>(chunkRows));
    for (int b = 0; b < recipe.bands; ++b)
    {
        GDALRasterBand* band = ds->GetRasterBand(b + 1);
        for (int y0 = 0; y0 < recipe.height; y0 += chunkRows)
        {
            const int rows = std::min(chunkRows, recipe.height - y0);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < recipe.width; ++x)
                    chunk[static_cast<std::size_t>(y) * recipe.width + x] =
                        recipe.value(x, y0 + y, b);
            // GDAL converts the doubles to the raster type and clamps what does not fit. For a
            // byte raster, x = 599, y = 19, b = 2 gives 989 and is stored as 255, so tests should
            // compare with the written source and not with the formula.
            if (band->RasterIO(GF_Write, 0, y0, recipe.width, rows, chunk.data(), recipe.width,
                               rows, GDT_Float64, 0, 0, nullptr) != CE_None)
                return;
        }
        // The list may be shorter than the number of bands, and the remaining bands keep their
        // default interpretation.
        if (b < static_cast<int>(recipe.colours.size()))
            band->SetColorInterpretation(recipe.colours[static_cast<std::size_t>(b)]);
        if (!recipe.palette.empty())
        {
            GDALColorTable table;
            for (std::size_t e = 0; e < recipe.palette.size(); ++e)
                table.SetColorEntry(static_cast<int>(e), &recipe.palette[e]);
            band->SetColorTable(&table);
        }
    }
    if (recipe.geoTransform)
        ds->SetGeoTransform(const_cast<double*>(recipe.transform));
    if (recipe.epsg > 0)
    {
        OGRSpatialReference srs;
        srs.importFromEPSG(recipe.epsg);
        ds->SetSpatialRef(&srs);
    }
    CPLStringList options;
    for (const std::string& option : recipe.options)
        options.AddString(option.c_str());
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(recipe.driver.c_str());
    // FALSE lets the driver approximate what it cannot store exactly. The file is closed when this
    // pointer goes out of scope, so it is complete once the function returns.
    GDALDatasetUniquePtr out(
        driver->CreateCopy(path.c_str(), ds.get(), FALSE, options.List(), nullptr, nullptr));
    if (out && recipe.overviews)
    {
        int levels[] = {2, 4, 8};
        if (out->BuildOverviews("NEAREST", 3, levels, 0, nullptr, nullptr, nullptr) != CE_None)
            out.reset();
    }
}

inline std::string readBytes(const std::string& path)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace IMAGING_TEST
