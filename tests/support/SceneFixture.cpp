/*
 * Models a grey scene as Gaussian spots in map coordinates and renders it to raster files. The
 * constructor places regular markers and random spots around them, addSpots adds more, and write()
 * sums them over a background on whatever grid it is given. Because spots are kept in map units,
 * the same ground can be painted at different pixel sizes and extents. The free function
 * spotCentre goes the other way and measures a bright spot's position in a raster file.
 */
#include "support/SceneFixture.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace TESTING
{
SceneFixture::SceneFixture(double minX, double minY, double maxX, double maxY, double spacing,
                           double minimumSigma, double maximumSigma, int markers,
                           double markerSigma, unsigned seed)
    : m_minX(minX), m_minY(minY), m_maxX(maxX), m_maxY(maxY)
{
    // Markers on a regular grid inside the box, away from its edges.
    const int markerColumns = std::max(1, static_cast<int>(std::ceil(std::sqrt(markers * 1.5))));
    // Rounds up so that each marker finds a row: 16 markers give ceil(sqrt(24)) = 5 columns and 20
    // / 5 = 4 rows. In a box 2400 m wide the first column lies 240 m from the left edge.
    const int markerRows = std::max(1, (markers + markerColumns - 1) / markerColumns);
    for (int i = 0; i < markers; ++i)
    {
        const int column = i % markerColumns;
        const int row = i / markerColumns;
        m_markers.push_back({minX + (maxX - minX) * (column + 0.5) / markerColumns,
                             maxY - (maxY - minY) * (row + 0.5) / markerRows, markerSigma, 140.0});
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Spots centred outside the box still reach into it, so centres are drawn up to 4 sigma
    // beyond. Painting stops at 3.5 sigma, so farther ones could add nothing.
    const double margin = 4.0 * maximumSigma;
    const double width = maxX - minX + 2.0 * margin;
    const double height = maxY - minY + 2.0 * margin;
    // One candidate per spacing² of the widened area: a 2720 m square at spacing 110 gives 611.
    const auto count = static_cast<std::size_t>(width * height / (spacing * spacing));
    // The distance at which the largest spot and a marker, each taken to 3 sigma, just touch: 3 x
    // 40 + 3 x 15 = 165 m. Closer candidates are dropped without a replacement.
    const double keepAway = 3.0 * maximumSigma + 3.0 * markerSigma;
    for (std::size_t i = 0; i < count; ++i)
    {
        Spot spot{minX - margin + unit(random) * width, minY - margin + unit(random) * height,
                  minimumSigma + unit(random) * (maximumSigma - minimumSigma),
                  (unit(random) < 0.5 ? -1.0 : 1.0) * (40.0 + 60.0 * unit(random))};
        const bool nearMarker =
            std::any_of(m_markers.begin(), m_markers.end(),
                        [&](const Spot& marker)
                        { return std::hypot(marker.x - spot.x, marker.y - spot.y) < keepAway; });
        if (!nearMarker)
            m_spots.push_back(spot);
    }
}

// Appends to the present spots, with weaker amplitudes of 20 to 60. Unlike the constructor it does
// not test the distance to markers, so these spots may overlap them.
void SceneFixture::addSpots(double spacing, double minimumSigma, double maximumSigma, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double margin = 4.0 * maximumSigma;
    const double width = m_maxX - m_minX + 2.0 * margin;
    const double height = m_maxY - m_minY + 2.0 * margin;
    const auto count = static_cast<std::size_t>(width * height / (spacing * spacing));
    for (std::size_t i = 0; i < count; ++i)
        m_spots.push_back({m_minX - margin + unit(random) * width,
                           m_minY - margin + unit(random) * height,
                           minimumSigma + unit(random) * (maximumSigma - minimumSigma),
                           (unit(random) < 0.5 ? -1.0 : 1.0) * (20.0 + 40.0 * unit(random))});
}

// Without spots, write() fills the raster with this value, rounded and clamped to 0 to 255.
SceneFixture SceneFixture::constant(double value)
{
    SceneFixture scene;
    scene.m_background = value;
    return scene;
}

// The scene is painted by gt, while writtenGeoTransform only changes what the file claims; null
// stores gt itself. The grid must be north-up, since painting ignores the rotation terms. An epsg
// of 0 leaves the file without a reference system.
bool SceneFixture::write(const std::string& path, int columns, int rows,
                         const std::array<double, 6>& gt, int epsg, std::string& error,
                         const std::array<double, 6>* writtenGeoTransform,
                         const std::string& driver) const
{
    GDALAllRegister();
    std::vector<float> values(static_cast<std::size_t>(columns) * rows,
                              static_cast<float>(m_background));
    const double pixelX = gt[1];
    const double pixelY = -gt[5];
    const auto paint = [&](const Spot& spot)
    {
        // At 3.5 sigma a Gaussian is down to 0.2 %, about 0.3 grey levels for a marker's 140, so
        // only this window is painted. For a spot wholly outside the raster the clipped range is
        // empty.
        const double reach = 3.5 * spot.sigma;
        const int c0 = std::max(0, static_cast<int>(std::floor((spot.x - reach - gt[0]) / pixelX)));
        const int c1 =
            std::min(columns - 1, static_cast<int>(std::ceil((spot.x + reach - gt[0]) / pixelX)));
        const int r0 = std::max(0, static_cast<int>(std::floor((gt[3] - spot.y - reach) / pixelY)));
        const int r1 =
            std::min(rows - 1, static_cast<int>(std::ceil((gt[3] - spot.y + reach) / pixelY)));
        const double factor = -1.0 / (2.0 * spot.sigma * spot.sigma);
        for (int r = r0; r <= r1; ++r)
        {
            const double dy = gt[3] - (r + 0.5) * pixelY - spot.y;
            for (int c = c0; c <= c1; ++c)
            {
                const double dx = gt[0] + (c + 0.5) * pixelX - spot.x;
                values[static_cast<std::size_t>(r) * columns + c] +=
                    static_cast<float>(spot.amplitude * std::exp((dx * dx + dy * dy) * factor));
            }
        }
    };
    for (const Spot& spot : m_spots)
        paint(spot);
    for (const Spot& spot : m_markers)
        paint(spot);
    std::vector<GByte> bytes(values.size());
    // Rounding and clamping wait until all spots are summed, so overlapping bright and dark spots
    // offset each other even if the sum passed 255 midway.
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes[i] = static_cast<GByte>(std::clamp(std::lround(values[i]), 0L, 255L));

    GDALDriverH gdalDriver = GDALGetDriverByName(driver.c_str());
    if (gdalDriver == nullptr)
    {
        error = "no GDAL driver " + driver;
        return false;
    }
    GDALDatasetH dataset =
        GDALCreate(gdalDriver, path.c_str(), columns, rows, 1, GDT_Byte, nullptr);
    if (dataset == nullptr)
    {
        error = "cannot create " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    std::array<double, 6> stored = writtenGeoTransform ? *writtenGeoTransform : gt;
    bool done = GDALSetGeoTransform(dataset, stored.data()) == CE_None;
    if (epsg != 0)
    {
        OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
        done = done && OSRImportFromEPSG(reference, epsg) == OGRERR_NONE &&
               GDALSetSpatialRef(dataset, reference) == CE_None;
        OSRDestroySpatialReference(reference);
    }
    done = done && GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, columns, rows,
                                bytes.data(), columns, rows, GDT_Byte, 0, 0) == CE_None;
    GDALClose(dataset);
    if (!done)
        error = "cannot write " + path;
    return done;
}

// Takes the centroid of the brightness above the background. Results are pixel indices, with a
// pixel's centre counted as its index: a spot that write() paints 10.5 pixels from the left edge
// is found near 10. The outputs are set only on success.
bool spotCentre(const std::string& path, double column, double row, int radius, double& centreX,
                double& centreY)
{
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset == nullptr)
        return false;
    const int c0 = static_cast<int>(std::lround(column)) - radius;
    const int r0 = static_cast<int>(std::lround(row)) - radius;
    const int size = 2 * radius + 1;
    std::vector<float> values(static_cast<std::size_t>(size) * size);
    // A window that crosses the raster's border is refused, not shrunk, since a cut-off spot would
    // shift the centroid.
    const bool inside = c0 >= 0 && r0 >= 0 && c0 + size <= GDALGetRasterXSize(dataset) &&
                        r0 + size <= GDALGetRasterYSize(dataset);
    const bool read =
        inside && GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, c0, r0, size, size,
                               values.data(), size, size, GDT_Float32, 0, 0) == CE_None;
    GDALClose(dataset);
    if (!read)
        return false;
    // The mean of the window's outermost ring serves as background; with radius 3 that is 24 of 49
    // pixels. With radius 0 the single pixel is its own ring, so no weight remains and the result
    // is false.
    double edge = 0.0;
    int edgeCount = 0;
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
            if (i == 0 || j == 0 || i == size - 1 || j == size - 1)
            {
                edge += values[static_cast<std::size_t>(j) * size + i];
                ++edgeCount;
            }
    edge /= edgeCount;
    double weight = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
        {
            const double w = std::max(0.0, values[static_cast<std::size_t>(j) * size + i] - edge);
            weight += w;
            sumX += w * (c0 + i);
            sumY += w * (r0 + j);
        }
    // A uniform window has no weight, and the divisions below would be zero by zero.
    if (!(weight > 0.0))
        return false;
    centreX = sumX / weight;
    centreY = sumY / weight;
    return true;
}
} // namespace TESTING
