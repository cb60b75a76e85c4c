/*
 * Keeps an image's map information beside two transforms, file to map and its inverse. Each
 * create() overload starts from reset(), stores the map information and sets the transforms,
 * either as a north-up affine from the corner and pixel size (buildFromMapInfo) or from the
 * layer's own transform. The point overloads of transform() pack their points into a coordinate
 * array and go through the array overload, where the work is done and errors are recorded. The two
 * setters change the map information only and do not rebuild the transforms. A getter whose value
 * is missing answers with a neutral value instead of failing.
 */
#include "Mapping.h"

#include "Projection.h"
#include "platform/imagine/ErrorScope.h"
#include "utilities/StringHelpers.h"

#include <algorithm>
#include <cmath>

namespace IMGJOBS
{
namespace
{
const char* const NO_XFORM = "No XForm provided.";
} // namespace

// The error state starts fresh: the source's last error text is not taken over.
Mapping::Mapping(const Mapping& other) : ErrorHandler() { create(other.m_mapInfo.get()); }

Mapping& Mapping::operator=(const Mapping& other)
{
    // Without this test self-assignment would empty the mapping, because reset() drops the map
    // information before create() reads it.
    if (this != &other)
    {
        reset();
        create(other.m_mapInfo.get());
    }
    return *this;
}

void Mapping::reset()
{
    m_mapInfo.reset();
    m_mapToFile = IMAGINE::XForm();
    m_fileToMap = IMAGINE::XForm();
    m_calibrated = false;
}

// Returns false so that a caller can record the text and leave in one expression, as the
// conditional returns of transformFile2Map do.
bool Mapping::fail(const std::string& text) const
{
    // The error text is the mapping's report of the last failure, also for const operations.
    const_cast<Mapping*>(this)->setErrorMessage(text);
    return false;
}

// Needs m_mapInfo to be set. Map information without corners or without a pixel size is no error:
// the result is true and both transforms stay empty.
bool Mapping::buildFromMapInfo()
{
    const IMAGINE::MapInfo& info = *m_mapInfo;
    if (!info.hasCorners || !info.hasPixelSize)
        return true;
    // File (0, 0) is the centre of the upper-left pixel, so the corner goes in without a
    // half-pixel shift. Rows count downwards while map y grows upwards, hence the minus. With
    // corner (1000, 2000) and pixel size 10, file (2, 3) becomes map (1020, 1970).
    m_fileToMap = IMAGINE::XForm::fromAffine(
        {info.upperLeftX, info.pixelWidth, 0.0, info.upperLeftY, 0.0, -info.pixelHeight});
    m_mapToFile = m_fileToMap.inverse();
    return !m_mapToFile.empty();
}

// The pointer must not be this mapping's own getMapInfo(): reset() releases that object before the
// copy is made.
bool Mapping::create(const IMAGINE::MapInfo* mapInfo)
{
    reset();
    if (mapInfo == nullptr)
        return true;
    m_mapInfo = std::make_unique<IMAGINE::MapInfo>(*mapInfo);
    return buildFromMapInfo();
}

bool Mapping::create(const IMAGINE::ImageHeader& layer)
{
    reset();
    if (!layer.hasGeoreference)
        return false;
    m_calibrated = layer.calibrated;
    if (!Projection::isProjectionNameSupported(layer.mapInfo.projectionName) ||
        !isMapUnitSupported(layer.mapInfo.units))
        return false;
    m_mapInfo = std::make_unique<IMAGINE::MapInfo>(layer.mapInfo);
    // The layer's own transform is taken rather than one built from the corners, so a calibrated
    // image keeps it, while the corner getters go on describing the north-up grid.
    m_fileToMap = layer.fileToMap;
    m_mapToFile = m_fileToMap.inverse();
    if (m_mapToFile.empty())
    {
        // reset() also clears the calibrated flag, so it is set again from the layer afterwards.
        reset();
        m_calibrated = layer.calibrated;
        return fail("Error while creating map info.");
    }
    return true;
}

bool Mapping::create(const UTILITIES::Point2D& upperLeftCenter,
                     const UTILITIES::Point2D& lowerRightCenter, double pixelSize,
                     const std::string& mapUnit, const std::string& projectionName)
{
    reset();
    if (!Projection::isProjectionNameSupported(projectionName) || !isMapUnitSupported(mapUnit))
        return fail("Unknown or unsupported projection or map unit name: " + projectionName + ", " +
                    mapUnit);
    auto info = std::make_unique<IMAGINE::MapInfo>();
    info->upperLeftX = upperLeftCenter[0];
    info->upperLeftY = upperLeftCenter[1];
    info->lowerRightX = lowerRightCenter[0];
    info->lowerRightY = lowerRightCenter[1];
    info->hasCorners = true;
    // The sign of pixelSize is dropped because buildFromMapInfo applies the minus for y itself;
    // -10 and 10 give the same mapping.
    info->pixelWidth = std::fabs(pixelSize);
    info->pixelHeight = std::fabs(pixelSize);
    info->hasPixelSize = true;
    info->projectionName = projectionName;
    info->units = mapUnit;
    info->hasUnits = true;
    // Must come before buildFromMapInfo, which reads m_mapInfo.
    m_mapInfo = std::move(info);
    if (!buildFromMapInfo())
    {
        reset();
        return fail("Error while creating map info.");
    }
    return true;
}

// The name is stored without a check against the supported projections. On an empty mapping this
// makes map information that carries no corners from here, so the transforms stay empty.
bool Mapping::setProjectionName(const std::string& name)
{
    if (!m_mapInfo)
        m_mapInfo = std::make_unique<IMAGINE::MapInfo>();
    m_mapInfo->projectionName = name;
    return true;
}

bool Mapping::setMapUnit(const std::string& unit)
{
    // An unsupported unit leaves the mapping as it was and sets no error text.
    if (!isMapUnitSupported(unit))
        return false;
    if (!m_mapInfo)
        m_mapInfo = std::make_unique<IMAGINE::MapInfo>();
    m_mapInfo->units = unit;
    m_mapInfo->hasUnits = true;
    return true;
}

bool Mapping::transform(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out,
                        const IMAGINE::XForm& xform) const
{
    // apply() works in place, so the input is copied first. When it fails, out no longer holds its
    // earlier content.
    if (&in != &out)
        out = in;
    std::string error;
    if (!xform.apply(out, error))
        return fail(error);
    return true;
}

bool Mapping::transform(const std::vector<UTILITIES::Point2D>& in,
                        std::vector<UTILITIES::Point2D>& out, const IMAGINE::XForm& xform) const
{
    IMAGINE::CoordinateArray array(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        array.x(i) = in[i][0];
        array.y(i) = in[i][1];
    }
    if (!transform(array, array, xform))
        return false;
    // out is touched only after success, and the input has been copied by then, so both may be the
    // same vector and a failure leaves out unchanged.
    out.resize(in.size());
    for (std::size_t i = 0; i < array.size(); ++i)
    {
        out[i][0] = array.x(i);
        out[i][1] = array.y(i);
    }
    return true;
}

bool Mapping::transform(const UTILITIES::Point2D& in, UTILITIES::Point2D& out,
                        const IMAGINE::XForm& xform) const
{
    IMAGINE::CoordinateArray array(1);
    array.x(0) = in[0];
    array.y(0) = in[1];
    if (!transform(array, array, xform))
        return false;
    out[0] = array.x(0);
    out[1] = array.y(0);
    return true;
}

bool Mapping::transformFile2Map(const IMAGINE::CoordinateArray& in,
                                IMAGINE::CoordinateArray& out) const
{
    // transform() would take an empty transform as a plain copy, so a missing georeference has to
    // be caught here, before the call.
    return m_fileToMap.empty() ? fail(NO_XFORM) : transform(in, out, m_fileToMap);
}

bool Mapping::transformFile2Map(const std::vector<UTILITIES::Point2D>& in,
                                std::vector<UTILITIES::Point2D>& out) const
{
    return m_fileToMap.empty() ? fail(NO_XFORM) : transform(in, out, m_fileToMap);
}

bool Mapping::transformFile2Map(const UTILITIES::Point2D& in, UTILITIES::Point2D& out) const
{
    return m_fileToMap.empty() ? fail(NO_XFORM) : transform(in, out, m_fileToMap);
}

bool Mapping::transformMap2File(const IMAGINE::CoordinateArray& in,
                                IMAGINE::CoordinateArray& out) const
{
    return m_mapToFile.empty() ? fail(NO_XFORM) : transform(in, out, m_mapToFile);
}

bool Mapping::transformMap2File(const std::vector<UTILITIES::Point2D>& in,
                                std::vector<UTILITIES::Point2D>& out) const
{
    return m_mapToFile.empty() ? fail(NO_XFORM) : transform(in, out, m_mapToFile);
}

bool Mapping::transformMap2File(const UTILITIES::Point2D& in, UTILITIES::Point2D& out) const
{
    return m_mapToFile.empty() ? fail(NO_XFORM) : transform(in, out, m_mapToFile);
}

std::string Mapping::getMapUnit() const
{
    return m_mapInfo && m_mapInfo->hasUnits ? m_mapInfo->units : std::string("other");
}

std::string Mapping::getProjectionName() const
{
    return m_mapInfo ? m_mapInfo->projectionName : std::string();
}

UTILITIES::Point2D Mapping::getPixelSize() const
{
    // A size of zero stands for "none"; the subtractive merge in PanSharpen relies on this to
    // recognise images without map information.
    return m_mapInfo && m_mapInfo->hasPixelSize
               ? UTILITIES::Point2D(m_mapInfo->pixelWidth, m_mapInfo->pixelHeight)
               : UTILITIES::Point2D(0.0, 0.0);
}

UTILITIES::Point2D Mapping::getUpperLeftCenter() const
{
    // (0, 0) is also a possible corner, so this result does not tell whether corners exist; the
    // text getters do, by returning an empty string.
    return m_mapInfo && m_mapInfo->hasCorners
               ? UTILITIES::Point2D(m_mapInfo->upperLeftX, m_mapInfo->upperLeftY)
               : UTILITIES::Point2D(0.0, 0.0);
}

UTILITIES::Point2D Mapping::getLowerRightCenter() const
{
    return m_mapInfo && m_mapInfo->hasCorners
               ? UTILITIES::Point2D(m_mapInfo->lowerRightX, m_mapInfo->lowerRightY)
               : UTILITIES::Point2D(0.0, 0.0);
}

namespace
{
// The member pointer lets one function serve the four corner values. A missing corner gives an
// empty text, which a corner at 0 does not.
std::string cornerText(const IMAGINE::MapInfo* info, double IMAGINE::MapInfo::*value)
{
    return info != nullptr && info->hasCorners ? UTILITIES::toString(info->*value) : std::string();
}

std::string sizeText(const IMAGINE::MapInfo* info, double IMAGINE::MapInfo::*value)
{
    return info != nullptr && info->hasPixelSize ? UTILITIES::toString(info->*value)
                                                 : std::string();
}
} // namespace

std::string Mapping::getUpperLeftX() const
{
    return cornerText(m_mapInfo.get(), &IMAGINE::MapInfo::upperLeftX);
}

std::string Mapping::getUpperLeftY() const
{
    return cornerText(m_mapInfo.get(), &IMAGINE::MapInfo::upperLeftY);
}

std::string Mapping::getLowerRightX() const
{
    return cornerText(m_mapInfo.get(), &IMAGINE::MapInfo::lowerRightX);
}

std::string Mapping::getLowerRightY() const
{
    return cornerText(m_mapInfo.get(), &IMAGINE::MapInfo::lowerRightY);
}

std::string Mapping::getPixelSizeX() const
{
    return sizeText(m_mapInfo.get(), &IMAGINE::MapInfo::pixelWidth);
}

std::string Mapping::getPixelSizeY() const
{
    return sizeText(m_mapInfo.get(), &IMAGINE::MapInfo::pixelHeight);
}

// The two remaining corners are put together from the stored ones, which holds for a north-up
// grid: upper left (0, 100) and lower right (90, 10) give upper right (90, 100).
std::string Mapping::getUpperRightX() const { return getLowerRightX(); }

std::string Mapping::getUpperRightY() const { return getUpperLeftY(); }

std::string Mapping::getLowerLeftX() const { return getUpperLeftX(); }

std::string Mapping::getLowerLeftY() const { return getLowerRightY(); }

const std::vector<std::string>& Mapping::getSupportedMapUnits()
{
    static const std::vector<std::string> units = {"other", "degrees", "meters", "inches"};
    return units;
}

bool Mapping::isMapUnitSupported(const std::string& unit)
{
    const auto& units = getSupportedMapUnits();
    // The comparison is exact, case included: "Meters" is not supported.
    return std::find(units.begin(), units.end(), unit) != units.end();
}

bool Mapping::getProjectionFromEPSGCode(int code, Projection& projection)
{
    IMAGINE::ErrorScope scope("ImagineHelper", "Mapping::getProjectionFromEPSGCode");
    IMAGINE::ProParameters record;
    const bool converted = IMAGINE::runInScope(
        scope, [&] { return IMAGINE::proParametersFromEpsgCode(code, record); });
    // An unknown code returns before projection is touched.
    if (!converted)
        return false;
    return projection.create(&record);
}

int Mapping::getEPSGCodeFromProjection(const Projection& projection, const std::string& mapUnit)
{
    const IMAGINE::ProParameters* record = projection.getParameterRecord();
    if (record == nullptr)
        return -1;
    IMAGINE::ErrorScope scope("ImagineHelper", "Mapping::getEPSGCodeFromProjection");
    // The result of runInScope is not looked at: when the lookup fails, code keeps this -1.
    int code = -1;
    IMAGINE::runInScope(scope,
                        [&]
                        {
                            code = IMAGINE::epsgCodeFromProParameters(*record, mapUnit);
                            return true;
                        });
    return code > 0 ? code : -1;
}
} // namespace IMGJOBS
