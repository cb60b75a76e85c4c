/*
 * Handles the closed flag and the JSON form for polylines of either dimension, reaching the
 * vertices only through the virtual methods of the derived class.
 */
#include "LineBase.h"

#include "JsonHelpers.h"
#include "PointBase.h"

#include <json/value.h>

namespace UTILITIES
{
void LineBase::assign(const LineBase& other)
{
    if (this == &other)
        return;
    GeometryBase::assign(other);
    m_closed = other.m_closed;
}

void LineBase::toJson(Json::Value& value) const
{
    GeometryBase::toJson(value);
    value["isClosed"] = m_closed;
    Json::Value points(Json::arrayValue);
    for (std::size_t i = 0; i < getNumberOfPoints(); ++i)
    {
        Json::Value point;
        getPoint(i).toJson(point);
        points.append(point);
    }
    value["points"] = points;
}

bool LineBase::fromJson(const Json::Value& value, bool clearFirst)
{
    if (!GeometryBase::fromJson(value, clearFirst))
        return false;
    const Json::Value& closed = getJsonMember(value, "isClosed");
    // The flag is required: a missing member arrives as null and fails here, whereas missing
    // points below mean an empty line.
    if (!closed.isBool())
        return false;
    m_closed = closed.asBool();
    const Json::Value& points = getJsonMember(value, "points");
    if (!points.isArray() && !points.isNull())
        return false;
    // The vertices must exist before they can be read into; surplus ones go, so a line of 5 read
    // from 3 entries ends with 3.
    resizePoints(points.size());
    for (Json::ArrayIndex i = 0; i < points.size(); ++i)
    {
        if (!getPoint(i).fromJson(points[i], clearFirst))
            return false;
    }
    return true;
}

void LineBase::clear()
{
    GeometryBase::clear();
    m_closed = false;
    resizePoints(0);
}
} // namespace UTILITIES
