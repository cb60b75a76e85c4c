// The control-point table of the QUVA rectification, and the scan index of a run, in the test's
// process.
#include "workflows/quva/ExporterQUVARectification.h"

#include "WorkflowExportRun.h"
#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ORVANE::ExporterQUVARectification;

namespace
{
// Every row is written to the same linktab.txt and read with readGcpFile. The return value is
// compared for all rows, while points and order are compared only for rows that should succeed.
TEST(QuvaRectificationTable, ReadsCountPointsAndOrder)
{
    // A table is a count line, one line of four numbers per point and a line with the order. The
    // count needs a blank behind it: "4 \n" and "4 x\n" are accepted, "4\n" is refused although
    // four good points follow.
    const struct
    {
        const char* name;
        std::string content;
        // Expected return value. Where it is false, points and order of the row are not compared
        // with anything.
        bool read;
        std::size_t points;
        int order;
    } cases[] = {
        {"blanks and tabs mixed",
         "4 x\n10 20 30 40\n 11\t21  31\t\t41 \n12 22 32 42\r\n13\t22\t33\t43\n1 \n", true, 4, 1},
        {"count alone", "4\n10 20 30 40\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false, 4, 0},
        {"three numbers", "4 \n10 20 30\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false, 4, 0},
        {"five numbers", "4 \n10 20 30 40 50\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false,
         4, 0},
        {"no order line", "4 \n10 20 30 40\n11 21 31 41\n12 22 32 42\n13 22 33 43\n", false, 4, 0},
        {"negative count", "-5 \n10 20 30 40\n", false, 0, 0},
        {"count beyond any table", "10001 \n10 20 30 40\n", false, 0, 0},
        {"a word instead of a number",
         "4 \n10 20 30 x\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n", false, 4, 0},
        {"three points", "3 \n10 20 30 40\n11 21 31 41\n12 22 32 42\n2 \n", true, 3, 2},
        {"a byte-order mark before the count",
         "\xEF\xBB\xBF"
         "4 x\n10 20 30 40\n11 21 31 41\n12 22 32 42\n13 22 33 43\n1 \n",
         true, 4, 1},
    };
    TESTING::ScratchFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        folder.write("linktab.txt", c.content);
        // Made anew for every row, so a table that adds no points cannot pass with those of the
        // row before.
        std::vector<ExporterQUVARectification::GcpPair> points;
        int order = 0;
        EXPECT_EQ(ExporterQUVARectification::readGcpFile(
                      UTILITIES::FileName(folder.path("linktab.txt")), points, order),
                  c.read);
        if (!c.read)
            continue;
        // Has to be fatal, because points[1] and points[2] are indexed below. The smallest table
        // that is read has three points.
        ASSERT_EQ(points.size(), c.points);
        EXPECT_EQ(order, c.order);
        // The first two numbers of a line are the input point, the last two the reference point.
        // The line "11 21 31 41" therefore gives input (11, 21) and reference (31, 41), also where
        // tabs and a leading blank separate the numbers.
        EXPECT_DOUBLE_EQ(points[1].input.x(), 11);
        EXPECT_DOUBLE_EQ(points[1].input.y(), 21);
        EXPECT_DOUBLE_EQ(points[1].reference.x(), 31);
        EXPECT_DOUBLE_EQ(points[2].reference.y(), 42);
    }
    std::vector<ExporterQUVARectification::GcpPair> points;
    int order = 0;
    // A file that does not exist is reported through the return value, like a malformed table.
    EXPECT_FALSE(ExporterQUVARectification::readGcpFile(
        UTILITIES::FileName(folder.path("missing.txt")), points, order));
}

// A batch run takes the user's locale; the table is written with points whatever it is.
TEST(QuvaRectificationTable, FractionsAreReadWithAPointUnderGermanNumbers)
{
    TESTING::ScratchFolder folder;
    folder.write("linktab.txt",
                 "4 \n10.5 20 30 40\n11 21 31 41.25\n12 22 32 42\n13 22 33 43\n1 \n");
    // With German numbers the decimal sign is a comma, so a conversion that follows the locale
    // would stop at the point and turn 10.5 into 10. setlocale returns null and changes nothing if
    // the locale is not installed; without the assertion the test would then pass under the old
    // locale and prove nothing.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "locale de_DE.UTF-8 is not generated on this machine";
    std::vector<ExporterQUVARectification::GcpPair> points;
    int order = 0;
    // The result is kept in a variable and asserted only after the locale is back. The locale
    // belongs to the whole process, and a fatal assertion here would leave it German for the tests
    // that follow.
    const bool read = ExporterQUVARectification::readGcpFile(
        UTILITIES::FileName(folder.path("linktab.txt")), points, order);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(read);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_DOUBLE_EQ(points[0].input.x(), 10.5);
    EXPECT_DOUBLE_EQ(points[1].reference.y(), 41.25);
}

// Calls the line parsers directly, without a file. Only a blank ends the leading number: "4" and
// "4\t" are refused. What stands before the blank need not be a number, so "x y" is read as 0, and
// a negative count such as "-5 " is passed on to the caller.
TEST(QuvaRectificationTable, TheLeadingNumberNeedsABlankBehindIt)
{
    const struct
    {
        const char* line;
        bool read;
        int value;
    } cases[] = {{"4 x", true, 4}, {"  12 ", true, 12}, {"4", false, 0},  {"4\t", false, 0},
                 {"", false, 0},   {"   ", false, 0},   {"x y", true, 0}, {"-5 ", true, -5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // 99 is the expected value of no row, so a call that returns true without setting the
        // value is noticed.
        int value = 99;
        EXPECT_EQ(ExporterQUVARectification::parseLeadingInteger(c.line, value), c.read);
        if (c.read)
            EXPECT_EQ(value, c.value);
    }
    std::vector<std::string> fields;
    // A run of blanks and tabs counts as one separator, and those at either end of the line give
    // no empty fields.
    ExporterQUVARectification::splitGcpLine("\t1  2\t\t3 4 ", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"1", "2", "3", "4"}));
}

// A scan in the format its extension names (through GeoTIFF), optionally with world file and a
// table of four points that doubles the scan's map coordinates.
void writeScan(const TESTING::ScratchFolder& folder, const std::string& relative, bool worldFile)
{
    const std::string path = folder.native(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TESTING::RasterFixture fixture;
    fixture.driver = "GTiff";
    std::string error;
    const std::string tiff = path + ".source.tif";
    // A fatal assertion in this function ends only the function; the calling test goes on.
    ASSERT_TRUE(fixture.write(tiff, error)) << error;
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".tif")
        std::filesystem::rename(tiff, path);
    else
    {
        // The JPEG and JPEG 2000 drivers cannot create an empty image and fill it, they only copy
        // an existing dataset. Hence the detour through the GeoTIFF.
        GDALDatasetH source = GDALOpen(tiff.c_str(), GA_ReadOnly);
        GDALDatasetH copy =
            GDALCreateCopy(GDALGetDriverByName(extension == ".jpg" ? "JPEG" : "JP2OpenJPEG"),
                           path.c_str(), source, FALSE, nullptr, nullptr, nullptr);
        ASSERT_NE(copy, nullptr) << path;
        // Closing writes out what is still pending, so the copy must be closed before the files
        // beside it are tidied up.
        GDALClose(copy);
        GDALClose(source);
        std::filesystem::remove(tiff);
        // GDAL may put what a format cannot hold into this sidecar. Removing a file that does not
        // exist is no error.
        std::filesystem::remove(path + ".aux.xml");
    }
    const std::string stem = path.substr(0, path.size() - extension.size());
    // The name ends in .jgw for every image format. The lines give a pixel size of 1, no rotation
    // and the centre of the upper-left pixel at (0.5, 29.5), which puts the image's corner at (0,
    // 30).
    if (worldFile)
        folder.write(relative.substr(0, relative.size() - extension.size()) + ".jgw",
                     "1\n0\n0\n-1\n0.5\n29.5\n");
    folder.write(relative.substr(0, relative.size() - extension.size()) + "_linktab.txt",
                 "4 \n1 29 2 58\n39 29 78 58\n39 1 78 2\n1 1 2 2\n1 \n");
}

// A rectification run as a batch run makes it, with the output root OUT. The compression
// preference that the run reads and sets belongs to the test's own user folder.
class QuvaRectificationRun : public ::testing::Test
{
protected:
    // The prototypes are registered before the run is made, and the run before APPDATA is set,
    // because the user folder lies in the run's scratch folder.
    void SetUp() override
    {
        ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
        ORVANE::createExporterPrototypes();
        run = std::make_unique<TESTING::WorkflowExportRun>("Veska Polynomentzerrung", true);
        ASSERT_NE(run->exporter, nullptr);
        std::filesystem::create_directories(run->folder.native("user"));
        appData =
            std::make_unique<TESTING::ScopedEnvironment>("APPDATA", run->folder.native("user"));
        std::filesystem::create_directories(run->folder.native("OUT"));
        ASSERT_TRUE(run->set("OutputDataDirectory", run->folder.native("OUT")));
    }

