/*
 * Reads a shape file through GDAL and hands its geometries, with their record's attributes, one by
 * one to a callback. The type comes from the file header, the columns from the layer definition;
 * both stay in the object after read, so callers can ask for the type name afterwards. Points go
 * out as one geometry per record, lines and polygons as one per part. Each read starts with clear,
 * and the column lists and the text rule must be in place before the first record, because
 * readAttributes depends on them.
 */
#include "ShapeFile.h"

#include "platform/imagine/Environment.h"
#include "platform/imagine/ErrorScope.h"
#include "utilities/StringHelpers.h"

#include <gdal.h>
#include <ogr_api.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace IMGJOBS
{
namespace
{
const char* const SOURCE = "ShapeFile";
const char* const UNKNOWN = "ESHP_TYPE_UNKNOWN";

struct ShapeType
{
    const char* name;
    std::int32_t code;
};

// Serves both directions, name to code and code to name, so names and codes must each stay unique;
// the searches return the first match.
const std::array<ShapeType, 14> SHAPE_TYPES = {{
    {"ESHP_TYPE_UNKNOWN", 0},
    {"ESHP_TYPE_POINT", 1},
    {"ESHP_TYPE_ARC", 3},
    {"ESHP_TYPE_POLYGON", 5},
    {"ESHP_TYPE_MULTIPOINT", 8},
    {"ESHP_TYPE_3D_POINT", 11},
    {"ESHP_TYPE_3D_ARC", 13},
    {"ESHP_TYPE_3D_POLYGON", 15},
    {"ESHP_TYPE_3D_MULTIPOINT", 18},
    {"ESHP_TYPE_MEASURED_POINT", 21},
    {"ESHP_TYPE_MEASURED_ARC", 23},
    {"ESHP_TYPE_MEASURED_POLYGON", 25},
    {"ESHP_TYPE_MEASURED_MULTIPOINT", 28},
    {"ESHP_TYPE_MULTI_PATCH", 31},
}};

// Column codes: string 0, integer 1, real 2, anything else 3 (not stored).
std::int32_t columnType(OGRFieldType type)
{
    switch (type)
    {
    case OFTString:
        return 0;
    case OFTInteger:
    case OFTInteger64:
        return 1;
    case OFTReal:
        return 2;
    default:
        return 3;
    }
}

// The ".shp" beside the given file (which may name the ".shp" itself or a companion).
std::string mainFile(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, not to an extension: "/data.v1/roads"
    // becomes "/data.v1/roads.shp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".shp";
    const std::string extension = path.substr(dot + 1);
    if (extension == "shp" || extension == "SHP")
        return path;
    // Swaps a companion's extension for the main one: "roads.dbf" becomes "roads.shp".
    return path.substr(0, dot) + ".shp";
}

// The shape type from bytes 32 to 35 of the header (little endian), which tells measured
// from 3-D shapes; -1 when the header cannot be read.
std::int32_t headerShapeType(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[36];
    // A file shorter than 36 bytes fails here just like one that cannot be opened.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return -1;
    // The lowest byte comes first: 15, 0, 0, 0 gives 15. Each byte is widened to unsigned before
    // the shift, because shifting a byte of 128 or more by 24 in a signed int would reach the sign
    // bit.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(header[32]) |
                                     static_cast<std::uint32_t>(header[33]) << 8 |
                                     static_cast<std::uint32_t>(header[34]) << 16 |
                                     static_cast<std::uint32_t>(header[35]) << 24);
}

// True when the table beside the shapes names its code page: a ".cpg" file or the language
// driver byte (29) of the ".dbf" header. GDAL recodes such tables to UTF-8 itself.
bool namesCodePage(const std::string& shp)
{
    // Cuts the four characters of ".shp" or ".SHP", so the path must come from mainFile, which
    // guarantees one of these endings.
    const std::string base = shp.substr(0, shp.size() - 4);
    // The spellings are tried one after another because file names can be case-sensitive.
    for (const char* extension : {".cpg", ".CPG", ".Cpg"})
        if (std::ifstream(base + extension).good())
            return true;
    for (const char* extension : {".dbf", ".DBF", ".Dbf"})
    {
        std::ifstream in(base + extension, std::ios::binary);
        unsigned char header[30];
        // The first table with a complete 30-byte start decides; later spellings are then not
        // tried. Zero in the driver byte means that no code page is named.
        if (in.read(reinterpret_cast<char*>(header), sizeof header))
            return header[29] != 0;
    }
    return false;
}

struct DatasetCloser
{
    void operator()(void* dataset) const { GDALClose(dataset); }
};

// Frees a feature together with the geometry it owns, so handles got from OGR_F_GetGeometryRef end
// with it.
struct FeatureDestroyer
{
    void operator()(void* feature) const { OGR_F_Destroy(feature); }
};

// The parts of a geometry as line strings (rings of polygons, members of collections).
void collectParts(OGRGeometryH geometry, std::vector<OGRGeometryH>& parts)
{
    if (geometry == nullptr)
        return;
    // Flattening removes the Z and M variants of the type, so 3-D lines match the plain constants
    // below.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (type == wkbLineString || type == wkbLinearRing)
    {
        parts.push_back(geometry);
        return;
    }
    // Goes down through polygons and collections to their lines. The collected handles are
    // borrowed from the parent geometry and must not be destroyed or outlive it. A point has no
    // members and adds nothing.
    for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
        collectParts(OGR_G_GetGeometryRef(geometry, i), parts);
}
} // namespace

