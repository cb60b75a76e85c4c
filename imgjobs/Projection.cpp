/*
 * Turns text parameters into a projection record, and a record back into text of the same form. A
 * record has to exist first, made by name, copied from another record or obtained through Mapping
 * for an EPSG code; parameters and spheroid are then set on it, and both steps fail while there is
 * none. createFromParameters runs the steps in that order and stops at the first failure. Having
 * no record is a valid state that stands for "Unknown". Failures return false and leave their text
 * with setErrorMessage. Angles are degrees in the text and radians in the record.
 */
#include "Projection.h"

#include "Mapping.h"
#include "utilities/StringHelpers.h"

#include <algorithm>

namespace IMGJOBS
{
namespace
{
const char* const UNKNOWN = "Unknown";
// The three names from here on are compared with the record's projectionName exactly, including
// case. Another spelling would switch off the parameter handling for that projection.
const char* const UTM = "UTM";
const char* const GAUSS_KRUGER = "Gauss Kruger";
const char* const TRANSVERSE_MERCATOR = "Transverse Mercator";

const char* const KEY_EPSG_CODE = "epsgCode";
const char* const KEY_PROJECTION_NAME = "projectionName";
const char* const KEY_PROJECTION_PARAMETERS = "projectionParameters";
const char* const KEY_SPHEROID_NAME = "spheroidName";
const char* const KEY_DATUM_NAME = "datumName";

// Keys of the map form of setProjectionParameters. The "#" form is translated to these keys, so
// both forms share one set of value checks.
const char* const KEY_UTM_ZONE = "utmZone";
const char* const KEY_UTM_HEMISPHERE = "utmHemisphere";
const char* const KEY_LONGITUDE = "TMLongitudeInput";
const char* const KEY_LATITUDE = "TMLatitudeInput";
const char* const KEY_FALSE_EASTING = "TMFalseEastingInput";
const char* const KEY_FALSE_NORTHING = "TMFalseNorthingInput";
const char* const KEY_SCALE = "TMScaleInput";

// Used on the way into the record: 9 degrees become about 0.15708 radians. getProjectionParameters
// multiplies by 180 / PI on the way out.
const double DEGREES_TO_RADIANS = 0.017453292519943295;
const double PI = 3.141592653589793;

using Record = IMAGINE::ProParameters;

bool isIn(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Leaves value untouched when the key is missing, so callers have to test the result before using
// a string they share between lookups.
bool lookUp(const Projection::ParameterMap& values, const char* key, std::string& value)
{
    const auto found = values.find(key);
    if (found == values.end())
        return false;
    value = found->second;
    return true;
}
} // namespace

// The base is default-constructed, so an error message of the other object is not taken over.
Projection::Projection(const Projection& other) : ErrorHandler() { create(other.m_record.get()); }

Projection& Projection::operator=(const Projection& other)
{
    if (this != &other)
        create(other.m_record.get());
    return *this;
}

void Projection::reset() { m_record.reset(); }

bool Projection::create(const IMAGINE::ProParameters* record)
{
    // The copy is complete before the old record is released. The argument may therefore be this
    // object's own record, and a failed allocation leaves the old record in place.
    std::unique_ptr<Record> copy = record != nullptr ? std::make_unique<Record>(*record) : nullptr;
    m_record = std::move(copy);
    return true;
}

bool Projection::create(const std::string& projectionName)
{
    if (!isProjectionNameSupported(projectionName))
    {
        setErrorMessage("Unknown or unsupported projection name: " + projectionName);
        return false;
    }
    // Reached only when the catalogue lists "Unknown" too, because the support check comes first.
    // On a new object the record stays null, which getProjectionName reports as "Unknown".
    if (projectionName == UNKNOWN)
        return true;
    // Filled aside and moved in only on success, so a failed initialisation keeps the previous
    // record.
    auto record = std::make_unique<Record>();
    if (!IMAGINE::createProParametersByName(projectionName, *record))
    {
        setErrorMessage("Error when initialising projection.");
        return false;
    }
    m_record = std::move(record);
    return true;
}

// Names the projections whose values the catalogue name alone does not settle. False without a
// record.
bool Projection::needsAdditionalParameters() const
{
    return m_record &&
           (m_record->projectionName == UTM || m_record->projectionName == GAUSS_KRUGER ||
            m_record->projectionName == TRANSVERSE_MERCATOR);
}

bool Projection::setProjectionParameters(const std::string& text)
{
    if (!m_record)
    {
        setErrorMessage("Projection needs to be created first.");
        return false;
    }
    UTILITIES::StringList fields;
    UTILITIES::split(text, fields, "#");
    const std::string& name = m_record->projectionName;
    // Keys in the order of the text's fields. Each branch checks the field count before it fills
    // the list, so the loop below never reads past the end of fields.
    std::vector<const char*> keys;
    if (name == UTM)
    {
        if (fields.size() != 2)
        {
            setErrorMessage("For UTM, parameters have to be in the form UTMZone#UTMHemisphere.");
            return false;
        }
        keys = {KEY_UTM_ZONE, KEY_UTM_HEMISPHERE};
    }
    else if (name == GAUSS_KRUGER)
    {
        if (fields.size() != 4)
        {
            setErrorMessage("For Gauss Kruger, parameters have to be in the form "
                            "LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing.");
            return false;
        }
        keys = {KEY_LONGITUDE, KEY_LATITUDE, KEY_FALSE_EASTING, KEY_FALSE_NORTHING};
    }
    else if (name == TRANSVERSE_MERCATOR)
    {
        if (fields.size() != 5)
        {
            setErrorMessage("For Transverse Mercator, parameters have to be in the form "
                            "LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing#Scale.");
            return false;
        }
        keys = {KEY_LONGITUDE, KEY_LATITUDE, KEY_FALSE_EASTING, KEY_FALSE_NORTHING, KEY_SCALE};
    }
    // Pairs fields and keys by position: "32#North" becomes utmZone=32 and utmHemisphere=North.
    // For any other projection the list is empty, the text is ignored and the call succeeds.
    ParameterMap values;
    for (std::size_t i = 0; i < keys.size(); ++i)
        values[keys[i]] = fields[i];
    return setProjectionParameters(values);
}

bool Projection::setProjectionParameters(const ParameterMap& values)
{
    if (!m_record)
    {
        setErrorMessage("Projection needs to be created first.");
        return false;
    }
    Record& record = *m_record;
    auto& p = record.parameters;
    std::string value;
    if (record.projectionName == UTM)
    {
        if (!lookUp(values, KEY_UTM_ZONE, value))
        {
            setErrorMessage("UTM zone must be provided.");
            return false;
        }
        const int zone = UTILITIES::toInt(value);
        if (zone < 1 || zone > 60)
        {
            setErrorMessage("UTM zone must be between 1 and 60.");
            return false;
        }
        // The zone has its own member in the record, while the hemisphere is an entry of the
        // parameter array.
        record.zone = zone;
        if (!lookUp(values, KEY_UTM_HEMISPHERE, value))
        {
            setErrorMessage("UTM hemisphere must be provided.");
            return false;
        }
        if (value != "North" && value != "South")
        {
            setErrorMessage("For UTM hemisphere only 'North' or 'South' are allowed.");
            return false;
        }
        // The sign carries the hemisphere; getProjectionParameters reads a value above zero as
        // North.
        p[Record::HEMISPHERE] = value == "North" ? 1.0 : -1.0;
        return true;
    }
    // Other projections take no values here, so whatever the map holds is ignored.
    if (record.projectionName != GAUSS_KRUGER && record.projectionName != TRANSVERSE_MERCATOR)
        return true;
    // One required number: its key, its place in the parameter array, the factor from the text's
    // unit to the record's, and the message for a missing key.
    struct Field
    {
        const char* key;
        int index;
        double factor;
        const char* missing;
    };
    // Angles get the degree factor and offsets pass through unchanged. With "9#0#3500000#0" the
    // longitude is stored as about 0.15708 and the false easting as 3500000.
    const Field fields[] = {
        {KEY_LONGITUDE, Record::LONGITUDE, DEGREES_TO_RADIANS,
         "Longitude of origin must be provided."},
        {KEY_LATITUDE, Record::LATITUDE, DEGREES_TO_RADIANS,
         "Latitude of origin must be provided."},
        {KEY_FALSE_EASTING, Record::FALSE_EASTING, 1.0, "False easting must be provided."},
        {KEY_FALSE_NORTHING, Record::FALSE_NORTHING, 1.0, "False northing must be provided."},
    };
    for (const Field& field : fields)
    {
        if (!lookUp(values, field.key, value))
        {
            setErrorMessage(field.missing);
            return false;
        }
        p[field.index] = UTILITIES::toDouble(value) * field.factor;
    }
    // Scale is asked for only here. A scale given for Gauss Kruger in the map form is not read,
    // whereas a fifth field in the "#" form is rejected.
    if (record.projectionName == TRANSVERSE_MERCATOR)
    {
        if (!lookUp(values, KEY_SCALE, value))
        {
            setErrorMessage("Scale of central meridian must be provided.");
            return false;
        }
        p[Record::SCALE] = UTILITIES::toDouble(value);
    }
    return true;
}

bool Projection::setSpheroid(const std::string& spheroidName, const std::string& datumName)
{
    // Names are checked before the record, so an unsupported name is reported even when no
    // projection has been created. Both names appear in the message, whichever of them failed.
    if (!isSpheroidSupported(spheroidName) || !isDatumSupported(datumName))
    {
        setErrorMessage("Unknown or unsupported spheroid or datum name: " + spheroidName + ", " +
                        datumName);
        return false;
    }
    if (!m_record)
    {
        setErrorMessage("Projection needs to be created first.");
        return false;
    }
    // Built in a local first, so the record keeps its former spheroid when the creation fails.
    IMAGINE::Spheroid spheroid;
    if (!IMAGINE::createSpheroid(spheroidName, datumName, spheroid))
    {
        setErrorMessage("Error when creating spheroid.");
        return false;
    }
    m_record->hasSpheroid = true;
    m_record->spheroid = spheroid;
    return true;
}

bool Projection::createFromParameters(const ParameterMap& parameters)
{
    std::string value;
    // With an EPSG code present, the result of the conversion is final: a failure does not fall
    // back to the other four parameters.
    if (lookUp(parameters, KEY_EPSG_CODE, value))
    {
        m_epsgCode.setValue(UTILITIES::toInt(value));
        if (Mapping::getProjectionFromEPSGCode(m_epsgCode.m_value, *this))
            return true;
        // The text left by the conversion is read while the argument is built, before
        // setErrorMessage stores the new one, and so ends up on the second line.
        setErrorMessage("EPSG-Code '" + value + "' konnte nicht convertiert werden.'\n" +
                        getErrorMessage());
        return false;
    }
    if (!lookUp(parameters, KEY_PROJECTION_NAME, value))
    {
        setErrorMessage("Parameter 'projectionName' not found.");
        return false;
    }
    if (!create(value))
        return false;
    // "Unknown" has no record to complete, and setSpheroid would fail without one. The remaining
    // parameters are not looked at.
    if (value == UNKNOWN)
        return true;
    // Only these projections require the key; for the others a given value is not read.
    if (needsAdditionalParameters())
    {
        if (!lookUp(parameters, KEY_PROJECTION_PARAMETERS, value))
        {
            setErrorMessage("Selected Projection needs additional parameters.");
            return false;
        }
        if (!setProjectionParameters(value))
            return false;
    }
    std::string spheroid;
    if (!lookUp(parameters, KEY_SPHEROID_NAME, spheroid))
    {
        setErrorMessage("Parameter 'spheroidName' not found.");
        return false;
    }
    // setSpheroid tests this again. Testing here reports a bad spheroid before a missing datum and
    // with a message of its own.
    if (!isSpheroidSupported(spheroid))
    {
        setErrorMessage("Spheroid not supported.");
        return false;
    }
    std::string datum;
    if (!lookUp(parameters, KEY_DATUM_NAME, datum))
    {
        setErrorMessage("Parameter 'datumName' not found.");
        return false;
    }
    return setSpheroid(spheroid, datum);
}

std::string Projection::getProjectionName() const
{
    return m_record ? m_record->projectionName : std::string(UNKNOWN);
}

std::string Projection::getProjectionParameters() const
{
    if (!m_record)
        return std::string();
    // Mirrors the field order of the "#" form, so the text can be given back to
    // setProjectionParameters. Zone 32 with hemisphere 1.0 gives "32#North".
    const auto& p = m_record->parameters;
    if (m_record->projectionName == UTM)
        return std::to_string(m_record->zone) + (p[Record::HEMISPHERE] > 0.0 ? "#North" : "#South");
    if (m_record->projectionName != GAUSS_KRUGER && m_record->projectionName != TRANSVERSE_MERCATOR)
        return std::string();
    std::string text = UTILITIES::toString(p[Record::LONGITUDE] * 180.0 / PI) + "#" +
                       UTILITIES::toString(p[Record::LATITUDE] * 180.0 / PI) + "#" +
                       UTILITIES::toString(p[Record::FALSE_EASTING]) + "#" +
                       UTILITIES::toString(p[Record::FALSE_NORTHING]);
    if (m_record->projectionName == TRANSVERSE_MERCATOR)
        text += "#" + UTILITIES::toString(p[Record::SCALE]);
    return text;
}

std::string Projection::getSpheroidName() const
{
    // A record can exist before setSpheroid has run, so hasSpheroid is tested as well. Both cases
    // give an empty name.
    return m_record && m_record->hasSpheroid ? m_record->spheroid.name : std::string();
}

std::string Projection::getDatumName() const
{
    return m_record && m_record->hasSpheroid ? m_record->spheroid.datumName : std::string();
}

const std::vector<std::string>& Projection::getSupportedProjectionNames()
{
    return IMAGINE::catalogueProjectionNames();
}

const std::vector<std::string>& Projection::getSupportedSpheroidNames()
{
    return IMAGINE::catalogueSpheroidNames();
}

const std::vector<std::string>& Projection::getSupportedDatumNames()
{
    return IMAGINE::catalogueDatumNames();
}

const std::vector<std::string>& Projection::getProjectionParameterForms()
{
    // Built once and returned by reference. The field order has to agree with the key lists in
    // setProjectionParameters. The entries contain "#" themselves, so a caller joining them needs
    // another separator.
    static const std::vector<std::string> forms = {
        "UTM:  UTMZone#Hemisphere  (Hemisphere: North or South)",
        "Gauss Kruger:  LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing",
        "Transverse Mercator:  "
        "LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing#Scale"};
    return forms;
}

bool Projection::isProjectionNameSupported(const std::string& name)
{
    return isIn(getSupportedProjectionNames(), name);
}

bool Projection::isSpheroidSupported(const std::string& name)
{
    return isIn(getSupportedSpheroidNames(), name);
}

bool Projection::isDatumSupported(const std::string& name)
{
    return isIn(getSupportedDatumNames(), name);
}

void Projection::buildUsageString(std::ostream& usage)
{
    const std::string ignored = std::string(40, ' ') + "(ignored when epsgCode is provided)\n";
    usage << std::string(23, ' ') << "-epsgCode=<epsg code> (can be used instead of direct\n"
          << std::string(46, ' ') << "projection information>\n"
          << std::string(23, ' ') << "-projectionName=<one of: \n";
    // The lists come from the same getters as the support checks, so the usage names exactly what
    // those checks accept.
    for (const std::string& name : getSupportedProjectionNames())
        usage << std::string(47, ' ') << "'" << name << "'\n";
    usage << ignored << std::string(23, ' ')
          << "-projectionParameters=<depending on selected projection\n";
    for (const std::string& form : getProjectionParameterForms())
        usage << std::string(47, ' ') << "'" << form << "'\n";
    usage << ignored << std::string(23, ' ') << "-spheroidName=<one of: \n";
    for (const std::string& name : getSupportedSpheroidNames())
        usage << std::string(46, ' ') << "'" << name << "'\n";
    usage << ignored << std::string(23, ' ') << "-datumName=<one of: \n";
    for (const std::string& name : getSupportedDatumNames())
        usage << std::string(43, ' ') << "'" << name << "'\n";
    usage << ignored;
}
} // namespace IMGJOBS
