/*
 * Looks up spatial references by EPSG code to give map units and WKT, and does the arithmetic of
 * rotated image grids. The lookups go through withReference, which opens a message scope, locks
 * the shared cache, loads a missing code and runs the caller's action on the entry. The grid
 * functions work only on the values passed in and touch neither the cache nor its lock.
 */
#include "GeoHelper.h"

#include "GdalEnvironment.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace IMAGING
{
namespace
{
// The mutex guards the references as well as the map, because actions work on the cached objects
// themselves.
struct SpatialReferenceCache
{
    std::mutex mutex;
    std::map<std::int32_t, std::unique_ptr<OGRSpatialReference>> references;
};

SpatialReferenceCache& cache()
{
    static SpatialReferenceCache instance;
    return instance;
}

UTILITIES::String& gdalDataDirectory()
{
    static UTILITIES::String directory;
    return directory;
}

// Runs action on the cached reference of the code, loading it first when needed; false when
// the code cannot be loaded. The cache lock is held during action.
template <typename Action>
bool withReference(std::int32_t epsgCode, UTILITIES::Protocol* protocol, Action action)
{
    if (epsgCode == NO_EPSG_CODE)
        return false;
    GdalMessageScope scope(protocol);
    SpatialReferenceCache& c = cache();
    // The mutex is not recursive, so an action must not call anything that enters withReference
    // again.
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.references.find(epsgCode);
    if (it == c.references.end())
    {
        auto reference = std::make_unique<OGRSpatialReference>();
        // Keeps coordinates in x, y order, longitude before latitude, even for codes whose EPSG
        // definition puts latitude first.
        reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // A code that fails is not cached, so the next call tries it again and its messages reach
        // that caller's protocol.
        if (reference->importFromEPSG(epsgCode) != OGRERR_NONE)
            return false;
        it = c.references.emplace(epsgCode, std::move(reference)).first;
    }
    action(*it->second);
    return true;
}
} // namespace

GeoHelper::GeoHelper(UTILITIES::Protocol* protocol) : m_protocol(protocol) {}

void GeoHelper::setGdalDataDirectory(const UTILITIES::String& programDirectory)
{
    gdalDataDirectory() = programDirectory + UTXT("gdal_data");
    if (UTILITIES::directoryExists(gdalDataDirectory()))
    {
        initGdal();
        CPLSetConfigOption("GDAL_DATA", UTILITIES::wideToNarrow(gdalDataDirectory()).c_str());
    }
}

const UTILITIES::String& GeoHelper::getGdalDataDirectory() { return gdalDataDirectory(); }

std::string GeoHelper::getSpatialReferenceText(std::int32_t epsgCode)
{
    if (epsgCode == NO_EPSG_CODE)
        return "RAW";
    return "EPSG:" + std::to_string(epsgCode);
}

bool GeoHelper::loadSpatialReference(std::int32_t epsgCode)
{
    return withReference(epsgCode, m_protocol, [](OGRSpatialReference&) {});
}

MapUnit GeoHelper::getMapUnit(std::int32_t epsgCode)
{
    if (epsgCode == NO_EPSG_CODE)
        return MU_METERS;
    std::string unit;
    if (!withReference(epsgCode, m_protocol,
                       [&unit](OGRSpatialReference& reference)
                       {
                           // For a projected system this finds the unit of the projection itself
                           // before the degree of the geographic system nested in it. The text
                           // belongs to the reference, so it is copied while the lock is held.
                           const char* value = reference.GetAttrValue("UNIT", 0);
                           if (value != nullptr)
                               unit = value;
                       }))
        return MU_NONE;
    if (unit == "metre")
        return MU_METERS;
    if (unit == "degree")
        return MU_DEGREES;
    // GDAL names the feet "foot" or "US survey foot"; "feet" is kept for older tables.
    if (unit == "feet" || unit == "foot" || unit == "US survey foot")
        return MU_FEET;
    return MU_NONE;
}

std::string GeoHelper::getWkt(std::int32_t epsgCode)
{
    std::string wkt;
    withReference(epsgCode, m_protocol,
                  [&wkt](OGRSpatialReference& reference)
                  {
                      char* text = nullptr;
                      if (reference.exportToWkt(&text) == OGRERR_NONE && text != nullptr)
                          wkt = text;
                      // exportToWkt allocates the text with GDAL's allocator, so CPLFree has to
                      // release it; null is accepted.
                      CPLFree(text);
                  });
    return wkt;
}

void GeoHelper::cornerToCentre(MapInfoStruct& m)
{
    if (m.originAtCorner != 1)
        return;
    m.originAtCorner = 0;
    const double c = std::cos(m.rotation);
    const double s = std::sin(m.rotation);
    // Adds half a pixel along both grid axes, turned by the rotation in radians. Without rotation,
    // a pixel size of 10 by -10 moves the origin (100, 200) to (105, 195).
    m.originX += 0.5 * (c * m.pixelSizeX - s * m.pixelSizeY);
    m.originY += 0.5 * (c * m.pixelSizeY + s * m.pixelSizeX);
}

void GeoHelper::centreToCorner(MapInfoStruct& m)
{
    if (m.originAtCorner != 0)
        return;
    m.originAtCorner = 1;
    const double c = std::cos(m.rotation);
    const double s = std::sin(m.rotation);
    // Subtracts the same vector that cornerToCentre adds; the two formulas must stay in step, or
    // repeated conversion would make the origin drift.
    m.originX -= 0.5 * (c * m.pixelSizeX - s * m.pixelSizeY);
    m.originY -= 0.5 * (c * m.pixelSizeY + s * m.pixelSizeX);
}

void GeoHelper::scalePixelSize(MapInfoStruct& m, float factor)
{
    const double newSizeX = m.pixelSizeX * factor;
    const double newSizeY = m.pixelSizeY * factor;
    // The centre of the first pixel moves by half the change along the grid's own axes; a corner
    // origin is the outer corner already.
    if (m.originAtCorner != 1)
    {
        // With no rotation, a centre origin at x = 105, pixel size 10 and factor 2, dx is 5 and
        // the origin becomes 110; the outer corner stays at 100.
        const double dx = (newSizeX - m.pixelSizeX) / 2.0;
        const double dy = (newSizeY - m.pixelSizeY) / 2.0;
        const double c = std::cos(m.rotation);
        const double s = std::sin(m.rotation);
        m.originX += c * dx - s * dy;
        m.originY += s * dx + c * dy;
    }
    // Stored last, because the shift above needs the old sizes.
    m.pixelSizeX = newSizeX;
    m.pixelSizeY = newSizeY;
}

void GeoHelper::pixelToMap(const UTILITIES::PointBase& pixel, UTILITIES::PointBase& map,
                           const MapInfoStruct& m)
{
    const double c = std::cos(m.rotation);
    const double s = std::sin(m.rotation);
    // Both coordinates are read before map is written, so pixel and map may be the same point.
    // Position (0, 0) gives the origin itself, be it a corner or a centre, since originAtCorner is
    // not consulted.
    const double x = pixel[0];
    const double y = pixel[1];
    map[0] = m.originX + c * x * m.pixelSizeX - s * y * m.pixelSizeY;
    map[1] = m.originY + s * x * m.pixelSizeX + c * y * m.pixelSizeY;
}
} // namespace IMAGING
