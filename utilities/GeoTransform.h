#pragma once

#include <cmath>

namespace UTILITIES
{
// A grid's rotation and pixel sizes from GDAL's six transform numbers (x = g0 + g1 c + g2 r,
// y = g3 + g4 c + g5 r). The sizes are the lengths of the column vectors, so a grid turned by
// 90 degrees keeps them; the rotation is that of the first vector (radians, counter-clockwise),
// and the sign of the second size is the determinant's (negative for a north-up image). The
// inverse is g1 = cos * sizeX, g2 = -sin * sizeY, g4 = sin * sizeX, g5 = cos * sizeY.
struct GridAxes
{
    double rotation = 0.0;
    double pixelSizeX = 1.0;
    double pixelSizeY = 1.0;
};

inline GridAxes decomposeGeoTransform(const double* g)
{
    GridAxes axes;
    axes.rotation = std::atan2(g[4], g[1]);
    axes.pixelSizeX = std::hypot(g[1], g[4]);
    const double determinant = g[1] * g[5] - g[2] * g[4];
    axes.pixelSizeY = std::copysign(std::hypot(g[2], g[5]), determinant);
    return axes;
}
} // namespace UTILITIES
