/*
 * Wraps jsoncpp so that unexpected input gives a default instead of an exception. Lookups return a
 * null value for a missing member, and the conversions test the kind of a value before calling the
 * jsoncpp accessor, so the two can be chained without checks in between.
 */
#include "JsonHelpers.h"

#include "StringHelpers.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace UTILITIES
{
bool parseJson(const std::string& text, Json::Value& value)
{
    value = Json::Value();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try
    {
        if (reader->parse(text.data(), text.data() + text.size(), &value, &errors))
            return true;
    }
    catch (const std::exception&)
    {
        // jsoncpp throws on nesting deeper than its limit; that text is not ours to read.
    }
    // A failed parse may have filled part of the tree; the caller gets null instead.
    value = Json::Value();
    return false;
}

std::string writeJson(const Json::Value& value)
{
    Json::FastWriter writer;
    return writer.write(value);
}

const Json::Value& getJsonMember(const Json::Value& object, const char* key)
{
    // Static, so the returned reference stays valid; a reference to a found member lasts only as
    // long as that member does.
    static const Json::Value null;
    // jsoncpp's find raises an error on arrays, texts and numbers.
    if (!object.isObject())
        return null;
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    return member ? *member : null;
}

bool jsonToBool(const Json::Value& value)
{
    if (value.isBool() || value.isNumeric() || value.isNull())
        return value.asBool();
    return false;
}

int jsonToInt(const Json::Value& value)
{
    // asInt throws outside the int range, so 3000000000 gives 0 here, while 3.7 is cut to 3.
    if ((value.isNumeric() || value.isBool() || value.isNull()) &&
        value.isConvertibleTo(Json::intValue))
        return value.asInt();
    return 0;
}

double jsonToDouble(const Json::Value& value)
{
    if (value.isNumeric() || value.isBool() || value.isNull())
        return value.asDouble();
    return 0.0;
}

String jsonToString(const Json::Value& value)
{
    // Numbers are turned into text (5 gives "5"), so a caller that accepts only real text must
    // test isString first.
    if (value.isString() || value.isNumeric() || value.isBool())
        return narrowToWide(value.asString());
    return String();
}

Json::Value stringToJson(const String& text) { return Json::Value(wideToNarrow(text)); }
} // namespace UTILITIES
