#pragma once

#include "String.h"

#include <cstdint>
#include <memory>

namespace UTILITIES
{
class GeometryBase;

// Turns geometry values into the SQL expressions that create them in a spatial database, in the
// database's target spatial reference, and reads the database's text form back. Subclasses give
// the texts of one database; the base dispatches by geometry type.
class SQLGeometryBuilder
{
public:
    SQLGeometryBuilder() = default;
    SQLGeometryBuilder(const SQLGeometryBuilder&) = delete;
    SQLGeometryBuilder& operator=(const SQLGeometryBuilder&) = delete;
    virtual ~SQLGeometryBuilder() = default;

    // Each builder returns false, leaving sql unchanged, when it cannot express the geometry.
    virtual bool buildLineExpression(const GeometryBase& geometry, String& sql) const = 0;
    virtual bool buildPointExpression(const GeometryBase& geometry, String& sql) const = 0;
    virtual bool buildCollectionExpression(const GeometryBase& geometry, String& sql) const = 0;
    // Points and lines go to their builders, collections to the collection builder; false for
    // any other type.
    virtual bool buildExpression(const GeometryBase& geometry, String& sql) const;
    // The expression that reads a geometry column as text; false for an empty column.
    virtual bool buildAsTextExpression(const String& column, String& sql) const = 0;
    // Fill the geometry from the database's text form; false when the text does not fit it.
    virtual bool parseGeometry(const String& text, GeometryBase& geometry) const;
    virtual bool parsePoint(const String& text, GeometryBase& geometry) const = 0;
    virtual bool parseLine(const String& text, GeometryBase& geometry) const = 0;
    virtual bool parseCollection(const String& text, GeometryBase& geometry) const = 0;

    // The expression that creates a point or a line; false and no text for other geometries.
    bool toSQL(const GeometryBase& geometry, String& sql) const;

    // Geometries with another EPSG code are transformed to this one in the SQL built.
    void setTargetEPSGCode(std::int32_t code);
    std::int32_t getTargetEPSGCode() const { return m_targetEPSGCode; }

protected:
    std::int32_t m_targetEPSGCode = 0;
    bool m_targetSet = false;
    // How many coordinates of each point are written (and needed).
    int m_coordinateCount = 2;
};

// The builder for a database type name: "PostgreSQL" has one; "ORACLE", "ODBC" and every other
// name have none (null).
std::unique_ptr<SQLGeometryBuilder> createSQLGeometryBuilder(const String& databaseType);
} // namespace UTILITIES