    // Declared before appData and therefore destroyed after it, so the folder that APPDATA names
    // outlasts the setting.
    std::unique_ptr<TESTING::WorkflowExportRun> run;
    std::unique_ptr<TESTING::ScopedEnvironment> appData;
};

// Each output keeps its scan's sub-folder below OUT, so OUT/b/004711.tif tells which of the two
// scans named 4711 was used. Names shorter than six digits are filled up with zeros, while 1234567
// stays as it is.
TEST_F(QuvaRectificationRun, IndexesEveryFormatAndTakesTheLastScanOfAName)
{
    // Sub-folders are listed after the folder itself: SRC/b/4711 comes after SRC/4711.
    writeScan(run->folder, "SRC/4711.jpg", false);
    writeScan(run->folder, "SRC/b/4711.jpg", true);
    writeScan(run->folder, "SRC/c/4712.jp2", true);
    writeScan(run->folder, "SRC/c/1234567.tif", true);
    ASSERT_TRUE(run->set("inputFileFormat", "jpg,jp2,tif"));
    ASSERT_TRUE(run->set("outputFileFormat", "tif"));
    ASSERT_TRUE(run->prepare({"Bilddatei", "Maßstab"},
                             {{"4711", "5000"}, {"4712", "6000"}, {"1234567", "7000"}}));
    const ORVANE::RunParameters parameters = {
        {L"sourceFile", UTILITIES::narrowToWide(run->folder.native("SRC"))}};
    ASSERT_TRUE(run->exporter->exportData(parameters, run->storage)) << run->log();
    EXPECT_TRUE(run->failedRecords().empty()) << run->log();
    for (const char* output : {"OUT/b/004711.tif", "OUT/c/004712.tif", "OUT/c/1234567.tif"})
        EXPECT_TRUE(std::filesystem::exists(run->folder.native(output))) << output << run->log();
    // Compares everything from the scale line to the end, so that line must also be the last.
    // Without it find returns npos and substr throws, which fails the test as well.
    EXPECT_EQ(run->folder.read("OUT/c/004712.txt")
                  .substr(run->folder.read("OUT/c/004712.txt").find("\nscale=")),
              "\nscale=6000\n");
    // Nothing was deleted without being asked for.
    EXPECT_TRUE(std::filesystem::exists(run->folder.native("SRC/b/4711_linktab.txt")));
}
} // namespace
