/*
 * Georeferences a scanned map sheet and then has the base class write its metadata. The corner
 * texts of the record become map coordinates, a shape file beside the scan gives the positions of
 * the same corners in the image, and both sets together form the control points of the
 * rectification. The image work is done by batch programs that take and return named texts. The
 * steps build on each other in this order, and a failing step ends the export with a protocol
 * message, so the metadata step is reached only after the image has been processed. The corner
 * names link the map side with the image side.
 */
#include "ExporterMap2Cat.h"

#include "ImagineChoices.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileName.h"
#include "utilities/GeometryJson.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <memory>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace ORVANE
{
using UTILITIES::Point2D;
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterMap2Cat::TYPE_KEY = UTXT("VUZU map2Cat");

// The LONGITUDE elements fill the x and the LATITUDE elements the y of a corner. With a projection
// other than the geographic one they hold plain numbers, not angles.
const String ExporterMap2Cat::LL_LONGITUDE = UTXT("LL_LONGITUDE");
const String ExporterMap2Cat::LL_LATITUDE = UTXT("LL_LATITUDE");
const String ExporterMap2Cat::LR_LONGITUDE = UTXT("LR_LONGITUDE");
const String ExporterMap2Cat::LR_LATITUDE = UTXT("LR_LATITUDE");
const String ExporterMap2Cat::UL_LONGITUDE = UTXT("UL_LONGITUDE");
const String ExporterMap2Cat::UL_LATITUDE = UTXT("UL_LATITUDE");
const String ExporterMap2Cat::UR_LONGITUDE = UTXT("UR_LONGITUDE");
const String ExporterMap2Cat::UR_LATITUDE = UTXT("UR_LATITUDE");
// Read just for Gauss Kruger, where they number the 100-kilometre square that the corner values
// are counted from.
const String ExporterMap2Cat::EASTING = UTXT("EASTING");
const String ExporterMap2Cat::NORTHING = UTXT("NORTHING");

const String ExporterMap2Cat::CALIBRATE_IMAGES = UTXT("calibrateImages");
const String ExporterMap2Cat::CUT_IMAGES = UTXT("cutImages");
const String ExporterMap2Cat::PROJECTION_IN = UTXT("projectionIn");
const String ExporterMap2Cat::SPHEROID_IN = UTXT("spheroidIn");
const String ExporterMap2Cat::DATUM_IN = UTXT("datumIn");
const String ExporterMap2Cat::MAP_UNITS_IN = UTXT("mapUnitsIn");
const String ExporterMap2Cat::INTERPOLATION_METHOD = UTXT("interpolationMethod");
const String ExporterMap2Cat::UTM_ZONE_IN = UTXT("utmZoneIn");
const String ExporterMap2Cat::UTM_HEMISPHERE_IN = UTXT("utmHemisphereIn");
const String ExporterMap2Cat::TM_LONGITUDE_IN = UTXT("TMLongitudeIn");
const String ExporterMap2Cat::TM_LATITUDE_IN = UTXT("TMLatitudeIn");
const String ExporterMap2Cat::TM_FALSE_EASTING_IN = UTXT("TMFalseEastingIn");
const String ExporterMap2Cat::TM_FALSE_NORTHING_IN = UTXT("TMFalseNorthingIn");
const String ExporterMap2Cat::TM_SCALE_IN = UTXT("TMScaleIn");

// Compared as exact text with the chosen projection, whose choices come from the image-processing
// library. A different spelling here would send the corners down the plain-number path without a
// message.
const String ExporterMap2Cat::GEOGRAPHIC = UTXT("Geographic (Lat/Lon)");
const String ExporterMap2Cat::GAUSS_KRUGER = UTXT("Gauss Kruger");

namespace
{
// Names by which the batch program factory finds the programs. The keys of the parameter and
// result maps further down belong to the interface of these programs and have to change together
// with them.
const char* const PROGRAM_READ_SHAPES = "readShapeFile";
const char* const PROGRAM_IMAGE_PROPERTIES = "getImageProperties";
const char* const PROGRAM_RECTIFY = "executeGMPolynomial";
const char* const PROGRAM_CREATE_AOI = "createAOI";
const char* const PROGRAM_SUBSET = "createSubset";

// Keys of the corner maps and also the texts expected in the shape file's name attribute, so upper
// and lower case matter there.
const char* const CORNER_UL = "UL";
const char* const CORNER_UR = "UR";
const char* const CORNER_LR = "LR";
const char* const CORNER_LL = "LL";

// The attribute of the corner shape file that names each corner.
const String NAME_ATTRIBUTE = UTXT("Name");

// A sheet whose longer side is more than this many times its shorter one is taken for a typing
// error in its corners.
const double MAXIMUM_RATIO = 3.0;
// The most digits of an easting, northing or angle: metres of any projection have at most 8
// before the decimal point (Gauss-Krueger eastings with zone number), with room to spare.
constexpr std::size_t MAX_COORDINATE_DIGITS = 12;
// Corner pairs that differ by less than the single-precision epsilon count as equal.
const double PAIR_TOLERANCE = 1.1920928955078125e-07;
// Gauss-Krueger corners are kilometres within the 100-kilometre square of easting and northing.
const double GK_SQUARE = 100000.0;
const double GK_KILOMETRE = 1000.0;

const wchar_t DEGREE_SIGN = L'\u00B0';

using ProgramHandle = IMGJOBS::BatchProgramHandle;

// The handle can be null when no program could be made, so callers test it before they use it.
ProgramHandle createProgram(const char* name) { return IMGJOBS::makeBatchProgram(name); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// The shortest text that reads back to the same double, in the classic form.
std::string shortest(double value)
{
    // The shortest form of a double needs far fewer than 64 characters, so the conversion cannot
    // run out of room and its error code is not examined. The exponent form is taken where it is
    // shorter: 100000 gives "1e+05", while 3542000 stays "3542000".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// The protocol's notation of numbers: a stream's default, at most six significant digits.
String streamed(double value)
{
    // Meant for messages, not for values that are computed with: 3542123 becomes "3.54212e+06" and
    // loses its last digit. Parameters of the programs go through shortest() instead.
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

// A text of nothing but spaces counts as empty; a tab would count as content.
bool hasContent(const String& value) { return value.find_first_not_of(UTXT(' ')) != String::npos; }

// The geometry text of a map point as the AOI program reads it.
std::string pointJson(const Point2D& point)
{
    // The numbers go through shortest(), which does not depend on the locale. A decimal comma
    // would break the JSON, where the comma separates x from y.
    return "{\"coords\":[" + shortest(point.x()) + "," + shortest(point.y()) +
           "],\"epsgCode\":0,\"hasEPSGCode\":false,\"type\":\"Point2D\"}";
}

// The pointer refers into the map that was passed in. Callers therefore keep the result map in a
// local variable for as long as they use the text.
const std::string* findResult(const IMGJOBS::BatchProgram::ResultMap& results,
                              const std::string& key)
{
    const auto found = results.find(key);
    return found == results.end() ? nullptr : &found->second;
}

// A private folder below $TMPDIR (else /tmp), removed with its content when the object goes.
class PrivateFolder
{
public:
    PrivateFolder()
    {
        // An empty TMPDIR is treated like a missing one. This also keeps the pattern non-empty,
        // which the call of back() requires.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
        if (pattern.back() != '/')
            pattern += '/';
        // mkdtemp needs the six X at the very end and replaces them in place, so after success the
        // pattern holds the real name. The folder is created with access for its owner alone.
        pattern += "Orvane_map2cat_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder()
    {
        if (m_path.empty())
            return;
        // With an error code remove_all reports a file system failure instead of throwing, which a
        // destructor must not do. A folder that cannot be removed stays behind without a message.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    bool isCreated() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

private:
    // Empty when the folder could not be created; isCreated() and the destructor rely on this.
    std::string m_path;
};
} // namespace

// Hands its own key and create function to the base class, with the key serving as display name
// too. The elements and settings of this class are added afterwards to those the base object
// holds.
ExporterMap2Cat::ExporterMap2Cat()
    : ExporterImageManager(TYPE_KEY, TYPE_KEY, &ExporterMap2Cat::createInstance)
{
    declareElementsAndParameters();
}

ExporterMap2Cat::~ExporterMap2Cat() = default;

Exporter* ExporterMap2Cat::createInstance() { return new ExporterMap2Cat(); }

void ExporterMap2Cat::declareElementsAndParameters()
{
    using UTILITIES::Validator;
    for (const String* name : {&LL_LONGITUDE, &LL_LATITUDE, &LR_LONGITUDE, &LR_LATITUDE,
                               &UL_LONGITUDE, &UL_LATITUDE, &UR_LONGITUDE, &UR_LATITUDE})
        declareExportElement(*name, UTILITIES::createValidator(Validator::DOUBLE_TYPE, false, {}),
                             false);
    for (const String* name : {&EASTING, &NORTHING})
        declareExportElement(*name, UTILITIES::createValidator(Validator::STRING_TYPE, true, {}),
                             false);

    // Declares one setting. Among the three flags just the middle one varies: it is true for the
    // items that appear in a dependency list at the end of this method, so a new dependent item
    // needs both the flag and an entry there.
    const auto item = [this](const String& key, int number, const char* label,
                             const String& defaultValue, const char* description, bool dependent,
                             const String& type, const StringList& properties)
    {
        m_settings.addItem(key, number, wide(label), defaultValue, wide(description), false,
                           dependent, false, UTILITIES::createValidator(type, false, properties));
    };

    item(CALIBRATE_IMAGES, 200, "Bilddaten nur kalibrieren", UTXT("false"),
         "Geben Sie an ob die originalen Bilddaten kalibriert werden sollen.", false,
         Validator::BOOLEAN_TYPE, {});
    item(CUT_IMAGES, 201, "Freistellen der Bilddaten", UTXT("false"),
         "Geben Sie an ob die Bilddaten automatisch freigestellt werden sollen.", false,
         Validator::BOOLEAN_TYPE, {});

    // The choices the image-processing library accepts; none when it cannot be asked.
    const std::map<std::string, StringList> lists = queryImagineChoices();
    // Ties a setting to the name of the result list that supplies its choices. The key is held by
    // reference, which is fine because it refers to a static member.
    struct ListItem
    {
        const String& m_key;
        int m_number;
        const char* m_result;
        const char* m_label;
        const char* m_description;
        bool m_dependent;
    };
    const ListItem listItems[] = {
        {PROJECTION_IN, 202, "projectionNames", "Projektion der Bilddaten",
         "Geben Sie die Projection der originalen Bilddaten an.", false},
        {SPHEROID_IN, 203, "spheroidNames", "Spheroid", "Geben Sie das Spheroid der Projection an.",
         false},
        {DATUM_IN, 204, "datumNames", "Datum", "Geben Sie das Datum des Spheroides an.", false},
        {MAP_UNITS_IN, 205, "mapUnits", "Karteneinheit",
         "Geben Sie die Einheit der Eckpunkte der Karte an.", false},
        {INTERPOLATION_METHOD, 206, "interpolationMethods", "Interpolationsmethode",
         "Geben Sie die Interpolationsmethode für die Rektifizierung an.", true},
    };
    // The first choice of a list becomes the default value, so front() needs the preceding test
    // for an empty list. When a list is missing, its setting is not declared at all rather than
    // offered without choices.
    for (const ListItem& listItem : listItems)
    {
        const auto found = lists.find(listItem.m_result);
        if (found == lists.end() || found->second.empty())
            continue;
        item(listItem.m_key, listItem.m_number, listItem.m_label, found->second.front(),
             listItem.m_description, listItem.m_dependent, Validator::STRING_TYPE, found->second);
    }

    // For the number types the two properties are the lower and upper bound, for STRING_TYPE they
    // are the permitted texts. UTM zones thus run from 1 to 60.
    item(UTM_ZONE_IN, 2000, "UTM Zone", UTXT("1"), "Geben Sie die UTM Zone an.", true,
         Validator::INTEGER_TYPE, {UTXT("1"), UTXT("60")});
    item(UTM_HEMISPHERE_IN, 2001, "UTM Hemisphere", UTXT("North"),
         "Geben Sie die UTM Hemisphere an.", true, Validator::STRING_TYPE,
         {UTXT("North"), UTXT("South")});
    item(TM_LONGITUDE_IN, 2002, "Zentralmeridian [deg]", UTXT("0.0"),
         "Zentralmeridian der Projektion (longitude of origin, Wertebereich [-180,180]).", true,
         Validator::DOUBLE_TYPE, {UTXT("-180"), UTXT("180")});
    item(TM_LATITUDE_IN, 2003, "Ursprungslatitude [deg]", UTXT("0.0"),
         "Breite des Projektionszentrums (latitude of origin, Wertebereich [-90,90]).", true,
         Validator::DOUBLE_TYPE, {UTXT("-90"), UTXT("90")});
    item(TM_FALSE_EASTING_IN, 2004, "Rechts-Offset [m]", UTXT("0.0"),
         "Offset des Rechtswertes  (false easting).", true, Validator::DOUBLE_TYPE, {});
    item(TM_FALSE_NORTHING_IN, 2005, "Hoch-Offset [m]", UTXT("0.0"),
         "Offset des Hochwertes (false northing).", true, Validator::DOUBLE_TYPE, {});
    item(TM_SCALE_IN, 2006, "Skalierungsfaktor", UTXT("1.0"),
         "Skalierungsfaktor entlang des Zentralmeridians.", true, Validator::DOUBLE_TYPE, {});

    // Each list follows the parameter order of the projection's text form, so that the
    // dependent values of "projectionIn" are that text form.
    const StringList transverse = {TM_LONGITUDE_IN, TM_LATITUDE_IN, TM_FALSE_EASTING_IN,
                                   TM_FALSE_NORTHING_IN};
    // Transverse Mercator takes the four Gauss Kruger parameters and the scale factor as a fifth.
    // The scale has to stay last because the order of the list is the order of the text form.
    StringList transverseScaled = transverse;
    transverseScaled.push_back(TM_SCALE_IN);
    m_settings.setDependencies(PROJECTION_IN, {{UTXT("UTM"), {UTM_ZONE_IN, UTM_HEMISPHERE_IN}},
                                               {GAUSS_KRUGER, transverse},
                                               {UTXT("Transverse Mercator"), transverseScaled}});
    // An interpolation method matters when new pixels are computed, so it is tied to an export
    // that does more than calibrate.
    m_settings.setDependencies(CALIBRATE_IMAGES, {{UTXT("false"), {INTERPOLATION_METHOD}}});
}

// True for an empty text as well, which is why parseNumber tests for that separately. Signs,
// decimal points and spaces make the result false.
bool ExporterMap2Cat::isDigits(const String& text)
{
    for (const UTILITIES::Char c : text)
        if (c < UTXT('0') || c > UTXT('9'))
            return false;
    return true;
}

bool ExporterMap2Cat::parseNumber(const String& text, double& value)
{
    // Digits only, and no more than a coordinate can have: a longer text would give corners
    // that the rectification cannot compute with (infinite or beyond every map).
    if (text.empty() || !isDigits(text) || text.size() > MAX_COORDINATE_DIGITS)
        return false;
    // The classic locale keeps the user's regional settings out of the conversion. A whole number
    // of at most 12 digits fits a double exactly, so no digit is lost.
    std::wistringstream stream(text);
    stream.imbue(std::locale::classic());
    double read = 0.0;
    stream >> read;
    if (stream.fail())
        return false;
    // Written on success alone; after a failure the caller's variable keeps its former content.
    value = read;
    return true;
}

bool ExporterMap2Cat::parseDegrees(const String& text, double& value)
{
    StringList parts;
    UTILITIES::splitBySeparators(text, parts, {String(1, DEGREE_SIGN), UTXT("'"), UTXT("\"")});
    std::vector<double> numbers;
    for (const String& part : parts)
    {
        // A sign at the end of the text leaves an empty part behind it, which is not an error.
        if (part.empty())
            continue;
        double number = 0.0;
        if (!parseNumber(part, number))
            return false;
        numbers.push_back(number);
    }
    if (numbers.empty() || numbers.size() > 3)
        return false;
    if (numbers[0] < 0.0 || numbers[0] > 180.0)
        return false;
    double result = numbers[0];
    // Minutes and seconds count to 59; 60 would be the next degree or minute.
    if (numbers.size() >= 2)
    {
        if (numbers[1] < 0.0 || numbers[1] >= 60.0)
            return false;
        result += numbers[1] / 60.0;
    }
    if (numbers.size() == 3)
    {
        if (numbers[2] < 0.0 || numbers[2] >= 60.0)
            return false;
        result += numbers[2] / 3600.0;
    }
    // The limit on the degrees alone would let 180°0'1" through, so the sum is tested again.
    if (result > 180.0)
        return false;
    value = result;
    return true;
}

// Makes two coordinates that lie on the same sheet edge agree. If both were read they must be
// equal, if one was read the other takes its value, and if neither was read the pair fails. With
// UL x read as 7 and LL x unreadable, LL x becomes 7 and counts as converted from then on.
bool ExporterMap2Cat::checkCornerPairs(const String& pairName, double& first, double& second,
                                       bool& firstConverted, bool& secondConverted)
{
    if (firstConverted && secondConverted)
    {
        // The tolerance absorbs the rounding of minutes and seconds added as fractions. Plain
        // numbers are whole, so there two different values differ by at least 1 and are refused.
        if (std::fabs(first - second) > PAIR_TOLERANCE)
        {
            writeProtocol(UTXT("Fehler. Die Koordinaten (") + pairName + UTXT(") '") +
                          streamed(first) + UTXT("' und '") + streamed(second) +
                          UTXT("' müssen identisch sein!"));
            return false;
        }
        return true;
    }
    if (firstConverted)
    {
        second = first;
        secondConverted = true;
        return true;
    }
    if (secondConverted)
    {
        first = second;
        firstConverted = true;
        return true;
    }
    writeProtocol(UTXT("Fehler. Die Koordinaten von ") + pairName +
                  UTXT(" konnten nicht als Zahl umgewandelt werden."));
    return false;
}

// Turns the texts of the eight corner elements into map coordinates: degrees for the geographic
// projection, metres for Gauss Kruger, the numbers as they stand for the others. An unreadable
// corner value can be recovered from its partner on the same edge, whereas an element that
// getValue cannot deliver fails the conversion. On false the points may be partly filled and must
// not be used.
bool ExporterMap2Cat::convertCorners(const Record& record, Point2D& ul, Point2D& ur, Point2D& ll,
                                     Point2D& lr)
{
    const String projection = m_settings.getValue(PROJECTION_IN);
    const bool geographic = projection == GEOGRAPHIC;
    const bool gaussKruger = projection == GAUSS_KRUGER;

    // Element, the coordinate it fills, and whether its text was converted.
    struct Coordinate
    {
        const String& m_element;
        double& m_value;
        bool m_converted;
    };
    // The values are references into the caller's points, so parsing and pair checking write
    // straight to them. The order matters: the references by index further down, from llx to uly,
    // depend on it.
    Coordinate coordinates[] = {
        {LL_LONGITUDE, ll.x(), false}, {LL_LATITUDE, ll.y(), false},  {LR_LONGITUDE, lr.x(), false},
        {LR_LATITUDE, lr.y(), false},  {UR_LONGITUDE, ur.x(), false}, {UR_LATITUDE, ur.y(), false},
        {UL_LONGITUDE, ul.x(), false}, {UL_LATITUDE, ul.y(), false},
    };
    bool allRead = true;
    StringList texts(std::size(coordinates));
    for (std::size_t i = 0; allRead && i < std::size(coordinates); ++i)
        allRead = getValue(texts[i], coordinates[i].m_element, record);
    // Runs even when reading stopped early. The texts not reached are empty, both parsers refuse
    // those, and the result is then discarded because allRead is false.
    for (std::size_t i = 0; i < std::size(coordinates); ++i)
        coordinates[i].m_converted = geographic ? parseDegrees(texts[i], coordinates[i].m_value)
                                                : parseNumber(texts[i], coordinates[i].m_value);

    bool converted = allRead;
    if (converted)
    {
        Coordinate& llx = coordinates[0];
        Coordinate& lly = coordinates[1];
        Coordinate& lrx = coordinates[2];
        Coordinate& lry = coordinates[3];
        Coordinate& urx = coordinates[4];
        Coordinate& ury = coordinates[5];
        Coordinate& ulx = coordinates[6];
        Coordinate& uly = coordinates[7];
        // Each of the eight coordinates belongs to exactly one of the four pairs, so one readable
        // value per pair is enough. The chain stops at the first pair that fails, which limits the
        // protocol to one pair message.
        converted = checkCornerPairs(UTXT("UL x und LL x"), ulx.m_value, llx.m_value,
                                     ulx.m_converted, llx.m_converted) &&
                    checkCornerPairs(UTXT("UR x und LR x"), urx.m_value, lrx.m_value,
                                     urx.m_converted, lrx.m_converted) &&
                    checkCornerPairs(UTXT("UL y und UR y"), uly.m_value, ury.m_value,
                                     uly.m_converted, ury.m_converted) &&
                    checkCornerPairs(UTXT("LL y und LR y"), lly.m_value, lry.m_value,
                                     lly.m_converted, lry.m_converted);
        for (const Coordinate& coordinate : coordinates)
            converted = converted && coordinate.m_converted;
    }
    if (!converted)
    {
        writeProtocol(UTXT("Nicht alle extrahierten Koordinaten konnten konvertiert werden."));
        return false;
    }

    // The upper and the left edge stand for the whole sheet, since the pair check has made
    // opposite edges agree. Absolute differences are used because the signs of degrees are settled
    // later.
    const double width = std::fabs(ul.x() - ur.x());
    const double height = std::fabs(ul.y() - ll.y());
    // A sheet without width and height gives no number here and passes; the rectification
    // refuses its control points later.
    const double ratio = std::max(width, height) / std::min(width, height);
    // A sheet of 10 by 4 gives 2.5 and passes, one of 10 by 3 gives 3.33 and is refused. If just
    // one side is zero the ratio is infinite and refused too. Testing before the Gauss Kruger
    // scaling is equivalent, as both axes are scaled by the same factor.
    if (ratio > MAXIMUM_RATIO)
    {
        writeProtocol(
            UTXT("Das Verhältnis aus Karten Höhe und Breite überschreitet den Maximalwert von 3."));
        return false;
    }

    Point2D* corners[] = {&ul, &ur, &ll, &lr};
    if (geographic)
    {
        // Degrees come without sign: a sheet whose right edge has the smaller longitude lies
        // west of Greenwich, one whose lower edge has the larger latitude south of the equator.
        if (ur.x() < ul.x())
            for (Point2D* corner : corners)
                corner->x() = -corner->x();
        // With 10 on the upper and 12 on the lower edge the latitudes become -10 and -12, which
        // puts the upper edge further north again. The longitudes work alike: 10 on the left and 8
        // on the right become -10 and -8.
        if (ll.y() > ul.y())
            for (Point2D* corner : corners)
                corner->y() = -corner->y();
        return true;
    }
    if (gaussKruger)
    {
        String text;
        double easting = 0.0;
        double northing = 0.0;
        if (!getValue(text, EASTING, record))
        {
            writeProtocol(UTXT("Rechtswert muss für Gauss-Krüger Projection angegeben werden."));
            return false;
        }
        if (!parseNumber(text, easting))
        {
            writeProtocol(
                UTXT("Rechtswert für Gauss-Krüger Projection konne nicht konvertiert werden."));
            return false;
        }
        if (!getValue(text, NORTHING, record))
        {
            writeProtocol(UTXT("Hochwert muss für Gauss-Krüger Projection angegeben werden."));
            return false;
        }
        if (!parseNumber(text, northing))
        {
            writeProtocol(
                UTXT("Hochwert für Gauss-Krüger Projection konne nicht konvertiert werden."));
            return false;
        }
        // With easting 35 and a corner x of 42 the result is 42 * 1000 + 35 * 100000 = 3542000
        // metres. Both numbers have been read before this loop, so no corner is scaled when one of
        // them is missing.
        for (Point2D* corner : corners)
        {
            corner->x() = corner->x() * GK_KILOMETRE + easting * GK_SQUARE;
            corner->y() = corner->y() * GK_KILOMETRE + northing * GK_SQUARE;
        }
    }
    return true;
}

ExporterMap2Cat::ParameterMap
ExporterMap2Cat::rectificationParameters(const String& image, const String& output,
                                         const Corners& map, const Corners& marks, int height)
{
    ParameterMap parameters;
    parameters["image"] = narrow(image);
    parameters["output"] = narrow(output);
    parameters["projectionName"] = narrow(m_settings.getValue(PROJECTION_IN));
    // The values of the settings that depend on the chosen projection, in the order set up by
    // setDependencies. For UTM that is the zone followed by the hemisphere.
    parameters["projectionParameters"] = narrow(m_settings.getDependentValues(PROJECTION_IN));
    parameters["spheroidName"] = narrow(m_settings.getValue(SPHEROID_IN));
    parameters["datumName"] = narrow(m_settings.getValue(DATUM_IN));
    parameters["mapUnits"] = narrow(m_settings.getValue(MAP_UNITS_IN));
    // The box runs from the upper left to the lower right corner. Leaving the parameter out means
    // that no cut is requested.
    if (UTILITIES::toBool(m_settings.getValue(CUT_IMAGES)))
    {
        const Point2D& ul = map.at(CORNER_UL);
        const Point2D& lr = map.at(CORNER_LR);
        parameters["boundingBox"] = shortest(ul.x()) + "#" + shortest(ul.y()) + "#" +
                                    shortest(lr.x()) + "#" + shortest(lr.y());
    }
    // A first-order polynomial has three coefficients per axis, so three points would determine
    // it. The fourth corner is redundant and lets errors of the marks be balanced.
    parameters["nGCPs"] = "4";
    parameters["polynomialOrder"] = "1";
    int number = 1;
    for (const char* corner : {CORNER_UL, CORNER_UR, CORNER_LR, CORNER_LL})
    {
        const Point2D& mark = marks.at(corner);
        const Point2D& target = map.at(corner);
        // Image x, image y, map x and map y joined by "#". The image y is turned around by
        // subtracting it from the image height: with height 5000, the mark (120, 4800) and the
        // target (7.5, 50.25) give "120#200#7.5#50.25". The at() calls throw for a missing corner,
        // so the marks must have passed readCornerMarks.
        parameters["point_" + std::to_string(number++)] =
            shortest(mark.x()) + "#" + shortest(height - mark.y()) + "#" + shortest(target.x()) +
            "#" + shortest(target.y());
    }
    parameters["interpolationMethod"] = narrow(m_settings.getValue(INTERPOLATION_METHOD));
    parameters["inCoordinateType"] = "file";
    parameters["calibrateOnly"] = narrow(m_settings.getValue(CALIBRATE_IMAGES));
    return parameters;
}

// Fills marks with the four corner positions, keyed by the name attribute of the points. After
// true all four names are present, which the at() calls of the later steps rely on. After false
// marks may be incomplete.
bool ExporterMap2Cat::readCornerMarks(const String& shapeFile, Corners& marks)
{
    ProgramHandle program = createProgram(PROGRAM_READ_SHAPES);
    if (!program)
    {
        writeProtocol(
            UTXT("Batchprogramm zum lesen der Shape-Datei konnte nicht ausgeführt werden."));
        return false;
    }
    program->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    program->setProgressHandler(getProgressHandler());
    setStatus("Lese Shape-Datei...");
    if (!program->runProgram({{"shpFile", narrow(shapeFile)}}))
    {
        writeProtocol(UTXT("Fehler beim lesen der Shape-Datei '") + shapeFile + UTXT("'."));
        return false;
    }
    const IMGJOBS::BatchProgram::ResultMap results = program->getResult();

    // The sheet has four corners, each a point named by its attribute "Name".
    const std::string* count = findResult(results, "nGeometries");
    std::vector<Point2D> points;
    bool anyAttribute = false;
    bool named = false;
    // With a count other than four no geometry is looked at, so the list of points stays empty and
    // the first message below covers this case too.
    if (count != nullptr && UTILITIES::toInt(wide(*count)) == 4)
    {
        for (int j = 1; j <= 4; ++j)
        {
            const std::string* text = findResult(results, "geometry_" + std::to_string(j));
            Point2D point;
            if (text == nullptr || !UTILITIES::readGeometryJson(wide(*text), point))
                continue;
            // Two separate findings, so that the protocol can tell points without attributes from
            // points that have attributes but no name. One point is enough to set either; the
            // check of the four names catches the rest.
            anyAttribute = anyAttribute || !point.getAttributes().empty();
            named = named || point.getAttributes().count(NAME_ATTRIBUTE) > 0;
            points.push_back(point);
        }
    }
    if (!anyAttribute)
    {
        writeProtocol(UTXT("Shape-Datei enthält unzureichende Anzahl an Punkten oder Attributen."));
        return false;
    }
    if (!named)
    {
        m_protocol->writeLine(std::string("Shape-Datei enthält nicht das Attribute 'Name'."), 1);
        return false;
    }
    marks.clear();
    for (const Point2D& point : points)
    {
        const auto name = point.getAttributes().find(NAME_ATTRIBUTE);
        // A name used twice overwrites the earlier point. Four points with a repeated name
        // therefore leave a corner missing and fail the next check.
        if (name != point.getAttributes().end())
            marks[narrow(name->second)] = point;
    }
    for (const char* corner : {CORNER_LL, CORNER_LR, CORNER_UL, CORNER_UR})
    {
        if (marks.count(corner) == 0)
        {
            writeProtocol(
                UTXT("Shape-Datei enthält nicht die Punkte mit den Bezeichnungen 'LL', 'LR', "
                     "'UL' und 'UR'."));
            return false;
        }
    }
    writeProtocol(UTXT("Shape-Datei: '") + shapeFile + UTXT("' gelesen."));
    return true;
}

bool ExporterMap2Cat::readImageSize(const String& image, int& width, int& height)
{
    setStatus("Bestimme Bilddimensionen...");
    ProgramHandle program = createProgram(PROGRAM_IMAGE_PROPERTIES);
    if (!program)
    {
        writeProtocol(
            UTXT("Batchprogramm zum analysieren der Bild-Datei konnte nicht erstellt werden."));
        return false;
    }
    program->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    program->setProgressHandler(getProgressHandler());
    if (!program->runProgram({{"image", narrow(image)}}))
    {
        writeProtocol(
            UTXT("Batchprogramm zum analysieren der Bild-Datei konnte nicht ausgeführt werden."));
        return false;
    }
    const IMGJOBS::BatchProgram::ResultMap results = program->getResult();
    const std::string* widthText = findResult(results, "imageWidth");
    const std::string* heightText = findResult(results, "imageHeight");
    // A result that the program did not deliver counts as 0. The height is what the rectification
    // needs for turning the y axis; the width goes to the protocol alone.
    width = widthText != nullptr ? UTILITIES::toInt(wide(*widthText)) : 0;
    height = heightText != nullptr ? UTILITIES::toInt(wide(*heightText)) : 0;
    writeProtocol(UTXT("Bilddimensionen: '") + UTILITIES::toString(width) + UTXT(" x ") +
                  UTILITIES::toString(height) + UTXT("'"));
    return true;
}

// Cuts a calibrated scan to its sheet in two steps: one program writes the outline as an AOI file,
// a second one applies it. The subset has the image as input and as output, so the scan itself is
// replaced by the cut version.
bool ExporterMap2Cat::cutCalibratedImage(const String& image, const Corners& map)
{
    const String failure = UTXT("Fehler beim freigestellen der Bild-Datei '") + image + UTXT("'.");
    // The AOI is the run's own file: one of the same name beside the scan may belong to the
    // user and is never touched.
    PrivateFolder folder;
    if (!folder.isCreated())
    {
        writeProtocol(failure);
        return false;
    }
    const UTILITIES::FileName imageName(image);
    const std::string aoi =
        folder.path() + "/" +
        narrow(imageName.getBaseName().empty() ? UTXT("sheet") : imageName.getBaseName()) + ".aoi";

    // The points go around the sheet from UL over UR and LR to LL. Swapping the last two would
    // give an outline that crosses itself. They are map coordinates, as coordUnit says, so the
    // image has to be calibrated before.
    ProgramHandle createAoi = createProgram(PROGRAM_CREATE_AOI);
    if (!createAoi || !createAoi->runProgram({{"image", narrow(image)},
                                              {"output", aoi},
                                              {"nPoints", "4"},
                                              {"point_1", pointJson(map.at(CORNER_UL))},
                                              {"point_2", pointJson(map.at(CORNER_UR))},
                                              {"point_3", pointJson(map.at(CORNER_LR))},
                                              {"point_4", pointJson(map.at(CORNER_LL))},
                                              {"coordUnit", "map"}}))
    {
        writeProtocol(failure);
        return false;
    }

    setStatus("Freistellen der Bilddaten ...");
    // Reads the AOI file written above, so the folder object has to live until this program has
    // finished. Its destructor clears up on the failing paths as well.
    ProgramHandle subset = createProgram(PROGRAM_SUBSET);
    if (!subset || !subset->runProgram(
                       {{"image", narrow(image)}, {"aoiFile", aoi}, {"output", narrow(image)}}))
    {
        writeProtocol(failure);
        return false;
    }
    writeProtocol(UTXT("Bild-Datei '") + image + UTXT("' freigestellt."));
    return true;
}

// Runs the whole chain for one record. The corners are converted before a program is started, so a
// typing error in them ends the export while the image is still untouched.
bool ExporterMap2Cat::exportDataSet(const StringList& columnNames, const Record& record)
{
    String imageText;
    if (!getValue(imageText, IMAGE_NAME, record) || !hasContent(imageText))
    {
        writeProtocol(UTXT("Exportelement '") + IMAGE_NAME + UTXT("' kann nicht gefunden werden"));
        return false;
    }
    const UTILITIES::FileName imageName(imageText);
    const String image = imageName.getFullPath();
    writeProtocol(UTXT("Bearbeitung der Bild-Datei '") + image + UTXT("'."));

    Point2D ul;
    Point2D ur;
    Point2D ll;
    Point2D lr;
    if (!convertCorners(record, ul, ur, ll, lr))
        return false;
    const Corners map = {{CORNER_UL, ul}, {CORNER_UR, ur}, {CORNER_LR, lr}, {CORNER_LL, ll}};

    // The names are appended directly, so the directory text has to end with its separator. With
    // the folder /scans/ and the base name sheet7 the files are /scans/sheet7_rectified.tif and
    // /scans/sheet7_Corners.shp.
    const String folder = imageName.getDirectory();
    const String baseName = imageName.getBaseName();
    const String rectified = folder + baseName + UTXT("_rectified.tif");
    const String shapeFile = folder + baseName + UTXT("_Corners.shp");

    Corners marks;
    if (!readCornerMarks(shapeFile, marks))
        return false;
    int width = 0;
    int height = 0;
    if (!readImageSize(image, width, height))
        return false;

    setStatus("Rektifiziere Map ...");
    const ParameterMap parameters = rectificationParameters(image, rectified, map, marks, height);
    // Logs the control points with the same turned y that the rectification receives, though
    // rounded to six significant digits.
    for (const char* corner : {CORNER_LL, CORNER_LR, CORNER_UR, CORNER_UL})
    {
        const Point2D& mark = marks.at(corner);
        const Point2D& target = map.at(corner);
        writeProtocol(UTXT("Koordinaten (") + wide(corner) + UTXT("): '") + streamed(mark.x()) +
                      UTXT("', '") + streamed(height - mark.y()) + UTXT("', '") +
                      streamed(target.x()) + UTXT("', '") + streamed(target.y()) + UTXT("'"));
    }
    const bool calibrate = UTILITIES::toBool(m_settings.getValue(CALIBRATE_IMAGES));
    const bool cut = UTILITIES::toBool(m_settings.getValue(CUT_IMAGES));
    ProgramHandle rectify = createProgram(PROGRAM_RECTIFY);
    // Stays false when the program could not be created, so that case and a failed run share one
    // message.
    bool result = false;
    if (rectify)
    {
        rectify->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
        rectify->setProgressHandler(getProgressHandler());
        result = rectify->runProgram(parameters);
    }
    if (!result)
    {
        writeProtocol(UTXT("Fehler beim rektifizieren der Bild-Datei '") + rectified + UTXT("'."));
        return false;
    }
    if (calibrate)
        writeProtocol(UTXT("Bild-Datei '") + image + UTXT("' kalibriert."));
    else
        writeProtocol(UTXT("Bild-Datei '") + rectified + UTXT("' erstellt."));

    // Without calibration the bounding box of the rectification has already cut the sheet.
    if (calibrate && cut && !cutCalibratedImage(image, map))
        return false;

    // The record is constant, so the results go into a copy. Its columns stay as they are and the
    // column names can be passed on unchanged.
    Record copy = record;
    const auto replace = [this, &copy](const String& element, const String& value)
    {
        int index = -1;
        // An element without a column in the record is passed over; the index is checked against
        // the record's size before it is used.
        if (getColumnIndex(element, index) && index >= 0 &&
            static_cast<std::size_t>(index) < copy.size())
            copy[static_cast<std::size_t>(index)] = value;
    };
    // The metadata document is named after the image path, so this makes it describe and accompany
    // the rectified file. After a calibration the scan itself is the result and its name stays.
    if (!calibrate)
        replace(IMAGE_NAME, rectified);
    // The metadata gets the converted corners instead of the extracted texts, including values
    // taken from a partner corner, signs added to degrees and Gauss Kruger metres.
    replace(LL_LONGITUDE, UTILITIES::toString(ll.x()));
    replace(LL_LATITUDE, UTILITIES::toString(ll.y()));
    replace(LR_LONGITUDE, UTILITIES::toString(lr.x()));
    replace(LR_LATITUDE, UTILITIES::toString(lr.y()));
    replace(UR_LONGITUDE, UTILITIES::toString(ur.x()));
    replace(UR_LATITUDE, UTILITIES::toString(ur.y()));
    replace(UL_LONGITUDE, UTILITIES::toString(ul.x()));
    replace(UL_LATITUDE, UTILITIES::toString(ul.y()));

    // The result of the metadata step is the result of the export. If it fails, the processed
    // image stays on disk.
    return ExporterImageManager::exportDataSet(columnNames, copy);
}
} // namespace ORVANE
