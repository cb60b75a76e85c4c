// Reads of both image types stop when the image's progress handler is cancelled: the viewer
// cancels a read whose picture nobody will see.
#include "GdalFixtures.h"
#include "ImagingTestSupport.h"
#include "imaging/ImageCreator.h"

#include <gtest/gtest.h>

using namespace IMAGING;

TEST(ImageReadCancel, BothImageTypesStopWhenTheHandlerCancels)
{
    IMAGING_TEST::TempDir dir;
    IMAGING_TEST::RasterRecipe recipe;
    recipe.width = 300;
    recipe.height = 200;
    recipe.bands = 3;
    for (const char* name : {"scene.tif", "scene.jp2"})
    {
        SCOPED_TRACE(name);
        recipe.driver =
            std::string(name).find("jp2") != std::string::npos ? "JP2OpenJPEG" : "GTiff";
        IMAGING_TEST::writeRaster(dir.file(name), recipe);
        UTILITIES::ProgressHandler handler;
        auto image =
            ImageCreator::getInstance().createImportImage(dir.wfile(name), nullptr, &handler);
        ASSERT_TRUE(image);
        image->setBandSelection({0, 1, 2});
        ImageBuffer buffer(150, 100, 3, image->getImageInfo().getDataType(), BAND_SEQUENTIAL);
        buffer.setWindow(0, 0, 300, 200);
        EXPECT_EQ(image->getProgressHandler(), &handler)
            << UTILITIES::wideToNarrow(image->getTypeName());
        handler.setCanceled(true);
        EXPECT_FALSE(image->readBlock(buffer));
        handler.setCanceled(false);
        ASSERT_TRUE(image->readBlock(buffer));
        // Halved: buffer (1, 1) samples the image within a pixel or two of (2, 2), whose first
        // band holds x + 10 y there.
        EXPECT_NEAR(buffer.readSample(buffer.sampleIndex(1, 1, 0)), 30.0f, 20.0f);
    }
}
