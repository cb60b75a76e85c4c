// The start of the program looks for the imaging environment without registering all of GDAL's
// drivers; the registration that follows must leave GDAL as GDALAllRegister alone does.
#include "main/ProcessResult.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <optional>
#include <string>
#include <vector>

using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Writes small files in four GDAL formats, then runs a helper program on them in two modes, once
// registering the drivers directly and once through the program's own start. The helper prints its
// driver list and the driver that opens each file, so comparing the two outputs compares both the
// order of registration and the choice of driver. Both runs are separate processes, so the drivers
// this test registers to write the files do not reach them.
const std::string PROGRAM = ORVANE_TEST_GDAL_START_PROGRAM;

// A 4x3 single-band raster in the format of the driver, made through a copy of an in-memory one.
bool writeRaster(const std::string& driverName, const std::string& path)
{
    // The copy route serves drivers that cannot create a raster pixel by pixel, as JP2OpenJPEG,
    // which offers only CreateCopy.
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDriverH driver = GDALGetDriverByName(driverName.c_str());
    if (memory == nullptr || driver == nullptr)
        return false;
    GDALDatasetH source = GDALCreate(memory, "", 4, 3, 1, GDT_Byte, nullptr);
    if (source == nullptr)
        return false;
    GDALDatasetH copy =
        GDALCreateCopy(driver, path.c_str(), source, FALSE, nullptr, nullptr, nullptr);
    // The source is closed before the copy is checked, so a failed copy does not leak it.
    GDALClose(source);
    if (copy == nullptr)
        return false;
    // Closing flushes the copy to disk; the file may be incomplete until then.
    GDALClose(copy);
    return true;
}

bool writeShapes(const std::string& path)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // Zero size, zero bands and GDT_Unknown are GDAL's way to create a dataset that holds only
    // vector layers.
    GDALDatasetH shapes = driver != nullptr
                              ? GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr)
                              : nullptr;
    if (shapes == nullptr)
        return false;
    // The result is kept so that the dataset is closed whether or not the layer could be made.
    const bool created =
        GDALDatasetCreateLayer(shapes, "points", nullptr, wkbPoint, nullptr) != nullptr;
    GDALClose(shapes);
    return created;
}
} // namespace

TEST(GdalStart, LeavesGdalUntouchedAndThenRegistersEveryDriverAsGdalAllRegisterDoes)
{
    ScratchFolder folder;
    GDALAllRegister();
    const struct
    {
        const char* driver;
        const char* file;
    } files[] = {
        {"GTiff", "image.tif"},
        {"JP2OpenJPEG", "image.jp2"},
        {"HFA", "image.img"},
        {"ESRI Shapefile", "shapes.shp"},
    };
    // Filled in the order of files, because the check further down pairs paths[i] with files[i].
    std::vector<std::string> paths;
    for (const auto& f : files)
    {
        const std::string path = folder.native(f.file);
        ASSERT_TRUE(std::string(f.driver) == "ESRI Shapefile" ? writeShapes(path)
                                                              : writeRaster(f.driver, path))
            << f.driver;
        paths.push_back(path);
    }

    const struct
    {
        const char* name;
        std::optional<std::string> skip;
    } cases[] = {
        {"all drivers", std::nullopt},
        {"JPEG and PNG skipped", std::string("JPEG PNG")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must outlive both runs: the child processes inherit GDAL_SKIP, and GDAL reads it while
        // registering drivers. This process registered its own before the variable was set.
        ScopedEnvironment skip("GDAL_SKIP", c.skip);
        std::vector<std::string> plainArguments = {"plain"};
        std::vector<std::string> startArguments = {"start"};
        plainArguments.insert(plainArguments.end(), paths.begin(), paths.end());
        startArguments.insert(startArguments.end(), paths.begin(), paths.end());
        const TESTING::ProcessResult plain =
            TESTING::runProgram(PROGRAM, plainArguments, folder.native());
        const TESTING::ProcessResult start =
            TESTING::runProgram(PROGRAM, startArguments, folder.native());
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(start.status, 0) << start.err;
        EXPECT_EQ(start.err, plain.err);
        // Nothing registered by the look; afterwards the same drivers in the same order, and the
        // same driver opens each file.
        EXPECT_EQ(start.out, "registered before: 0\n" + plain.out);
        // Equal outputs could both hold "-" for a file, so the expected driver is checked by name
        // as well.
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_NE(plain.out.find("\n" + paths[i] + " " + files[i].driver + "\n"),
                      std::string::npos)
                << plain.out;
        // The newlines make this match a whole line; otherwise "JP2OpenJPEG" would count as JPEG.
        // The driver must be missing when skipped and present when not.
        EXPECT_EQ(plain.out.find("\nJPEG\n") == std::string::npos, c.skip.has_value());
    }
}
