/*
 * Builds plane points on PointBase's coordinate vector, which the constructors size to 2 so that
 * x() and y() can index it without a check; the free operators change a copy and leave their
 * operands alone.
 */
#include "Point2D.h"

#include <cmath>

namespace UTILITIES
{
Point2D::Point2D() : PointBase(TYPE_NAME, 2) {}

Point2D::Point2D(double x, double y) : PointBase(TYPE_NAME, 2)
{
    m_coords[0] = x;
    m_coords[1] = y;
}

Point2D::Point2D(const Point2D& other) : PointBase(other) {}

// Starts from two zeros and lets assign copy at most two values: (1, 2, 3) becomes (1, 2).
Point2D::Point2D(const PointBase& other) : PointBase(TYPE_NAME, 2) { assign(other); }

Point2D& Point2D::operator=(const Point2D& other)
{
    assign(other);
    return *this;
}

std::unique_ptr<GeometryBase> Point2D::clone() const { return std::make_unique<Point2D>(*this); }

double Point2D::getDistance(const Point2D& other) const
{
    // hypot avoids overflow and underflow in the intermediate squares.
    return std::hypot(other.x() - x(), other.y() - y());
}

Point2D& Point2D::operator-=(const Point2D& other)
{
    x() -= other.x();
    y() -= other.y();
    return *this;
}

// The result points from b to a.
Point2D operator-(const Point2D& a, const Point2D& b)
{
    Point2D difference(a);
    difference -= b;
    return difference;
}

Point2D operator+(const Point2D& a, const Point2D& b)
{
    Point2D sum(a);
    sum.x() += b.x();
    sum.y() += b.y();
    return sum;
}

Point2D operator*(const Point2D& point, double factor)
{
    Point2D product(point);
    product.x() *= factor;
    product.y() *= factor;
    return product;
}

Point2D operator*(double factor, const Point2D& point) { return point * factor; }
} // namespace UTILITIES
