#pragma once

#include "PointBase.h"

namespace UTILITIES
{
// A point in the plane; (0, 0) by default.
class Point2D : public PointBase
{
public:
    inline static const String TYPE_NAME = UTXT("Point2D");

    Point2D();
    Point2D(double x, double y);
    Point2D(const Point2D& other);
    // Takes the other point's base values and its first two coordinates (missing ones stay 0).
    explicit Point2D(const PointBase& other);
    ~Point2D() override = default;

    Point2D& operator=(const Point2D& other);

    std::unique_ptr<GeometryBase> clone() const override;

    double& x() { return m_coords[0]; }
    double x() const { return m_coords[0]; }
    double& y() { return m_coords[1]; }
    double y() const { return m_coords[1]; }

    double getDistance(const Point2D& other) const;
    Point2D& operator-=(const Point2D& other);
};

Point2D operator-(const Point2D& a, const Point2D& b);
Point2D operator+(const Point2D& a, const Point2D& b);
// The point with both coordinates scaled.
Point2D operator*(const Point2D& point, double factor);
Point2D operator*(double factor, const Point2D& point);
} // namespace UTILITIES
