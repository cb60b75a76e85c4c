#pragma once

#include <array>
#include <string>
#include <vector>

namespace TESTING
{
// A textured scene defined in map coordinates, for matching images against each other: Gaussian
// spots of random size, brightness and place on a grey background, plus bright marker spots
// with nothing else close by, whose centres serve as the features a test checks. Any north-up
// grid of it can be written as a Byte image, so shifted or rescaled views of the same ground are
// exact.
class SceneFixture
{
public:
    struct Spot
    {
        double x;
        double y;
        double sigma; // map units
        double amplitude;
    };

    // The scene covers the box (with a margin); spacing: the mean distance between random spots;
    // sigmas of the random spots between minimumSigma and maximumSigma; markers: the number of
    // marker spots (sigma markerSigma), laid on a regular grid inside the box.
    SceneFixture(double minX, double minY, double maxX, double maxY, double spacing,
                 double minimumSigma, double maximumSigma, int markers, double markerSigma,
                 unsigned seed = 7);
    // A scene without texture: one grey value everywhere.
    static SceneFixture constant(double value);

    // Adds a further layer of random spots over the same box, for texture at another scale (the
    // markers are not kept clear of them).
    void addSpots(double spacing, double minimumSigma, double maximumSigma, unsigned seed);

    const std::vector<Spot>& getMarkers() const { return m_markers; }

    // Writes the grid (GDAL geotransform, north-up) as a one-band Byte image; epsg 0 writes no
    // coordinate system. The written geotransform may differ from the grid the scene is sampled
    // on: writtenGeoTransform (when given) is stored instead, as an approximate georeference.
    bool write(const std::string& path, int columns, int rows,
               const std::array<double, 6>& geoTransform, int epsg, std::string& error,
               const std::array<double, 6>* writtenGeoTransform = nullptr,
               const std::string& driver = "GTiff") const;

private:
    SceneFixture() = default;

    double m_minX = 0.0;
    double m_minY = 0.0;
    double m_maxX = 0.0;
    double m_maxY = 0.0;
    double m_background = 100.0;
    std::vector<Spot> m_spots;
    std::vector<Spot> m_markers;
};

// The intensity-weighted centre (pixel-centre file coordinates) of a bright spot in band 1 of an
// image, searched in a window of the given radius around (column, row); the window's edge mean
// is taken as the background. False when the window leaves the image or holds no spot.
bool spotCentre(const std::string& path, double column, double row, int radius, double& centreX,
                double& centreY);
} // namespace TESTING
