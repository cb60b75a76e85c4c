/*
 * Checks the parameters of a batch call that writes a polygon AOI file and then drives the AOI
 * writer. The georeference comes from an image when one is named, otherwise from projection,
 * spheroid, datum and map unit values, which are checked in that order. The output name, the point
 * count, the coordinate unit and the points follow, and one shared success flag decides whether
 * the writer runs. A problem at one of these steps ends in a protocol line and a false result, and
 * no AOI file is written before the checks have passed.
 */
#include "CreateAOIProgram.h"

#include "AOI.h"
#include "ImagineHelper.h"
#include "Mapping.h"
#include "Projection.h"
#include "utilities/FileName.h"
#include "utilities/GeometryJson.h"
#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"

#include <json/json.h>

#include <cmath>
#include <limits>
#include <memory>

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "createAOI";
const char* const KEY_IMAGE = "image";
const char* const KEY_PROJECTION_NAME = "projectionName";
const char* const KEY_PROJECTION_PARAMETERS = "projectionParameters";
const char* const KEY_SPHEROID_NAME = "spheroidName";
const char* const KEY_DATUM_NAME = "datumName";
const char* const KEY_MAP_UNITS = "mapUnits";
const char* const KEY_OUTPUT = "output";
const char* const KEY_N_POINTS = "nPoints";
const char* const KEY_COORD_UNIT = "coordUnit";
// Prefix of the point keys: run appends the number, starting at 1, so three points arrive as
// point_1, point_2 and point_3.
const char* const KEY_POINT = "point_";

// True when the point's "coords" are two finite numbers: the geometry reader takes texts, nulls
// and a missing member for 0.
bool hasNumberPair(const std::string& text)
{
    // The object test comes before the member access because JsonCpp looks up names only in
    // objects and null. A missing "coords" yields null, which the array test then rejects.
    Json::Value root;
    if (!UTILITIES::parseJson(text, root) || !root.isObject())
        return false;
    const Json::Value& coords = root["coords"];
    if (!coords.isArray() || coords.size() != 2)
        return false;
    // The list [3, 4] passes, while ["3", 4], [null, 4] and [true, 4] fail. Booleans are tested
    // apart so that true cannot count as 1.
    for (const Json::Value& coordinate : coords)
        if (!coordinate.isNumeric() || coordinate.isBool() || !std::isfinite(coordinate.asDouble()))
            return false;
    return true;
}

// Adds one indented, quoted name per line: 2 blanks with the names a and b add a line with 'a' and
// a line with 'b', each indented by 2. An empty list adds nothing.
void appendList(std::string& usage, std::size_t blanks, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        usage += std::string(blanks, ' ') + "'" + name + "'\n";
}
} // namespace

std::string CreateAOIProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string CreateAOIProgram::getUsageString() const
{
    std::string usage =
        "      --createAOI\n\n"
        "           Parameters: -image=<Image>\n"
        "                       -output=<AOI file to be created>\n"
        "                       -nPoints=<Number of Points>\n"
        "                       -point_<n>=<nth point (as JSON string)>\n"
        "                       -coordUnit=<Unit of coordinates> (file or map)\n"
        "                       -pixelSize=<Size of one pixel in map units>\n"
        "                                   If not provided, the original scale will\n"
        "                                   be used.\n"
        "                       -mapUnits=<one of:\n";
    appendList(usage, 44, Mapping::getSupportedMapUnits());
    usage += "                       -projectionName=<one of: \n";
    appendList(usage, 47, Projection::getSupportedProjectionNames());
    usage += "                       -projectionParameters=<depending on selected projection\n";
    appendList(usage, 47, Projection::getProjectionParameterForms());
    usage += "                       -spheroidName=<one of: \n";
    appendList(usage, 46, Projection::getSupportedSpheroidNames());
    usage += "                       -datumName=<one of: \n";
    appendList(usage, 43, Projection::getSupportedDatumNames());
    return usage;
}

