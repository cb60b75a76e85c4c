// "autosyncImage" through the shell host: the first failing parameter alone, the usage text, an
// unopenable reference.
#include "main/ProcessResult.h"
#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TESTING::RasterFixture;
using TESTING::ScratchFolder;

namespace
{
const std::string HOST = ORVANE_TEST_HOST;

TESTING::ProcessResult host(const std::vector<std::string>& arguments)
{
    return TESTING::runProgram(HOST, arguments, "/");
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(HostAutoSync, OnlyTheFirstFailingParameterIsReported)
{
    ScratchFolder folder;
    const std::string input = folder.native("in.tif");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"autosyncImage", "-inputImage=" + input, "-outputImage=" + folder.native("o.tif"),
          "-projectionSource=Custom"},
         "Parameter 'referenceImage' not found."},
        {{"autosyncImage", "-inputImage=" + input, "-outputImage=" + folder.native("o.tif"),
          "-referenceImage=" + folder.native("r.tif"), "-projectionSource=custom"},
         "Unknown or unsupported projetion source: custom"},
        {{"autosyncImage", "-inputImage=" + input, "-calibrateOnly=true",
          "-referenceImage=" + folder.native("r.tif"), "-projectionSource=Custom",
          "-epsgCode=32632"},
         "Parameter 'mapUnits' not found."},
    };
    for (const Case& test : cases)
    {
        const TESTING::ProcessResult result = host(test.arguments);
        EXPECT_EQ(result.status, 1) << test.expected;
        EXPECT_TRUE(contains(result.err, test.expected + "\n")) << result.err;
        EXPECT_FALSE(contains(result.err, "Not all required parameters were found."));
        EXPECT_FALSE(contains(result.err, "Parameter 'inputImage'"));
    }
}

TEST(HostAutoSync, UnopenableReferenceEndsTheRun)
{
    ScratchFolder folder;
    RasterFixture fixture;
    fixture.driver = "GTiff";
    fixture.geoTransform = {{500000, 10, 0, 5600000, 0, -10}};
    fixture.epsg = 32632;
    std::string error;
    const std::string input = folder.native("in.tif");
    ASSERT_TRUE(fixture.write(input, error)) << error;
    folder.write("ref.tif", "no image\n");
    const TESTING::ProcessResult result =
        host({"autosyncImage", "-inputImage=" + input, "-calibrateOnly=true",
              "-referenceImage=" + folder.native("ref.tif")});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Error validating pyramids of image " +
                                         folder.native("ref.tif") + ", opening failed.\n"))
        << result.err;
}

TEST(HostAutoSync, UsageText)
{
    const TESTING::ProcessResult result = host({"autosyncImage", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(contains(result.out, "      --autosyncImage\n\n"
                                     "           Parameters: -inputImage=<Image to autosync>\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "                                       executed task).\n"));
}
