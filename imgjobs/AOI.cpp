/*
 * Reads, writes and builds areas of interest that consist of one polygon, stored as GeoJSON.
 * Reading passes the file through a chain of checks, each of which sets an error text and returns
 * null; writing builds the JSON tree in memory before it touches the disk. CreateAOI needs init
 * first, which fixes the georeference, and then setCoordinates, which turns points into a closed
 * ring. The result lies in m_areaOfInterest, the state that the inherited write and getBoundingBox
 * work on.
 */
#include "AOI.h"

#include "Image.h"
#include "platform/imagine/ProjectionRecord.h"
#include "utilities/JsonHelpers.h"
#include "utilities/TemporaryFile.h"

#include <cpl_conv.h>
#include <json/json.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace IMGJOBS
{
namespace
{
// Marks a GeoJSON file as an AOI file: writeAoi stores its own data under this member, and readAoi
// refuses a collection that lacks it.
const char* const FORMAT_MEMBER = "orvane:aoi";
const int FORMAT_VERSION = 1;
const char* const TOOLKIT_SIGNATURE = "EHFA_HEADER_TAG";

// Pairs are stored as arrays with x before y; append turns a new member into an array. A mapping
// without map information gives an empty object.
Json::Value mapInfoJson(const Mapping& mapping)
{
    Json::Value value(Json::objectValue);
    const IMAGINE::MapInfo* info = mapping.getMapInfo();
    if (info == nullptr)
        return value;
    value["projectionName"] = info->projectionName;
    value["upperLeftCenter"].append(info->upperLeftX);
    value["upperLeftCenter"].append(info->upperLeftY);
    value["lowerRightCenter"].append(info->lowerRightX);
    value["lowerRightCenter"].append(info->lowerRightY);
    value["pixelSize"].append(info->pixelWidth);
    value["pixelSize"].append(info->pixelHeight);
    value["units"] = info->units;
    return value;
}

// Spheroid, datum and WKT are written only when the record has them, so whoever reads the object
// must treat them as optional.
Json::Value projectionJson(const Projection& projection)
{
    Json::Value value(Json::objectValue);
    const IMAGINE::ProParameters* record = projection.getParameterRecord();
    if (record == nullptr)
        return value;
    value["projectionName"] = record->projectionName;
    value["zone"] = static_cast<Json::Int64>(record->zone);
    for (double parameter : record->parameters)
        value["parameters"].append(parameter);
    if (record->hasSpheroid)
    {
        value["spheroidName"] = record->spheroid.name;
        value["datumName"] = record->spheroid.datumName;
    }
    if (!record->wkt.empty())
        value["wkt"] = record->wkt;
    return value;
}
// The projection's WKT (WKT 1, as GDAL writes it); empty without a projection record or when
// it has no spatial reference.
std::string projectionWkt(const Projection& projection)
{
    const IMAGINE::ProParameters* record = projection.getParameterRecord();
    OGRSpatialReference reference;
    if (record == nullptr || !IMAGINE::spatialReferenceFromProParameters(*record, reference) ||
        reference.IsEmpty())
        return std::string();
    char* text = nullptr;
    std::string wkt;
    if (reference.exportToWkt(&text) == OGRERR_NONE && text != nullptr)
        wkt = text;
    // exportToWkt allocates the text with GDAL's allocator, so CPLFree has to release it, and only
    // after the copy. It accepts null, which covers an export that gave no text.
    CPLFree(text);
    return wkt;
}
} // namespace

std::unique_ptr<AreaOfInterest> AOI::readAoi(const UTILITIES::FileName& file)
{
    const std::string path = file.getFullPath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        setErrorMessage("AOI file '" + path + "' cannot be read.");
        return nullptr;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // Tested before parsing, so that such a file gets a message of its own instead of the general
    // one below. The comparison covers just the length of the signature; a shorter file simply
    // differs.
    if (text.compare(0, std::char_traits<char>::length(TOOLKIT_SIGNATURE), TOOLKIT_SIGNATURE) == 0)
    {
        setErrorMessage("AOI file '" + path +
                        "' is in the IMAGINE format, which cannot be read here.");
        return nullptr;
    }
    Json::Value root;
    if (!UTILITIES::parseJson(text, root) || !root.isObject() || !root["type"].isString() ||
        root["type"].asString() != "FeatureCollection" || !root.isMember(FORMAT_MEMBER))
    {
        setErrorMessage("AOI file '" + path + "' is no AOI file.");
        return nullptr;
    }
    // Every member is checked for its kind before it is read: the JSON library throws on a
    // member of the wrong kind, and its text would not say which file is wrong.
    const Json::Value& features = root["features"];
    // A missing member reads as null and fails here too.
    if (!features.isArray())
    {
        setErrorMessage("AOI file '" + path + "' holds no list of features.");
        return nullptr;
    }
    // Reading fills the ring and, if present, the element name; info keeps its default values.
    auto aoi = std::make_unique<AreaOfInterest>();
    // Takes the first polygon: features with another geometry or none are skipped, and the break
    // at the end leaves the features after the polygon unread.
    for (const Json::Value& feature : features)
    {
        if (!feature.isObject())
        {
            setErrorMessage("AOI file '" + path + "' holds a feature that is no JSON object.");
            return nullptr;
        }
        const Json::Value& geometry = feature["geometry"];
        if (!geometry.isObject() || !geometry["type"].isString() ||
            geometry["type"].asString() != "Polygon")
            continue;
        const Json::Value& rings = geometry["coordinates"];
        if (!rings.isArray() || rings.empty() || !rings[0].isArray())
        {
            setErrorMessage("AOI file '" + path +
                            "' holds a polygon whose coordinates are no list of rings.");
            return nullptr;
        }
        // GeoJSON puts the outer ring first; further rings, which are holes, are ignored.
        const Json::Value& ring = rings[0];
        for (const Json::Value& vertex : ring)
        {
            // More than two numbers are accepted and the rest ignored: [10, 20, 5] gives the point
            // (10, 20).
            if (!vertex.isArray() || vertex.size() < 2 || !vertex[0].isNumeric() ||
                !vertex[1].isNumeric())
            {
                setErrorMessage("AOI file '" + path + "' holds a vertex that is no number pair.");
                return nullptr;
            }
            aoi->ring.emplace_back(vertex[0].asDouble(), vertex[1].asDouble());
        }
        // Without a text as name the element keeps the default Element_0.
        if (feature["properties"].isObject() && feature["properties"]["name"].isString())
            aoi->elementName = feature["properties"]["name"].asString();
        break;
    }
    // JSON numbers beyond the double range are read as infinite; no map coordinate is.
    for (const UTILITIES::Point2D& vertex : aoi->ring)
        if (!std::isfinite(vertex.x()) || !std::isfinite(vertex.y()))
        {
            setErrorMessage("AOI file '" + path + "' holds a vertex beyond every map.");
            return nullptr;
        }
    // A closed triangle repeats its first point and so has four vertices, the fewest a GeoJSON
    // ring may have. A file without any polygon also ends here, with an empty ring.
    if (aoi->ring.size() < 4)
    {
        setErrorMessage("AOI file '" + path + "' holds no polygon.");
        return nullptr;
    }
    return aoi;
}

bool AOI::writeAoi(const UTILITIES::FileName& file, const AreaOfInterest& aoi)
{
    const std::string path = file.getFullPath();
    Json::Value root(Json::objectValue);
    root["type"] = "FeatureCollection";
    root["name"] = file.getBaseName();
    // The code -1 of a fresh AnnotationInfo and 0 both count as no code. Code 32632 gives the name
    // urn:ogc:def:crs:EPSG::32632.
    if (aoi.info.epsgCode > 0)
    {
        root["crs"]["type"] = "name";
        root["crs"]["properties"]["name"] =
            "urn:ogc:def:crs:EPSG::" + std::to_string(aoi.info.epsgCode);
    }
    else if (const std::string wkt = projectionWkt(aoi.info.projection); !wkt.empty())
    {
        // Without a code OGR would take the coordinates for WGS 84 degrees; it reads a
        // reference system's WKT as the name as well.
        root["crs"]["type"] = "name";
        root["crs"]["properties"]["name"] = wkt;
    }
    Json::Value& own = root[FORMAT_MEMBER];
    own["version"] = FORMAT_VERSION;
    own["mapInfo"] = mapInfoJson(aoi.info.mapping);
    own["projection"] = projectionJson(aoi.info.projection);
    Json::Value feature(Json::objectValue);
    feature["type"] = "Feature";
    feature["properties"]["name"] = aoi.elementName;
    feature["geometry"]["type"] = "Polygon";
    Json::Value ring(Json::arrayValue);
    for (const UTILITIES::Point2D& point : aoi.ring)
    {
        Json::Value vertex(Json::arrayValue);
        vertex.append(point.x());
        vertex.append(point.y());
        ring.append(vertex);
    }
    // The coordinates of a polygon are a list of rings, so even the single ring is wrapped in an
    // array; readAoi takes it out again as the first entry.
    feature["geometry"]["coordinates"].append(ring);
    root["features"].append(feature);

    Json::StreamWriterBuilder builder;
    // 17 significant digits are enough to read back exactly the same double, so coordinates do not
    // drift when an area is saved and read repeatedly.
    builder["precision"] = 17;
    builder["precisionType"] = "significant";
    builder["indentation"] = " ";
    const std::string text = Json::writeString(builder, root) + "\n";
    std::string temporary;
    ::close(UTILITIES::createTemporaryFor(path, temporary));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before the test brings out write errors such as a full disk while the target is
        // still untouched. The enclosing block then closes the stream before the rename.
        out.flush();
        if (!out)
        {
            out.close();
            std::remove(temporary.c_str());
            setErrorMessage("AOI file '" + path + "' cannot be written.");
            return false;
        }
    }
    // On POSIX systems the rename replaces the target in one step, so others see the old file or
    // the complete new one. It works only within one file system, so the temporary file has to lie
    // on the same one as the target.
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        setErrorMessage("AOI file '" + path + "' cannot be written.");
        return false;
    }
    return true;
}

