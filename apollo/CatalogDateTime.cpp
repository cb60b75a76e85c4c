/*
 * Converts between a DateTime and the catalogue's date object. Writing picks one of three formats
 * by which of date and time are set. Reading takes only the combined form, so a value written with
 * just a date or just a time does not read back; it also ignores "format" and "zone".
 */
#include "CatalogDateTime.h"

#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"

namespace APOLLO_LIB
{
namespace
{
using UTILITIES::String;

String dateText(const UTILITIES::Date& date)
{
    return UTILITIES::toString(date.m_day) + UTXT(".") + UTILITIES::toString(date.m_month) +
           UTXT(".") + UTILITIES::toString(date.m_year);
}

// Whole seconds: a fraction would be written in a form the catalogue cannot read back.
String timeText(const UTILITIES::Time& time)
{
    // The cast cuts the fraction off and does not round: 59.9 seconds become 59, so no 60 can
    // arise that would have to carry into the minutes.
    return UTILITIES::toString(time.m_hours) + UTXT(":") + UTILITIES::toString(time.m_minutes) +
           UTXT(":") + UTILITIES::toString(static_cast<int>(time.m_seconds));
}
} // namespace

void writeCatalogDateTime(Json::Value& member, const UTILITIES::DateTime& dateTime,
                          const UTILITIES::String& zone)
{
    const bool hasDate = dateTime.m_date.m_isSet;
    const bool hasTime = dateTime.m_time.m_isSet;
    if (hasDate && hasTime)
    {
        member["format"] = "dd.MM.yyyy HH:mm:ss";
        member["date"] = UTILITIES::stringToJson(dateText(dateTime.m_date.m_value) + UTXT(" ") +
                                                 timeText(dateTime.m_time.m_value));
    }
    else if (hasDate)
    {
        member["format"] = "dd.MM.yyyy";
        member["date"] = UTILITIES::stringToJson(dateText(dateTime.m_date.m_value));
    }
    else if (hasTime)
    {
        member["format"] = "HH:mm:ss";
        member["date"] = UTILITIES::stringToJson(timeText(dateTime.m_time.m_value));
    }
    else
        return;
    // Reached only after a date was written; an empty date-time returns above and leaves the
    // member untouched.
    member["zone"] = UTILITIES::stringToJson(zone);
}

bool readCatalogDateTime(const Json::Value& member, UTILITIES::DateTime& dateTime)
{
    dateTime = UTILITIES::DateTime();
    UTILITIES::StringList parts;
    UTILITIES::splitBySeparators(UTILITIES::jsonToString(UTILITIES::getJsonMember(member, "date")),
                                 parts, {UTXT("."), UTXT(":"), UTXT(" ")});
    // "5.3.2024 14:7:9" splits into 5, 3, 2024, 14, 7 and 9 and is accepted; "5.3.2024" gives
    // three parts and is refused.
    if (parts.size() != 6)
        return false;
    dateTime.m_date.setValue(UTILITIES::Date(UTILITIES::toInt(parts[0]), UTILITIES::toInt(parts[1]),
                                             UTILITIES::toInt(parts[2])));
    dateTime.m_time.setValue(UTILITIES::Time(UTILITIES::toInt(parts[3]), UTILITIES::toInt(parts[4]),
                                             UTILITIES::toDouble(parts[5])));
    return true;
}
} // namespace APOLLO_LIB
