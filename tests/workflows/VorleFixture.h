#pragma once

#include "support/RasterFixture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TESTING
{
// What the comparison-viewer exporter reads from disk, made at test time: image sets (GeoTIFFs
// of one scene in several stretches with the scene's metadata XML), map documents for the
// converter stand-in and the catalogue server's provider configuration.
namespace VORLE
{
// The class of the providers the tests let the exporter write.
inline const std::string PROVIDER_CLASS = "org.example.coverage.SimpleCoverageProvider";

inline std::string converter()
{
    return std::string(ORVANE_TEST_DATA_DIR) + "/../support/vorle/mxd2shape.py";
}

inline std::string schema()
{
    std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/vorle-schema.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The scene's metadata with the heading and look direction the view angle is computed from.
inline std::string sceneXml(const std::string& heading, const std::string& look)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<product><heading>" + heading +
           "</heading><lookDirection>" + look + "</lookDirection></product>\n";
}

// GeoTIFFs <folder>/<base>_<stretch>.tif (100 x 80 pixels of 10 m, upper left corner at
// 500000/5700000 in UTM 32N) and, unless heading is empty, <folder>/<base>.xml.
inline void writeImageSet(const ScratchFolder& root, const std::string& folder,
                          const std::string& base, const std::vector<std::string>& stretches,
                          const std::string& heading = "45", const std::string& look = "LEFT")
{
    RasterFixture raster;
    raster.driver = "GTiff";
    raster.columns = 100;
    raster.rows = 80;
    raster.epsg = 32632;
    raster.geoTransform = std::array<double, 6>{500000.0, 10.0, 0.0, 5700000.0, 0.0, -10.0};
    root.write(folder + "/.keep", "");
    for (const std::string& stretch : stretches)
    {
        std::string error;
        ASSERT_TRUE(raster.write(root.native(folder + "/" + base + "_" + stretch + ".tif"), error))
            << error;
    }
    if (!heading.empty())
        root.write(folder + "/" + base + ".xml", sceneXml(heading, look));
}

inline std::string points(const std::vector<std::pair<double, double>>& line)
{
    std::string text = "[";
    for (const auto& [x, y] : line)
        text += (text.size() > 1 ? "," : "") + std::string("[") + std::to_string(x) + "," +
                std::to_string(y) + "]";
    return text + "]";
}

// A map document for the converter stand-in: a square footprint of the given side with its
// upper left corner at (x, y), and the passes' annotations as JSON.
inline std::string squareDocument(double x, double y, double side, const std::string& passes = "[]")
{
    return "{\"footprint\":" +
           points({{x, y}, {x + side, y}, {x + side, y - side}, {x, y - side}, {x, y}}) +
           ",\"passes\":" + passes + "}";
}

// Image groups are stored under their metadata file's path in lower case.
inline std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::string providersFac(const std::string& creates)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FACTORY>\n" + creates + "</FACTORY>\n";
}
} // namespace VORLE
} // namespace TESTING
