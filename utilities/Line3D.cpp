/*
 * Gives the polyline in space its copying, cloning and length; each copy owns its vertices.
 */
#include "Line3D.h"

namespace UTILITIES
{
Line3D::Line3D() : LineBase(TYPE_NAME) {}

Line3D::Line3D(const Line3D& other) : LineBase(other), m_points(other.m_points) {}

Line3D& Line3D::operator=(const Line3D& other)
{
    assign(other);
    return *this;
}

std::unique_ptr<GeometryBase> Line3D::clone() const { return std::make_unique<Line3D>(*this); }

double Line3D::getLength() const
{
    double length = 0.0;
    // Adds up the segments between neighbours, so fewer than two vertices give 0; (0, 0, 0), (2,
    // 3, 6), (2, 3, 10) gives 7 + 4 = 11.
    for (std::size_t i = 1; i < m_points.size(); ++i)
        length += m_points[i - 1].getDistance(m_points[i]);
    return length;
}

void Line3D::assign(const Line3D& other)
{
    if (this == &other)
        return;
    LineBase::assign(other);
    m_points = other.m_points;
}
} // namespace UTILITIES