ShapeFile::ShapeFile() { clear(); }

ShapeFile::~ShapeFile() { clear(); }

void ShapeFile::clear()
{
    m_shapeTypeName = UNKNOWN;
    m_columnNames.clear();
    m_columnTypes.clear();
    m_legacyText = false;
}

// An unlisted name gives 0, the same code as ESHP_TYPE_UNKNOWN, so the two cannot be told apart by
// the result.
std::int32_t ShapeFile::shapeTypeFromName(const std::string& name)
{
    for (const ShapeType& type : SHAPE_TYPES)
        if (name == type.name)
            return type.code;
    return 0;
}

// An unlisted code such as 2 gives "Unknown", which differs from the listed name of code 0.
std::string ShapeFile::shapeTypeName(std::int32_t code)
{
    for (const ShapeType& type : SHAPE_TYPES)
        if (code == type.code)
            return type.name;
    return "Unknown";
}

// Judges by the stored type name, so it is false after clear and has a meaning only once read has
// set the type. Measured, multipoint and multipatch shapes are not among the types read.
bool ShapeFile::isTypeRead() const
{
    for (const char* name : {"ESHP_TYPE_POINT", "ESHP_TYPE_3D_POINT", "ESHP_TYPE_ARC",
                             "ESHP_TYPE_POLYGON", "ESHP_TYPE_3D_ARC", "ESHP_TYPE_3D_POLYGON"})
        if (m_shapeTypeName == name)
            return true;
    return false;
}

void ShapeFile::readAttributes(UTILITIES::GeometryBase& geometry, OGRFeatureH feature) const
{
    // The position in the column lists is also the field index in the feature, which holds because
    // read fills them in the order of the layer definition.
    for (std::size_t i = 0; i < m_columnNames.size(); ++i)
    {
        const int field = static_cast<int>(i);
        if (m_columnTypes[i] == 0)
        {
            // An unset or null text leaves no attribute, which keeps it distinct from an empty
            // one.
            if (!OGR_F_IsFieldSetAndNotNull(feature, field))
                continue;
            const char* text = OGR_F_GetFieldAsString(feature, field);
            std::string utf8;
            // Only tables without a code page are decoded here; if the encoding fails, the text is
            // stored as it came.
            if (m_legacyText && UTILITIES::encodeUtf8(UTILITIES::decodeUtf8(text), utf8))
                geometry.setAttribute(m_columnNames[i], utf8);
            else
                geometry.setAttribute(m_columnNames[i], text);
        }
        else if (m_columnTypes[i] == 1 || m_columnTypes[i] == 2)
            geometry.setAttribute(m_columnNames[i],
                                  UTILITIES::toString(OGR_F_GetFieldAsDouble(feature, field)));
    }
}

