#pragma once

#include "SQLGeometryBuilder.h"

namespace UTILITIES
{
// The PostGIS texts: ST_GeomFromText of well-known text, ST_Transform to the target code when
// the geometry carries another one, ST_AsText to read a column back.
class PostgreSQLGeometryBuilder : public SQLGeometryBuilder
{
public:
    bool buildLineExpression(const GeometryBase& geometry, String& sql) const override;
    bool buildPointExpression(const GeometryBase& geometry, String& sql) const override;
    // Collections have no expression: false.
    bool buildCollectionExpression(const GeometryBase& geometry, String& sql) const override;
    bool buildAsTextExpression(const String& column, String& sql) const override;
    // Exactly one "POINT(...)" part with as many blank-separated numbers as the point's
    // dimension.
    bool parsePoint(const String& text, GeometryBase& geometry) const override;
    // Lines and collections are not read back: false.
    bool parseLine(const String& text, GeometryBase& geometry) const override;
    bool parseCollection(const String& text, GeometryBase& geometry) const override;

private:
    String wrapTransform(const String& wellKnownText, std::int32_t epsgCode) const;
};
} // namespace UTILITIES
