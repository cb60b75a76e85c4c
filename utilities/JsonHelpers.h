#pragma once

#include "String.h"

#include <json/value.h>

#include <string>

// Reading and writing the JSON texts that the program exchanges with the image-processing
// library and the catalogue service. The readers never throw: a member of an unexpected JSON type
// reads as false, 0 or the empty text instead of raising jsoncpp's logic errors.
namespace UTILITIES
{
// Parses UTF-8 JSON text. False, value null, when the text is not JSON.
bool parseJson(const std::string& text, Json::Value& value);
// The compact form: one line, no blanks, members in name order, one line feed at the end.
std::string writeJson(const Json::Value& value);

// The member of an object; a null value when the value is no object or lacks the member.
const Json::Value& getJsonMember(const Json::Value& object, const char* key);
bool jsonToBool(const Json::Value& value);
int jsonToInt(const Json::Value& value);
double jsonToDouble(const Json::Value& value);
String jsonToString(const Json::Value& value);
// Program text as a JSON string (UTF-8).
Json::Value stringToJson(const String& text);
} // namespace UTILITIES
