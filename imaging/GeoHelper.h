#pragma once

#include "ImagingTypes.h"
#include "utilities/ErrorHandler.h"
#include "utilities/PointBase.h"
#include "utilities/Protocol.h"
#include "utilities/String.h"

#include <cstdint>
#include <string>

namespace IMAGING
{
// EPSG codes turned into spatial references, map units and WKT through GDAL and PROJ's EPSG
// database, and the arithmetic of image grids. Spatial references are cached per code for the
// life of the program; the cache is shared by all threads.
class GeoHelper : public UTILITIES::ErrorHandler
{
public:
    // GDAL's failures while a helper works go to this protocol at level 2 (none: discarded).
    explicit GeoHelper(UTILITIES::Protocol* protocol = nullptr);
    virtual ~GeoHelper() = default;

    // Remembers the folder GDAL reads its data from: the program folder (ending with a
    // separator) followed by "gdal_data". GDAL is pointed there only when that folder exists;
    // otherwise it keeps its own data and PROJ's EPSG database.
    static void setGdalDataDirectory(const UTILITIES::String& programDirectory);
    static const UTILITIES::String& getGdalDataDirectory();

    // "RAW" for -1, otherwise "EPSG:" and the code.
    static std::string getSpatialReferenceText(std::int32_t epsgCode);

    // False for -1 and for codes that PROJ does not know; the code is cached on success.
    bool loadSpatialReference(std::int32_t epsgCode);
    // 0 metres (also for -1), 1 degrees, 2 feet (international or US survey), -1 otherwise or
    // when the code is unknown.
    MapUnit getMapUnit(std::int32_t epsgCode);
    // The code's WKT; empty when it cannot be obtained.
    std::string getWkt(std::int32_t epsgCode);

    // Move the origin between the outer corner and the centre of the first pixel, along the
    // grid's rotated axes; a record already in the requested state is left unchanged.
    static void cornerToCentre(MapInfoStruct& mapInfo);
    static void centreToCorner(MapInfoStruct& mapInfo);
    // Multiplies the pixel size by factor, keeping the outer corner of a centre origin in place.
    static void scalePixelSize(MapInfoStruct& mapInfo, float factor);
    // Pixel position to map position; both points need at least two coordinates.
    static void pixelToMap(const UTILITIES::PointBase& pixel, UTILITIES::PointBase& map,
                           const MapInfoStruct& mapInfo);

private:
    UTILITIES::Protocol* m_protocol;
};
} // namespace IMAGING
