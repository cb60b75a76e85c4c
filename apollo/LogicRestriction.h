#pragma once

#include "Restriction.h"

#include <memory>
#include <string>

namespace APOLLO_LIB
{
// Joins two restrictions with "and" or "or": {"r1", "r2", "operation"}.
class LogicRestriction : public Restriction
{
public:
    enum Operation
    {
        OPERATION_OR = 0,
        OPERATION_AND = 1
    };
    inline static const UTILITIES::String TYPE_NAME = UTXT("LogicRestriction");

    // Takes the two restrictions' JSON now; both stay null when either is missing.
    LogicRestriction(const std::shared_ptr<Restriction>& first,
                     const std::shared_ptr<Restriction>& second, int operation);

    void toJson(Json::Value& value) const override;

    // "and" for 1, "or" for 0, empty for other codes.
    static std::string getOperationText(int operation);

private:
    Json::Value m_first;
    Json::Value m_second;
    int m_operation;
};
} // namespace APOLLO_LIB
