#pragma once

#include "NamedRestriction.h"

namespace APOLLO_LIB
{
// Compares one element with a value: {"operation", "element", "value": {"data", "dataType"}}.
class SimpleRestriction : public NamedRestriction
{
public:
    enum Operation
    {
        OPERATION_EQ = 0,
        OPERATION_LT = 1,
        OPERATION_LE = 2,
        OPERATION_GT = 3,
        OPERATION_GE = 4,
        // SQL pattern: "%" any text, "_" one character.
        OPERATION_LIKE = 5
    };
    enum DataType
    {
        DATATYPE_INTEGER = 0,
        DATATYPE_DOUBLE = 1,
        DATATYPE_BOOLEAN = 2,
        DATATYPE_DATE = 3,
        DATATYPE_STRING = 4
    };
    inline static const UTILITIES::String TYPE_NAME = UTXT("SimpleRestriction");

    SimpleRestriction(const std::string& element, const Json::Value& value, int dataType,
                      int operation);

    void toJson(Json::Value& value) const override;

    // "eq", "lt", "le", "gt", "ge", "like"; empty for other codes.
    static std::string getOperationText(int operation);
    // "integerValue", "doubleValue", "booleanValue", "dateValue", "stringValue"; empty for
    // other codes.
    static std::string getDataTypeText(int dataType);

private:
    Json::Value m_value;
    int m_dataType;
    int m_operation;
};
} // namespace APOLLO_LIB
