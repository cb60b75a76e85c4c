#pragma once

#include "Mapping.h"
#include "Projection.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Point2D.h"

#include <memory>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The georeference that new AOI elements get: the map information and projection record of
// an image or of given values.
struct AnnotationInfo
{
    Mapping mapping;
    Projection projection;
    int epsgCode = -1;
};

// One polygon AOI: its element name and its closed ring in map coordinates.
struct AreaOfInterest
{
    std::string elementName = "Element_0";
    std::vector<UTILITIES::Point2D> ring;
    AnnotationInfo info;
};

// An area of interest on an image. Our AOI file is a UTF-8 GeoJSON FeatureCollection (see
// platform/imagine/README.md): "crs" when the projection has an EPSG code, the member
// "orvane:aoi" with the version, map information and projection record, and the feature
// "Element_0" with the closed polygon in map coordinates.
class AOI : public UTILITIES::ErrorHandler
{
public:
    AOI() = default;
    AOI(const AOI&) = delete;
    AOI& operator=(const AOI&) = delete;
    ~AOI() = default;

    // The area of interest of the file, or null with the error text.
    std::unique_ptr<AreaOfInterest> readAoi(const UTILITIES::FileName& file);
    // Writes through a temporary file renamed over the target.
    bool writeAoi(const UTILITIES::FileName& file, const AreaOfInterest& aoi);
    bool read(const UTILITIES::FileName& file);
    // True without writing when no area of interest is held.
    bool write(const UTILITIES::FileName& file);
    // x: (min x, max x), y: (max y, min y): the first corner upper left, the second lower right.
    bool getBoundingBox(std::vector<double>& x, std::vector<double>& y);

protected:
    std::unique_ptr<AnnotationInfo> m_annotationInfo;
    std::unique_ptr<AreaOfInterest> m_areaOfInterest;
    Projection m_projection;
    Mapping m_mapping;
};

// Builds a new polygon AOI from points with the georeference of an image or of given values.
class CreateAOI : public AOI
{
public:
    bool init(const Mapping& mapping, const Projection& projection);
    bool init(const UTILITIES::FileName& image);
    // unit "file": pixel-centre file coordinates of the georeference; "map": map coordinates.
    bool setCoordinates(const std::vector<UTILITIES::Point2D>& points, const std::string& unit);

    std::unique_ptr<AnnotationInfo> initAntInfo(const Mapping& mapping,
                                                const Projection& projection);
    // Our format has no styles to store.
    bool setupStyles(AnnotationInfo& /*info*/) { return true; }
    std::unique_ptr<AreaOfInterest> createAoi(const AnnotationInfo& info,
                                              const std::vector<UTILITIES::Point2D>& points,
                                              const std::string& unit);

private:
    // The file-to-map transform of the image given to init; empty for given values.
    IMAGINE::XForm m_imageFileToMap;
};
} // namespace IMGJOBS
