/*
 * Declares the point with three coordinates; the values live in PointBase's vector and are reached
 * by index, as this class adds no named accessors.
 */
#pragma once

#include "PointBase.h"

namespace UTILITIES
{
// A point in space; (0, 0, 0) by default.
class Point3D : public PointBase
{
public:
    inline static const String TYPE_NAME = UTXT("Point3D");

    Point3D();
    Point3D(double x, double y, double z);
    Point3D(const Point3D& other);
    ~Point3D() override = default;

    Point3D& operator=(const Point3D& other);

    std::unique_ptr<GeometryBase> clone() const override;

    double getDistance(const Point3D& other) const;
    Point3D& operator-=(const Point3D& other);
};
} // namespace UTILITIES