bool AOI::read(const UTILITIES::FileName& file)
{
    // After a failed read no area is held, not the former one.
    m_areaOfInterest.reset();
    m_areaOfInterest = readAoi(file);
    return m_areaOfInterest != nullptr;
}

bool AOI::write(const UTILITIES::FileName& file)
{
    if (m_areaOfInterest == nullptr)
        return true;
    return writeAoi(file, *m_areaOfInterest);
}

bool AOI::getBoundingBox(std::vector<double>& x, std::vector<double>& y)
{
    x.clear();
    y.clear();
    if (m_areaOfInterest == nullptr || m_areaOfInterest->ring.empty())
        return false;
    // The limits start swapped, so the first point replaces all four. The maxima start at the
    // negated largest value because numeric_limits min is the smallest positive normal double,
    // which would be wrong for negative coordinates.
    double minX = std::numeric_limits<double>::max(), maxX = -minX;
    double minY = minX, maxY = -minX;
    for (const UTILITIES::Point2D& point : m_areaOfInterest->ring)
    {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    x = {minX, maxX};
    // A ring spanning (2, 1) to (10, 5) gives x = (2, 10) and y = (5, 1).
    y = {maxY, minY};
    return true;
}

std::unique_ptr<AnnotationInfo> CreateAOI::initAntInfo(const Mapping& mapping,
                                                       const Projection& projection)
{
    // Both members are replaced before the checks, so they hold the new georeference even when
    // null is returned.
    m_projection = projection;
    m_mapping = mapping;
    if (m_mapping.getMapInfo() == nullptr)
    {
        setErrorMessage("The georeference of the AOI has no map information.");
        return nullptr;
    }
    auto info = std::make_unique<AnnotationInfo>();
    info->mapping = mapping;
    info->projection = projection;
    info->epsgCode = Mapping::getEPSGCodeFromProjection(projection, mapping.getMapUnit());
    if (!setupStyles(*info))
        return nullptr;
    return info;
}

bool CreateAOI::init(const Mapping& mapping, const Projection& projection)
{
    m_annotationInfo.reset();
    // Given values have no transform of their own. Without this, the transform of an earlier image
    // would be applied to the new georeference.
    m_imageFileToMap = IMAGINE::XForm();
    m_annotationInfo = initAntInfo(mapping, projection);
    return m_annotationInfo != nullptr;
}

bool CreateAOI::init(const UTILITIES::FileName& imageFile)
{
    // Reset before opening, so that a failed open does not leave the georeference of an earlier
    // init in use.
    m_annotationInfo.reset();
    Image image;
    if (!image.open(imageFile))
    {
        setErrorMessage(image.getErrorMessage());
        return false;
    }
    if (!init(image.getMapping(), image.getProjection()))
        return false;
    // Has to follow the init call above, which clears the transform.
    m_imageFileToMap = image.getMapping().getFileToMap();
    return true;
}

bool CreateAOI::setCoordinates(const std::vector<UTILITIES::Point2D>& points,
                               const std::string& unit)
{
    m_areaOfInterest.reset();
    // Without a georeference no area is built, yet the call counts as successful, in the same way
    // as write does without an area.
    if (m_annotationInfo == nullptr)
        return true;
    m_areaOfInterest = createAoi(*m_annotationInfo, points, unit);
    return m_areaOfInterest != nullptr;
}

std::unique_ptr<AreaOfInterest> CreateAOI::createAoi(const AnnotationInfo& info,
                                                     const std::vector<UTILITIES::Point2D>& points,
                                                     const std::string& unit)
{
    // A copy, since the ring may be transformed and extended. With any unit other than "file" the
    // points are taken as map coordinates as they are.
    std::vector<UTILITIES::Point2D> ring = points;
    if (unit == "file")
    {
        // An image's own transform (rotated, or through control points) maps its file
        // coordinates; copies of its mapping only know the north-up grid.
        const bool transformed = m_imageFileToMap.empty()
                                     ? info.mapping.transformFile2Map(points, ring)
                                     : info.mapping.transform(points, ring, m_imageFileToMap);
        if (!transformed)
        {
            setErrorMessage(info.mapping.getErrorMessage());
            return nullptr;
        }
    }
    if (ring.empty())
    {
        setErrorMessage("An AOI needs points.");
        return nullptr;
    }
    // Closes the ring with a copy of its first point unless the caller has already done so. The
    // points (0, 0), (4, 0), (4, 3) become four vertices, which is just enough for readAoi.
    if (ring.front().x() != ring.back().x() || ring.front().y() != ring.back().y())
        ring.push_back(ring.front());
    auto aoi = std::make_unique<AreaOfInterest>();
    aoi->ring = std::move(ring);
    // The area carries its georeference with it, so writeAoi needs nothing else from this object.
    aoi->info = info;
    return aoi;
}
} // namespace IMGJOBS
