/*
 * Keeps a box as two corner points and copies, serialises or rebuilds it, leaving the shared
 * geometry values to GeometryBase. Each operation handles the base part first and the corners
 * after it.
 */
#include "Rectangle.h"

#include "JsonHelpers.h"
#include "Line2D.h"

#include <json/value.h>

#include <algorithm>

namespace UTILITIES
{
Rectangle::Rectangle() : GeometryBase(TYPE_NAME) {}

Rectangle::Rectangle(const Rectangle& other)
    : GeometryBase(other), m_ul(other.m_ul), m_lr(other.m_lr)
{
}

Rectangle& Rectangle::operator=(const Rectangle& other)
{
    assign(other);
    return *this;
}

std::unique_ptr<GeometryBase> Rectangle::clone() const
{
    return std::make_unique<Rectangle>(*this);
}

void Rectangle::assign(const Rectangle& other)
{
    if (this == &other)
        return;
    GeometryBase::assign(other);
    m_ul = other.m_ul;
    m_lr = other.m_lr;
}

void Rectangle::toJson(Json::Value& value) const
{
    GeometryBase::toJson(value);
    m_ul.toJson(value["ul"]);
    m_lr.toJson(value["lr"]);
}

// Stops at the first part that fails, so after false the base values and ul may already have been
// read.
bool Rectangle::fromJson(const Json::Value& value, bool clearFirst)
{
    if (!GeometryBase::fromJson(value, clearFirst))
        return false;
    if (!m_ul.fromJson(getJsonMember(value, "ul"), clearFirst))
        return false;
    return m_lr.fromJson(getJsonMember(value, "lr"), clearFirst);
}

bool Rectangle::setFromLine(const Line2D& line)
{
    const auto& points = line.getPoints();
    if (points.size() < 2)
        return false;
    // Starting from a vertex, not from zero, keeps the origin out of the box: (3,4) and (5,1) give
    // ul (3,1) and lr (5,4).
    double minX = points.front().x();
    double maxX = minX;
    double minY = points.front().y();
    double maxY = minY;
    for (const Point2D& p : points)
    {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    m_ul.x() = minX;
    m_ul.y() = minY;
    m_lr.x() = maxX;
    m_lr.y() = maxY;
    return true;
}
} // namespace UTILITIES