bool CreateAOIProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool CreateAOIProgram::run(const ParameterMap& parameters)
{
    writeLine("Start of batch program 'CreateAOIProgram'");
    setStatus("Creating AOI ...");
    bool succeeded = true;
    // The returned pointer refers into parameters, which stays unchanged during the run. Null
    // means the key is absent; a key with empty text still counts as present.
    const auto find = [&](const std::string& key) -> const std::string*
    {
        const auto found = parameters.find(key);
        return found == parameters.end() ? nullptr : &found->second;
    };
    // Records the gap but does not leave run, so one call can report several absent parameters.
    const auto missing = [&](const std::string& key)
    {
        writeLine("Parameter '" + key + "' not found.");
        succeeded = false;
    };

    std::string imagePath;
    Projection projection;
    std::string mapUnit;
    // With an image the projection, spheroid, datum and map unit keys are not looked up, so values
    // given beside it have no effect.
    const std::string* image = find(KEY_IMAGE);
    if (image != nullptr)
    {
        imagePath = *image;
        if (!ImagineHelper::convertToInternalFileName(imagePath))
            succeeded = false;
    }
    else
    {
        const std::string* name = find(KEY_PROJECTION_NAME);
        if (name == nullptr)
            missing(KEY_PROJECTION_NAME);
        else if (!projection.create(*name))
        {
            writeLine(projection.getErrorMessage());
            succeeded = false;
        }
        // The name "Unknown" skips the projection parameters, spheroid and datum, but a map unit
        // is still required.
        const bool named = name != nullptr && *name != "Unknown";
        if (succeeded && named && projection.needsAdditionalParameters())
        {
            if (const std::string* value = find(KEY_PROJECTION_PARAMETERS))
            {
                if (!projection.setProjectionParameters(*value))
                {
                    writeLine(projection.getErrorMessage());
                    succeeded = false;
                }
            }
            else
            {
                writeLine("Selected Projection needs additional parameters.");
                succeeded = false;
            }
        }
        const std::string* spheroid = nullptr;
        if (succeeded && named)
        {
            spheroid = find(KEY_SPHEROID_NAME);
            if (spheroid == nullptr)
                missing(KEY_SPHEROID_NAME);
            else if (!Projection::isSpheroidSupported(*spheroid))
            {
                writeLine("Spheroid not supported.");
                succeeded = false;
            }
        }
        // The datum step dereferences spheroid, which cannot be null here: the step before either
        // found it or cleared succeeded.
        if (succeeded && named)
        {
            const std::string* datum = find(KEY_DATUM_NAME);
            if (datum == nullptr)
                missing(KEY_DATUM_NAME);
            else if (!projection.setSpheroid(*spheroid, *datum))
            {
                writeLine(projection.getErrorMessage());
                succeeded = false;
            }
        }
        if (succeeded)
        {
            const std::string* unit = find(KEY_MAP_UNITS);
            if (unit == nullptr)
                missing(KEY_MAP_UNITS);
            else if (!Mapping::isMapUnitSupported(*unit))
            {
                writeLine("Unknown or unsupported map unit name: " + *unit);
                succeeded = false;
            }
            else
                mapUnit = *unit;
        }
    }

    std::string output;
    if (const std::string* value = find(KEY_OUTPUT))
    {
        output = *value;
        if (!ImagineHelper::convertToInternalFileName(output))
            succeeded = false;
    }
    else
        missing(KEY_OUTPUT);

    long long pointCount = 0;
    const std::string* countText = find(KEY_N_POINTS);
    if (countText != nullptr)
        pointCount = UTILITIES::toInt64(*countText);
    else
        missing(KEY_N_POINTS);

    std::string unit;
    if (const std::string* value = find(KEY_COORD_UNIT))
    {
        if (*value == "file" || *value == "map")
            unit = *value;
        else
        {
            writeLine("Parameter 'coordUnit' must be 'file' or 'map'.");
            succeeded = false;
        }
    }
    else
        missing(KEY_COORD_UNIT);

    // Points are read one at a time: nothing is sized from the count given.
    std::vector<UTILITIES::Point2D> points;
    // The first absent or unreadable point stops the loop. With nPoints=4 and three points given,
    // the fourth pass looks for point_4, reports it and fails the run; with nPoints=3 a given
    // point_4 is not read. A count of 0 or below reads no point and ends at the three-point check.
    for (long long n = 1; succeeded && n <= pointCount; ++n)
    {
        const std::string key = KEY_POINT + std::to_string(n);
        const std::string* value = find(key);
        if (value == nullptr)
        {
            writeLine("Parameter '" + key + "' not found." + std::to_string(pointCount) +
                      " points expected.");
            succeeded = false;
            break;
        }
        UTILITIES::Point2D point;
        if (!UTILITIES::readGeometryJson(*value, point) || !hasNumberPair(*value))
        {
            writeLine("Parameter '" + key + "' must represent a Point as JSON string, found '" +
                      *value + "'.");
            succeeded = false;
            break;
        }
        points.push_back(point);
    }

    // The branches are exclusive, so one reason is reported here. The names are compared only once
    // both paths are known to be present and converted; without that comparison the AOI could be
    // written over the image that supplies the georeference.
    if (!succeeded)
        writeLine("Not all required parameters were found.");
    else if (image != nullptr && !ImagineHelper::findInputNamedBy(output, {imagePath}).empty())
    {
        writeLine("AOI file must differ from the input image: " + output);
        succeeded = false;
    }
    else if (points.size() < 3)
    {
        writeLine("At least three points are required.");
        succeeded = false;
    }
    if (succeeded)
    {
        CreateAOI aoi;
        bool initialised = false;
        if (image != nullptr)
            initialised = aoi.init(UTILITIES::FileName(imagePath));
        else
        {
            Mapping mapping;
            // points[0] and points[1] exist because fewer than three points have been refused
            // above.
            mapping.create(points[0], points[1], 1.0, mapUnit, projection.getProjectionName());
            initialised = aoi.init(mapping, projection);
        }
        if (initialised)
            writeLine("AOI initialized.");
        // Each step runs only if the one before it succeeded: initialise, set the coordinates,
        // write. The else branch below therefore reports the message after the step that failed.
        bool set = initialised && aoi.setCoordinates(points, unit);
        if (set)
            writeLine("AOI coordinates set.");
        if (set && aoi.write(UTILITIES::FileName(output)))
            writeLine("AOI file '" + output + "' written.");
        else
        {
            writeLine(aoi.getErrorMessage());
            succeeded = false;
        }
    }
    writeLine(succeeded ? "Batch Program 'CreateAOIProgram' finished."
                        : "Batch Program interrupted.");
    return succeeded;
}
} // namespace IMGJOBS
