/*
 * Copies and measures a polyline of plane vertices; assignment goes through assign, which returns
 * early on a self-copy.
 */
#include "Line2D.h"

namespace UTILITIES
{
Line2D::Line2D() : LineBase(TYPE_NAME) {}

Line2D::Line2D(const Line2D& other) : LineBase(other), m_points(other.m_points) {}

Line2D& Line2D::operator=(const Line2D& other)
{
    assign(other);
    return *this;
}

std::unique_ptr<GeometryBase> Line2D::clone() const { return std::make_unique<Line2D>(*this); }

double Line2D::getLength() const
{
    double length = 0.0;
    // Starts at the second vertex, so none or one gives 0; (0, 0), (3, 4), (3, 10) gives 5 + 6 =
    // 11.
    for (std::size_t i = 1; i < m_points.size(); ++i)
        length += m_points[i - 1].getDistance(m_points[i]);
    return length;
}

void Line2D::assign(const Line2D& other)
{
    if (this == &other)
        return;
    LineBase::assign(other);
    m_points = other.m_points;
}
} // namespace UTILITIES
