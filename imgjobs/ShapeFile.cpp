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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".shp";
    const std::string extension = path.substr(dot + 1);
    if (extension == "shp" || extension == "SHP")
        return path;
    return path.substr(0, dot) + ".shp";
}

// The shape type from bytes 32 to 35 of the header (little endian), which tells measured
// from 3-D shapes; -1 when the header cannot be read.
std::int32_t headerShapeType(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[36];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(header[32]) |
                                     static_cast<std::uint32_t>(header[33]) << 8 |
                                     static_cast<std::uint32_t>(header[34]) << 16 |
                                     static_cast<std::uint32_t>(header[35]) << 24);
}

// True when the table beside the shapes names its code page: a ".cpg" file or the language
// driver byte (29) of the ".dbf" header. GDAL recodes such tables to UTF-8 itself.
bool namesCodePage(const std::string& shp)
{
    const std::string base = shp.substr(0, shp.size() - 4);
    for (const char* extension : {".cpg", ".CPG", ".Cpg"})
        if (std::ifstream(base + extension).good())
            return true;
    for (const char* extension : {".dbf", ".DBF", ".Dbf"})
    {
        std::ifstream in(base + extension, std::ios::binary);
        unsigned char header[30];
        if (in.read(reinterpret_cast<char*>(header), sizeof header))
            return header[29] != 0;
    }
    return false;
}

struct DatasetCloser
{
    void operator()(void* dataset) const { GDALClose(dataset); }
};

struct FeatureDestroyer
{
    void operator()(void* feature) const { OGR_F_Destroy(feature); }
};

// The parts of a geometry as line strings (rings of polygons, members of collections).
void collectParts(OGRGeometryH geometry, std::vector<OGRGeometryH>& parts)
{
    if (geometry == nullptr)
        return;
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (type == wkbLineString || type == wkbLinearRing)
    {
        parts.push_back(geometry);
        return;
    }
    for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
        collectParts(OGR_G_GetGeometryRef(geometry, i), parts);
}
} // namespace

ShapeFile::ShapeFile() { clear(); }

ShapeFile::~ShapeFile() { clear(); }

void ShapeFile::clear()
{
    m_shapeTypeName = UNKNOWN;
    m_points2D.clear();
    m_points3D.clear();
    m_lines2D.clear();
    m_lines3D.clear();
    m_columnNames.clear();
    m_columnTypes.clear();
    m_legacyText = false;
}

std::int32_t ShapeFile::shapeTypeFromName(const std::string& name)
{
    for (const ShapeType& type : SHAPE_TYPES)
        if (name == type.name)
            return type.code;
    return 0;
}

std::string ShapeFile::shapeTypeName(std::int32_t code)
{
    for (const ShapeType& type : SHAPE_TYPES)
        if (code == type.code)
            return type.name;
    return "Unknown";
}

bool ShapeFile::isTypeRead() const
{
    for (const char* name : {"ESHP_TYPE_POINT", "ESHP_TYPE_3D_POINT", "ESHP_TYPE_ARC",
                             "ESHP_TYPE_POLYGON", "ESHP_TYPE_3D_ARC", "ESHP_TYPE_3D_POLYGON"})
        if (m_shapeTypeName == name)
            return true;
    return false;
}

std::size_t ShapeFile::getNumberOfGeometries() const
{
    if (m_shapeTypeName == "ESHP_TYPE_POINT")
        return m_points2D.size();
    if (m_shapeTypeName == "ESHP_TYPE_3D_POINT")
        return m_points3D.size();
    if (m_shapeTypeName == "ESHP_TYPE_POLYGON" || m_shapeTypeName == "ESHP_TYPE_ARC")
        return m_lines2D.size();
    if (m_shapeTypeName == "ESHP_TYPE_3D_POLYGON" || m_shapeTypeName == "ESHP_TYPE_3D_ARC")
        return m_lines3D.size();
    return 0;
}

