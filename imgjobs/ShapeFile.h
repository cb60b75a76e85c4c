#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/GeometryBase.h"
#include "utilities/Line2D.h"
#include "utilities/Line3D.h"
#include "utilities/Point2D.h"
#include "utilities/Point3D.h"

#include <ogr_api.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The shapes of one ESRI shape file, read through OGR one record after the other: points, 3-D
// points, lines (arcs open, polygon rings closed; one line per part) and 3-D lines, each with its
// record's attribute values as texts (strings as UTF-8, numbers with six decimals). The type is the
// code of the ".shp" header; multipoint, measured and multipatch files are not read. No geometry
// is kept: a file of a hundred thousand records would hold them all in memory at once.
class ShapeFile : public UTILITIES::ErrorHandler
{
public:
    // Called with every shape in the file's order. The object is reused for the next shape:
    // whoever keeps something copies it.
    using GeometryTaker = std::function<void(const UTILITIES::GeometryBase&)>;

    ShapeFile();
    ~ShapeFile();

    void clear();
    // Hands every shape of the file to take. False, with the reason in the error text, when the
    // file cannot be read; take may have seen shapes before the failure. The type name is known
    // before the first shape is handed over.
    bool read(const std::string& fileName, const GeometryTaker& take);

    std::string getShapeTypeName() const { return m_shapeTypeName; }
    // True when the file's type is one that is not read.
    bool isTypeRead() const;

    // Fills the geometry's attributes from the record's fields.
    void readAttributes(UTILITIES::GeometryBase& geometry, OGRFeatureH feature) const;

    // Name to code by the table; 0 for any other text. Code to name; "Unknown" outside it.
    static std::int32_t shapeTypeFromName(const std::string& name);
    static std::string shapeTypeName(std::int32_t code);

private:
    std::string m_shapeTypeName;
    std::vector<std::string> m_columnNames;
    std::vector<std::int32_t> m_columnTypes;
    // The table names no code page: its texts are read as bytes, UTF-8 where they are valid
    // UTF-8, else Windows-1252.
    bool m_legacyText = false;
};
} // namespace IMGJOBS
