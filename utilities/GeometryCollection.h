#pragma once

#include "GeometryBase.h"

#include <cstddef>
#include <vector>

namespace UTILITIES
{
// An owning list of geometries of one dimension (that of the first member).
class GeometryCollection : public GeometryBase
{
public:
    using GeometryBase::assign;
    inline static const String TYPE_NAME = UTXT("GeometryCollection");

    GeometryCollection();
    // Holds clones of the other's members.
    GeometryCollection(const GeometryCollection& other);
    ~GeometryCollection() override = default;

    GeometryCollection& operator=(const GeometryCollection& other);

    // The first member's dimension; 0 for an empty collection.
    int getDimension() const override;
    std::unique_ptr<GeometryBase> clone() const override;
    // Base values and clones of the other's members in place of the own.
    virtual void assign(const GeometryCollection& other);
    void toJson(Json::Value& value) const override;
    bool fromJson(const Json::Value& value, bool clearFirst) override;
    // Deletes every member; attributes and EPSG code stay.
    void clear() override;

    // Takes the geometry over. False, leaving it with the caller, when it is null or its
    // dimension differs from the collection's.
    bool addGeometry(std::unique_ptr<GeometryBase>&& geometry);
    bool addGeometryCopy(const GeometryBase& geometry);

    std::size_t getNumberOfGeometries() const { return m_geometries.size(); }
    const GeometryBase& getGeometry(std::size_t index) const { return *m_geometries.at(index); }
    GeometryBase& getGeometry(std::size_t index) { return *m_geometries.at(index); }

private:
    std::vector<std::unique_ptr<GeometryBase>> m_geometries;
};
} // namespace UTILITIES