const UTILITIES::GeometryBase* ShapeFile::getGeometry(std::size_t index) const
{
    if (index >= getNumberOfGeometries())
        return nullptr;
    if (m_shapeTypeName == "ESHP_TYPE_POINT")
        return &m_points2D[index];
    if (m_shapeTypeName == "ESHP_TYPE_3D_POINT")
        return &m_points3D[index];
    if (m_shapeTypeName == "ESHP_TYPE_POLYGON" || m_shapeTypeName == "ESHP_TYPE_ARC")
        return &m_lines2D[index];
    return &m_lines3D[index];
}

void ShapeFile::readAttributes(UTILITIES::GeometryBase& geometry, OGRFeatureH feature) const
{
    for (std::size_t i = 0; i < m_columnNames.size(); ++i)
    {
        const int field = static_cast<int>(i);
        if (m_columnTypes[i] == 0)
        {
            if (!OGR_F_IsFieldSetAndNotNull(feature, field))
                continue;
            const char* text = OGR_F_GetFieldAsString(feature, field);
            std::string utf8;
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

bool ShapeFile::read(const std::string& fileName)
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
            if (code < 0)
            {
                scope.fail("Shape file '" + fileName + "' cannot be read.");
                return false;
            }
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
            if (!isTypeRead())
                return true;
            const bool point = code == 1 || code == 11;
            const bool closed = code == 5 || code == 15;
            const bool threeD = code == 11 || code == 13 || code == 15;
            // The geometries are copied on every growth of their list: room for one per record.
            const GIntBig records = OGR_L_GetFeatureCount(layer, FALSE);
            const std::size_t expected = records > 0 ? static_cast<std::size_t>(records) : 0;
            if (point)
                threeD ? m_points3D.reserve(expected) : m_points2D.reserve(expected);
            else
                threeD ? m_lines3D.reserve(expected) : m_lines2D.reserve(expected);
            OGR_L_ResetReading(layer);
            for (;;)
            {
                std::unique_ptr<void, FeatureDestroyer> feature(OGR_L_GetNextFeature(layer));
                scope.check(__LINE__);
                if (feature == nullptr)
                    break;
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
                if (geometry == nullptr || OGR_G_IsEmpty(geometry))
                    continue;
                if (point)
                {
                    if (threeD)
                    {
                        UTILITIES::Point3D shape(OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0),
                                                 OGR_G_GetZ(geometry, 0));
                        readAttributes(shape, feature.get());
                        m_points3D.push_back(std::move(shape));
                    }
                    else
                    {
                        UTILITIES::Point2D shape(OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0));
                        readAttributes(shape, feature.get());
                        m_points2D.push_back(std::move(shape));
                    }
                    continue;
                }
                std::vector<OGRGeometryH> parts;
                collectParts(geometry, parts);
                for (OGRGeometryH part : parts)
                {
                    const int count = OGR_G_GetPointCount(part);
                    if (count < 1)
                        continue;
                    if (threeD)
                    {
                        UTILITIES::Line3D line;
                        for (int i = 0; i < count; ++i)
                            line.addPoint(UTILITIES::Point3D(
                                OGR_G_GetX(part, i), OGR_G_GetY(part, i), OGR_G_GetZ(part, i)));
                        line.setClosed(closed);
                        readAttributes(line, feature.get());
                        m_lines3D.push_back(std::move(line));
                    }
                    else
                    {
                        UTILITIES::Line2D line;
                        for (int i = 0; i < count; ++i)
                            line.addPoint(
                                UTILITIES::Point2D(OGR_G_GetX(part, i), OGR_G_GetY(part, i)));
                        line.setClosed(closed);
                        readAttributes(line, feature.get());
                        m_lines2D.push_back(std::move(line));
                    }
                }
            }
            return true;
        });
    if (!done)
        setErrorMessage(scope.getWhat());
    return done;
}

bool ShapeFile::load(const std::string& fileName)
{
    if (read(fileName))
        return true;
    clear();
    return false;
}
} // namespace IMGJOBS
