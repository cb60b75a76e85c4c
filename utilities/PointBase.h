#pragma once

#include "GeometryBase.h"

#include <cstddef>
#include <vector>

namespace UTILITIES
{
class Point2D;

// A point of as many double coordinates as its dimension; x is coordinate 0, y 1, z 2.
class PointBase : public GeometryBase
{
public:
    using GeometryBase::assign;

    int getDimension() const override { return static_cast<int>(m_coords.size()); }
    // Base values and coordinates; between points of different dimension only the leading
    // coordinates that both have are copied.
    virtual void assign(const PointBase& other);
    void toJson(Json::Value& value) const override;
    bool fromJson(const Json::Value& value, bool clearFirst) override;

    PointBase& operator=(const PointBase& other);

    double& operator[](std::size_t index) { return m_coords.at(index); }
    double operator[](std::size_t index) const { return m_coords.at(index); }
    const std::vector<double>& getCoordinates() const { return m_coords; }

    double getSquaredLength() const;
    double getLength() const;
    // Scales the point to length 1; a point shorter than the single-precision epsilon stays.
    void normalize();
    // The unit vector in x and y from this point towards the other.
    Point2D getDirectionTo(const PointBase& other) const;

    PointBase& operator*=(double factor);
    PointBase& operator/=(double divisor);

protected:
    PointBase(const String& typeName, std::size_t dimension);
    PointBase(const PointBase& other) = default;

    std::vector<double> m_coords;
};
} // namespace UTILITIES
