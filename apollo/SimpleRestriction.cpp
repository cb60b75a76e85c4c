/*
 * Builds a comparison on top of the named restriction's object, turning the numeric operation and
 * data type codes into the texts sent.
 */
#include "SimpleRestriction.h"

namespace APOLLO_LIB
{
SimpleRestriction::SimpleRestriction(const std::string& element, const Json::Value& value,
                                     int dataType, int operation)
    : NamedRestriction(TYPE_NAME, element), m_value(value), m_dataType(dataType),
      m_operation(operation)
{
}

void SimpleRestriction::toJson(Json::Value& value) const
{
    NamedRestriction::toJson(value);
    value["operation"] = getOperationText(m_operation);
    Json::Value data(Json::objectValue);
    data["data"] = m_value;
    data["dataType"] = getDataTypeText(m_dataType);
    value["value"] = data;
}

std::string SimpleRestriction::getOperationText(int operation)
{
    // Indexed by the Operation codes, so the order must follow the enum and the bound the entry
    // count: 3 gives "gt", 6 an empty text.
    static const char* const TEXTS[] = {"eq", "lt", "le", "gt", "ge", "like"};
    return operation >= 0 && operation < 6 ? TEXTS[operation] : "";
}

std::string SimpleRestriction::getDataTypeText(int dataType)
{
    // Indexed by DataType in the same way; SQLRestriction also takes its type texts from here.
    static const char* const TEXTS[] = {"integerValue", "doubleValue", "booleanValue", "dateValue",
                                        "stringValue"};
    return dataType >= 0 && dataType < 5 ? TEXTS[dataType] : "";
}
} // namespace APOLLO_LIB
