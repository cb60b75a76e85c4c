#pragma once

#include "platform/imagine/CoordinateArray.h"
#include "platform/imagine/ImageLayers.h"
#include "platform/imagine/XForm.h"
#include "utilities/ErrorHandler.h"
#include "utilities/Point2D.h"

#include <memory>
#include <string>
#include <vector>

namespace IMGJOBS
{
class Projection;

// The georeference of one image: map information (projection name, upper-left and lower-right
// pixel centres, pixel size, map unit) and the transforms between file and map coordinates.
// File position (c, r) is the centre of pixel (c, r). "Calibrated" means the image's own
// transform is no north-up affine (rotated, or ground control points only); the map
// information then describes the north-up grid through its pixel centres.
class Mapping : public UTILITIES::ErrorHandler
{
public:
    Mapping() = default;
    // Copies are built from the map information alone: their transforms are north-up and they
    // are not calibrated.
    Mapping(const Mapping& other);
    Mapping& operator=(const Mapping& other);
    ~Mapping() = default;

    void reset();
    // From another mapping's map information; null gives an empty mapping and true.
    bool create(const IMAGINE::MapInfo* mapInfo);
    // From an image layer's header. False, without a text, when its projection name or map unit
    // is not supported (the mapping stays without map information; the calibrated flag stays).
    bool create(const IMAGINE::ImageHeader& layer);
    bool create(const UTILITIES::Point2D& upperLeftCenter,
                const UTILITIES::Point2D& lowerRightCenter, double pixelSize,
                const std::string& mapUnit, const std::string& projectionName);
    bool setProjectionName(const std::string& name);
    bool setMapUnit(const std::string& unit);

    // Applies any transform; an empty transform copies. Input and output may be the same.
    bool transform(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out,
                   const IMAGINE::XForm& xform) const;
    bool transform(const std::vector<UTILITIES::Point2D>& in, std::vector<UTILITIES::Point2D>& out,
                   const IMAGINE::XForm& xform) const;
    bool transform(const UTILITIES::Point2D& in, UTILITIES::Point2D& out,
                   const IMAGINE::XForm& xform) const;
    // False with "No XForm provided." without the transform.
    bool transformFile2Map(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out) const;
    bool transformFile2Map(const std::vector<UTILITIES::Point2D>& in,
                           std::vector<UTILITIES::Point2D>& out) const;
    bool transformFile2Map(const UTILITIES::Point2D& in, UTILITIES::Point2D& out) const;
    bool transformMap2File(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out) const;
    bool transformMap2File(const std::vector<UTILITIES::Point2D>& in,
                           std::vector<UTILITIES::Point2D>& out) const;
    bool transformMap2File(const UTILITIES::Point2D& in, UTILITIES::Point2D& out) const;

    // Null without map information.
    const IMAGINE::MapInfo* getMapInfo() const { return m_mapInfo.get(); }
    // "other" without map information.
    std::string getMapUnit() const;
    std::string getProjectionName() const;
    UTILITIES::Point2D getPixelSize() const;
    UTILITIES::Point2D getUpperLeftCenter() const;
    UTILITIES::Point2D getLowerRightCenter() const;
    // Six decimals; empty without map information.
    std::string getUpperLeftX() const;
    std::string getUpperLeftY() const;
    std::string getLowerRightX() const;
    std::string getLowerRightY() const;
    std::string getPixelSizeX() const;
    std::string getPixelSizeY() const;
    std::string getUpperRightX() const;
    std::string getUpperRightY() const;
    std::string getLowerLeftX() const;
    std::string getLowerLeftY() const;
    bool isCalibrated() const { return m_calibrated; }
    const IMAGINE::XForm& getFileToMap() const { return m_fileToMap; }
    const IMAGINE::XForm& getMapToFile() const { return m_mapToFile; }

    // "other", "degrees", "meters", "inches".
    static const std::vector<std::string>& getSupportedMapUnits();
    static bool isMapUnitSupported(const std::string& unit);
    // The projection of an EPSG code from PROJ's database; false for an unknown code.
    static bool getProjectionFromEPSGCode(int code, Projection& projection);
    // -1 when the projection has no record or no code is found.
    static int getEPSGCodeFromProjection(const Projection& projection, const std::string& mapUnit);

private:
    bool buildFromMapInfo();
    bool fail(const std::string& text) const;

    IMAGINE::XForm m_mapToFile;
    IMAGINE::XForm m_fileToMap;
    std::unique_ptr<IMAGINE::MapInfo> m_mapInfo;
    bool m_calibrated = false;
};
} // namespace IMGJOBS
