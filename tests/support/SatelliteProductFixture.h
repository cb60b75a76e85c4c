#pragma once

#include "support/SceneFixture.h"

#include <gdal.h>

#include <array>
#include <string>

namespace TESTING
{
// Raw optical satellite images of a scene as the DALV workflow receives them: GeoTIFFs on a
// north-up grid in EPSG 32632 (an approximate georeference) whose RPCs, fitted to that grid from
// WGS 84, go to a side file written by GDAL.
struct RawImage
{
    enum class RpcFile
    {
        RPB,    // <name>.RPB (GTiff option RPB=YES)
        RPCTXT, // <name>_rpc.txt (GTiff option RPCTXT=YES)
    };

    int columns = 100;
    int rows = 100;
    // Upper-left corner and pixel size in EPSG 32632.
    double originX = 500000.0;
    double originY = 5600000.0;
    double pixelSize = 5.0;
    int bands = 1;
    GDALDataType type = GDT_UInt16;
    RpcFile rpcFile = RpcFile::RPB;
    // How far (in pixels) the RPCs misplace the ground, as a delivery's would before
    // co-registration: the ground truly at pixel (c, r) is put at (c + biasColumns, r + biasRows).
    double biasColumns = 0.0;
    double biasRows = 0.0;
    // Each pixel is the mean of supersampling x supersampling samples of the scene, as a sensor
    // integrates over its pixel (coarse MUL images would alias the scene's fine spots otherwise).
    int supersampling = 1;
};

// Band b (from 1) holds the scene's grey value × (b + 3) for UInt16, the grey value for Byte.
bool writeRawImage(const SceneFixture& scene, const std::string& path, const RawImage& image,
                   std::string& error);

// A GeoTIFF elevation model in EPSG 4326 of one height (metres) covering the box of EPSG 32632
// coordinates with a margin.
bool writeElevationModel(const std::string& path, double minX, double minY, double maxX,
                         double maxY, double height, std::string& error);
// The site of the workflow tests: 2.4 km square in EPSG 32632 with a master of 480 x 480 pixels
// of 5 m (SITE_MASTER_GRID); a product's PAN image has 400 x 400 pixels of 5 m inside it, its MUL
// image 102 x 102 pixels of 20 m, four UInt16 layers, one MUL pixel more on every side (so that
// the pan-sharpened image keeps the PAN grid, to which the PAN image's RPCs belong).
extern const std::array<double, 6> SITE_MASTER_GRID;
const int SITE_MASTER_SIZE = 480;
SceneFixture siteScene();
RawImage sitePan(double biasColumns, double biasRows, RawImage::RpcFile rpcFile);
RawImage siteMul(const RawImage& pan);

// The scene folder and image names the DigitalGlobe products of the tests use.
extern const char* const DIGITAL_GLOBE_SCENE; // "052345678010_01"

// <productFolder>/<scene>/<scene>_P001_PAN/<...>-P2AS-<scene>_P001.tif (RPB) and, with a mul
// image, the same with MUL and M2AS. The folders are created.
bool writeDigitalGlobeProduct(const SceneFixture& scene, const std::string& productFolder,
                              const RawImage& pan, const RawImage* mul, std::string& error);
// <productFolder>/po_123456_0000000/po_123456_pan_0000000.tif and ..._bgrn_... (_rpc.txt).
bool writeGeoEyeProduct(const SceneFixture& scene, const std::string& productFolder,
                        const RawImage& pan, const RawImage& mul, std::string& error);
// The site's master image <siteFolder>/Master/master.tif (Byte, EPSG 32632, the given grid) and
// its DEM <siteFolder>/dem/dem.tif named by <siteFolder>/dem.txt.
bool writeSiteFiles(const SceneFixture& scene, const std::string& siteFolder, int columns,
                    int rows, const std::array<double, 6>& masterGrid, std::string& error);
} // namespace TESTING
