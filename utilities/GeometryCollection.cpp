/*
 * Owns a list of geometries and keeps it to one dimension. Copies are deep: each member is cloned,
 * and a nested collection clones its own members in turn. Reading creates each member by its type
 * name, fills it and passes it through addGeometry, so JSON input meets the same dimension rule as
 * direct calls.
 */
#include "GeometryCollection.h"

#include "GeometryJson.h"
#include "JsonHelpers.h"

#include <json/value.h>

namespace UTILITIES
{
GeometryCollection::GeometryCollection() : GeometryBase(TYPE_NAME) {}

GeometryCollection::GeometryCollection(const GeometryCollection& other) : GeometryBase(other)
{
    for (const auto& member : other.m_geometries)
        m_geometries.push_back(member->clone());
}

GeometryCollection& GeometryCollection::operator=(const GeometryCollection& other)
{
    assign(other);
    return *this;
}

int GeometryCollection::getDimension() const
{
    return m_geometries.empty() ? 0 : m_geometries.front()->getDimension();
}

std::unique_ptr<GeometryBase> GeometryCollection::clone() const
{
    return std::make_unique<GeometryCollection>(*this);
}

void GeometryCollection::assign(const GeometryCollection& other)
{
    // Without this test, self-assignment would delete the members before they could be cloned.
    if (this == &other)
        return;
    m_geometries.clear();
    GeometryBase::assign(other);
    for (const auto& member : other.m_geometries)
        m_geometries.push_back(member->clone());
}

void GeometryCollection::toJson(Json::Value& value) const
{
    GeometryBase::toJson(value);
    Json::Value geometries(Json::arrayValue);
    for (const auto& member : m_geometries)
    {
        Json::Value entry;
        member->toJson(entry);
        geometries.append(entry);
    }
    value["geometries"] = geometries;
}

bool GeometryCollection::fromJson(const Json::Value& value, bool clearFirst)
{
    // Members are replaced even when clearFirst is false.
    m_geometries.clear();
    if (!GeometryBase::fromJson(value, clearFirst))
        return false;
    const Json::Value& geometries = getJsonMember(value, "geometries");
    // A missing or null list is accepted and gives an empty collection.
    if (!geometries.isArray() && !geometries.isNull())
        return false;
    for (const Json::Value& entry : geometries)
    {
        std::unique_ptr<GeometryBase> member =
            createGeometry(jsonToString(getJsonMember(entry, "type")));
        // The member is read before it is added: a nested collection has dimension 0 until its own
        // members are in, so the dimension test needs it filled.
        if (!member || !member->fromJson(entry, clearFirst) || !addGeometry(std::move(member)))
            return false;
    }
    return true;
}

void GeometryCollection::clear() { m_geometries.clear(); }

bool GeometryCollection::addGeometry(std::unique_ptr<GeometryBase>&& geometry)
{
    if (!geometry)
        return false;
    // The first member sets the dimension: after one of dimension 2, one of dimension 3 is refused
    // before the move, so the caller still owns it.
    if (!m_geometries.empty() && geometry->getDimension() != getDimension())
        return false;
    m_geometries.push_back(std::move(geometry));
    return true;
}

bool GeometryCollection::addGeometryCopy(const GeometryBase& geometry)
{
    return addGeometry(geometry.clone());
}
} // namespace UTILITIES
