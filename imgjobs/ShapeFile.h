#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/GeometryBase.h"
#include "utilities/Line2D.h"
#include "utilities/Line3D.h"
#include "utilities/Point2D.h"
#include "utilities/Point3D.h"

#include <ogr_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The shapes of one ESRI shape file in memory, read through OGR: points, 3-D points, lines
// (arcs open, polygon rings closed; one line per part) and 3-D lines, each with its record's
// attribute values as texts (strings as UTF-8, numbers with six decimals). The type is the code
// of the ".shp" header; multipoint, measured and multipatch files are not read.
class ShapeFile : public UTILITIES::ErrorHandler
{
public:
    ShapeFile();
    ShapeFile(const ShapeFile&) = default;
    ShapeFile& operator=(const ShapeFile&) = default;
    ~ShapeFile();

    void clear();
    // On failure the lists may hold what was read before it.
    bool read(const std::string& fileName);
    // read, and clear on failure.
    bool load(const std::string& fileName);

    std::string getShapeTypeName() const { return m_shapeTypeName; }
    std::size_t getNumberOfGeometries() const;
    // Null for a type that is not read; index below getNumberOfGeometries.
    const UTILITIES::GeometryBase* getGeometry(std::size_t index) const;
    // True when the file's type is one that is not read.
    bool isTypeRead() const;

    void addPoint2D(const UTILITIES::Point2D& point) { m_points2D.push_back(point); }
    void addPoint3D(const UTILITIES::Point3D& point) { m_points3D.push_back(point); }
    void addLine2D(const UTILITIES::Line2D& line) { m_lines2D.push_back(line); }
    void addLine3D(const UTILITIES::Line3D& line) { m_lines3D.push_back(line); }

    // Fills the geometry's attributes from the record's fields.
    void readAttributes(UTILITIES::GeometryBase& geometry, OGRFeatureH feature) const;

    // Name to code by the table; 0 for any other text. Code to name; "Unknown" outside it.
    static std::int32_t shapeTypeFromName(const std::string& name);
    static std::string shapeTypeName(std::int32_t code);

private:
    std::string m_shapeTypeName;
    std::vector<UTILITIES::Point2D> m_points2D;
    std::vector<UTILITIES::Point3D> m_points3D;
    std::vector<UTILITIES::Line2D> m_lines2D;
    std::vector<UTILITIES::Line3D> m_lines3D;
    std::vector<std::string> m_columnNames;
    std::vector<std::int32_t> m_columnTypes;
    // The table names no code page: its texts are read as bytes, UTF-8 where they are valid
    // UTF-8, else Windows-1252.
    bool m_legacyText = false;
};
} // namespace IMGJOBS
