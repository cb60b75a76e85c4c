#pragma once

#include "ExporterImageManager.h"
#include "utilities/Point2D.h"

#include <map>
#include <string>

namespace ORVANE
{
// Takes scanned map sheets into the image catalogue: reads the sheet's corner coordinates from
// the record and the image positions of its corners from "<base>_Corners.shp", rectifies (or
// calibrates and cuts) the scan through these four control points and writes the ISO 19139
// document of the result.
class ExporterMap2Cat : public ExporterImageManager
{
public:
    static const UTILITIES::String TYPE_KEY; // "VUZU map2Cat"

    // Corner elements: longitude (or easting) and latitude (or northing) of each sheet corner.
    static const UTILITIES::String LL_LONGITUDE;
    static const UTILITIES::String LL_LATITUDE;
    static const UTILITIES::String LR_LONGITUDE;
    static const UTILITIES::String LR_LATITUDE;
    static const UTILITIES::String UL_LONGITUDE;
    static const UTILITIES::String UL_LATITUDE;
    static const UTILITIES::String UR_LONGITUDE;
    static const UTILITIES::String UR_LATITUDE;
    // The 100-kilometre square of a Gauss-Krueger sheet whose corners are given in kilometres.
    static const UTILITIES::String EASTING;
    static const UTILITIES::String NORTHING;

    // Settings.
    static const UTILITIES::String CALIBRATE_IMAGES;
    static const UTILITIES::String CUT_IMAGES;
    static const UTILITIES::String PROJECTION_IN;
    static const UTILITIES::String SPHEROID_IN;
    static const UTILITIES::String DATUM_IN;
    static const UTILITIES::String MAP_UNITS_IN;
    static const UTILITIES::String INTERPOLATION_METHOD;
    static const UTILITIES::String UTM_ZONE_IN;
    static const UTILITIES::String UTM_HEMISPHERE_IN;
    static const UTILITIES::String TM_LONGITUDE_IN;
    static const UTILITIES::String TM_LATITUDE_IN;
    static const UTILITIES::String TM_FALSE_EASTING_IN;
    static const UTILITIES::String TM_FALSE_NORTHING_IN;
    static const UTILITIES::String TM_SCALE_IN;

    // Values of "projectionIn" that choose how corner texts are read.
    static const UTILITIES::String GEOGRAPHIC;   // "Geographic (Lat/Lon)"
    static const UTILITIES::String GAUSS_KRUGER; // "Gauss Kruger"

    // The sheet corners by position: "UL", "UR", "LR", "LL".
    using Corners = std::map<std::string, UTILITIES::Point2D>;
    using ParameterMap = std::map<std::string, std::string>;

    // The projection, spheroid, datum, map-unit and interpolation choices are asked of the
    // image-processing library once, here; without it those five settings are missing.
    ExporterMap2Cat();
    ~ExporterMap2Cat() override;

    // A new, unconfigured exporter owned by the caller.
    static Exporter* createInstance();

    // Rectifies the record's scan and writes the document of the result. False, with the reason
    // in the protocol, when any step fails; files made before the failure stay.
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool needsImagingToolkit() const override { return true; }

    // True when every character is an ASCII digit; true for the empty text.
    static bool isDigits(const UTILITIES::String& text);
    // A whole number of digits only: no sign, decimal point or blank.
    static bool parseNumber(const UTILITIES::String& text, double& value);
    // Degrees, minutes and seconds separated by the degree sign, an apostrophe or a double
    // quote, each a whole number: "50°30'15" is 50.504166...
    static bool parseDegrees(const UTILITIES::String& text, double& value);
    // Makes two coordinates that must be equal agree: one that could not be read takes the
    // other's value. False, with the reason in the protocol, when both were read and differ or
    // neither was.
    bool checkCornerPairs(const UTILITIES::String& pairName, double& first, double& second,
                          bool& firstConverted, bool& secondConverted);
    // The map coordinates of the record's corners, read as "projectionIn" says. False, with the
    // reason in the protocol, when a corner is missing or unreadable, the corners do not form an
    // axis-parallel sheet, its sides differ by more than the factor 3, or a Gauss-Krueger square
    // is missing.
    bool convertCorners(const Record& record, UTILITIES::Point2D& ul, UTILITIES::Point2D& ur,
                        UTILITIES::Point2D& ll, UTILITIES::Point2D& lr);

    // The parameters of the polynomial rectification of image into output. The corner marks
    // are image positions with y counted upward from the bottom edge of an image of that
    // height; numbers are written as the shortest text that reads back to the same value.
    ParameterMap rectificationParameters(const UTILITIES::String& image,
                                         const UTILITIES::String& output, const Corners& map,
                                         const Corners& marks, int height);

private:
    void declareElementsAndParameters();
    // The four corner marks of the shape file, by name. False after its protocol line.
    bool readCornerMarks(const UTILITIES::String& shapeFile, Corners& marks);
    bool readImageSize(const UTILITIES::String& image, int& width, int& height);
    // Cuts the calibrated image in place to the sheet; the AOI lives in a private folder.
    bool cutCalibratedImage(const UTILITIES::String& image, const Corners& map);
};
} // namespace ORVANE