// Shapes are passed on while the file is still being read, so the callback may have seen some of
// them when this returns false. A caller that needs all or nothing has to collect them first, as
// ReadShapeFileProgram does.
bool ShapeFile::read(const std::string& fileName, const GeometryTaker& take)
{
    clear();
    IMAGINE::ErrorScope scope(SOURCE, "ShapeFile::read");
    const bool done = IMAGINE::runInScope(
        scope,
        [&]
        {
            IMAGINE::ensureGdal();
            const std::string shp = mainFile(fileName);
            const std::int32_t code = headerShapeType(shp);
            // Tested before GDAL opens anything. A header whose top type byte is 128 or more also
            // turns negative and ends here.
            if (code < 0)
            {
                scope.fail("Shape file '" + fileName + "' cannot be read.");
                return false;
            }
            // Restricts the opening to one driver, so a file of another format is refused; the
            // list must end with a null pointer.
            const char* const drivers[] = {"ESRI Shapefile", nullptr};
            // Without a code page GDAL would take the texts for ISO-8859-1; they are taken as
            // they are and decoded by the project's rule for text that is not valid UTF-8.
            m_legacyText = !namesCodePage(shp);
            const char* const rawText[] = {"ENCODING=", nullptr};
            std::unique_ptr<void, DatasetCloser> dataset(
                GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                           m_legacyText ? rawText : nullptr, nullptr));
            scope.check(__LINE__);
            if (dataset == nullptr || GDALDatasetGetLayerCount(dataset.get()) < 1)
            {
                scope.fail("Shape file '" + fileName + "' cannot be opened.");
                return false;
            }
            OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
            OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
            const int columns = OGR_FD_GetFieldCount(definition);
            m_columnNames.resize(static_cast<std::size_t>(columns));
            m_columnTypes.resize(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i)
            {
                OGRFieldDefnH column = OGR_FD_GetFieldDefn(definition, i);
                std::string name = OGR_Fld_GetNameRef(column);
                std::string utf8;
                if (m_legacyText && UTILITIES::encodeUtf8(UTILITIES::decodeUtf8(name), utf8))
                    name = utf8;
                m_columnNames[static_cast<std::size_t>(i)] = name;
                m_columnTypes[static_cast<std::size_t>(i)] = columnType(OGR_Fld_GetType(column));
            }
            m_shapeTypeName = shapeTypeName(code);
            // Success without a single callback; the type name is already set, so the caller can
            // learn from isTypeRead why nothing came.
            if (!isTypeRead())
                return true;
            // The codes select the object handed out: 1 and 11 are points, 3 and 13 open lines, 5
            // and 15 closed ones, and 11, 13 and 15 carry a height.
            const bool point = code == 1 || code == 11;
            const bool closed = code == 5 || code == 15;
            const bool threeD = code == 11 || code == 13 || code == 15;
            // One object of each kind for all records: their points keep their storage from one
            // record to the next, so that a record costs no allocation beyond its texts.
            UTILITIES::Point2D point2D;
            UTILITIES::Point3D point3D;
            UTILITIES::Line2D line2D;
            UTILITIES::Line3D line3D;
            line2D.setClosed(closed);
            line3D.setClosed(closed);
            std::vector<OGRGeometryH> parts;
            OGR_L_ResetReading(layer);
            for (;;)
            {
                // Owned per pass, so each feature is freed before the next is fetched, also on
                // continue or an exception. Geometry and part handles are valid only within this
                // pass.
                std::unique_ptr<void, FeatureDestroyer> feature(OGR_L_GetNextFeature(layer));
                scope.check(__LINE__);
                if (feature == nullptr)
                    break;
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
                // Records without a shape are passed over along with their attributes, so there
                // can be fewer callbacks than records.
                if (geometry == nullptr || OGR_G_IsEmpty(geometry))
                    continue;
                if (point)
                {
                    UTILITIES::PointBase& shape =
                        threeD ? static_cast<UTILITIES::PointBase&>(point3D) : point2D;
                    // The qualified name calls the base class version even where a derived class
                    // has its own clear.
                    shape.GeometryBase::clear();
                    shape[0] = OGR_G_GetX(geometry, 0);
                    shape[1] = OGR_G_GetY(geometry, 0);
                    if (threeD)
                        shape[2] = OGR_G_GetZ(geometry, 0);
                    readAttributes(shape, feature.get());
                    // The callback gets a reference to the shared object, which the next record
                    // overwrites; it must copy whatever it wants to keep.
                    take(shape);
                    continue;
                }
                parts.clear();
                collectParts(geometry, parts);
                // Each part is handed out as a geometry of its own with the attributes of the
                // whole record: a polygon with one hole gives two closed lines.
                for (OGRGeometryH part : parts)
                {
                    const int count = OGR_G_GetPointCount(part);
                    if (count < 1)
                        continue;
                    const auto size = static_cast<std::size_t>(count);
                    if (threeD)
                    {
                        line3D.GeometryBase::clear();
                        std::vector<UTILITIES::Point3D>& points = line3D.getPoints();
                        // Shrinking or growing to the part's exact size leaves points of the
                        // previous part in place, but the loop below overwrites all their
                        // coordinates.
                        points.resize(size);
                        for (int i = 0; i < count; ++i)
                        {
                            UTILITIES::Point3D& vertex = points[static_cast<std::size_t>(i)];
                            vertex[0] = OGR_G_GetX(part, i);
                            vertex[1] = OGR_G_GetY(part, i);
                            vertex[2] = OGR_G_GetZ(part, i);
                        }
                        readAttributes(line3D, feature.get());
                        take(line3D);
                    }
                    else
                    {
                        line2D.GeometryBase::clear();
                        std::vector<UTILITIES::Point2D>& points = line2D.getPoints();
                        points.resize(size);
                        for (int i = 0; i < count; ++i)
                        {
                            UTILITIES::Point2D& vertex = points[static_cast<std::size_t>(i)];
                            vertex[0] = OGR_G_GetX(part, i);
                            vertex[1] = OGR_G_GetY(part, i);
                        }
                        readAttributes(line2D, feature.get());
                        take(line2D);
                    }
                }
            }
            return true;
        });
    // The error text is gathered in the scope, which ends with this call, so it is copied into the
    // object for getErrorMessage.
    if (!done)
        setErrorMessage(scope.getWhat());
    return done;
}
} // namespace IMGJOBS
