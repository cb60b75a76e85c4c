/*
 * Does the work common to points of any dimension on one coordinate vector, whose size the
 * constructor sets and both assignment and JSON reading keep.
 */
#include "PointBase.h"

#include "JsonHelpers.h"
#include "Point2D.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace UTILITIES
{
PointBase::PointBase(const String& typeName, std::size_t dimension)
    : GeometryBase(typeName), m_coords(dimension, 0.0)
{
}

void PointBase::assign(const PointBase& other)
{
    if (this == &other)
        return;
    GeometryBase::assign(other);
    // The target's size stays: (1, 2, 3) assigned to a plane point gives (1, 2), and (1, 2)
    // assigned to (7, 8, 9) gives (1, 2, 9).
    const std::size_t count = std::min(m_coords.size(), other.m_coords.size());
    std::copy_n(other.m_coords.begin(), count, m_coords.begin());
}

PointBase& PointBase::operator=(const PointBase& other)
{
    assign(other);
    return *this;
}

void PointBase::toJson(Json::Value& value) const
{
    GeometryBase::toJson(value);
    Json::Value coords(Json::arrayValue);
    for (double c : m_coords)
        coords.append(c);
    value["coords"] = coords;
}

bool PointBase::fromJson(const Json::Value& value, bool clearFirst)
{
    if (!GeometryBase::fromJson(value, clearFirst))
        return false;
    const Json::Value& coords = getJsonMember(value, "coords");
    if (!coords.isArray() && !coords.isNull())
        return true;
    if (coords.size() != m_coords.size())
        return false;
    // An entry of an unexpected JSON type reads as 0 and does not fail the point.
    for (Json::ArrayIndex i = 0; i < coords.size(); ++i)
        m_coords[i] = jsonToDouble(coords[i]);
    return true;
}

double PointBase::getSquaredLength() const
{
    double sum = 0.0;
    for (double c : m_coords)
        sum += c * c;
    return sum;
}

double PointBase::getLength() const { return std::sqrt(getSquaredLength()); }

void PointBase::normalize()
{
    const double length = getLength();
    // Guards the division: a zero point has no direction, and 0 / 0 would fill it with NaN.
    if (std::fabs(length) > std::numeric_limits<float>::epsilon())
    {
        for (double& c : m_coords)
            c /= length;
    }
}

Point2D PointBase::getDirectionTo(const PointBase& other) const
{
    // Both points are cut to x and y first, so height does not count: from (1, 1, 5) to (4, 5, 9)
    // the difference is (3, 4) and the result (0.6, 0.8). Coinciding points give (0, 0).
    Point2D direction(other);
    direction -= Point2D(*this);
    direction.normalize();
    return direction;
}

PointBase& PointBase::operator*=(double factor)
{
    for (double& c : m_coords)
        c *= factor;
    return *this;
}

PointBase& PointBase::operator/=(double divisor)
{
    for (double& c : m_coords)
        c /= divisor;
    return *this;
}
} // namespace UTILITIES
