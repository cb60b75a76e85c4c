/*
 * Fixes PointBase's coordinate vector at three entries and adds distance and in-place difference
 * for points in space.
 */
#include "Point3D.h"

#include <cmath>

namespace UTILITIES
{
Point3D::Point3D() : PointBase(TYPE_NAME, 3) {}

Point3D::Point3D(double x, double y, double z) : PointBase(TYPE_NAME, 3)
{
    m_coords[0] = x;
    m_coords[1] = y;
    m_coords[2] = z;
}

Point3D::Point3D(const Point3D& other) : PointBase(other) {}

Point3D& Point3D::operator=(const Point3D& other)
{
    assign(other);
    return *this;
}

std::unique_ptr<GeometryBase> Point3D::clone() const { return std::make_unique<Point3D>(*this); }

double Point3D::getDistance(const Point3D& other) const
{
    // Differences are squared, so the direction does not matter: (0, 0, 0) to (2, 3, 6) gives the
    // root of 4 + 9 + 36, which is 7.
    const double dx = other.m_coords[0] - m_coords[0];
    const double dy = other.m_coords[1] - m_coords[1];
    const double dz = other.m_coords[2] - m_coords[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3D& Point3D::operator-=(const Point3D& other)
{
    for (std::size_t i = 0; i < 3; ++i)
        m_coords[i] -= other.m_coords[i];
    return *this;
}
} // namespace UTILITIES
