/*
 * Joins two conditions by rendering both to JSON in the constructor, so no pointer to them is kept
 * and toJson only assembles stored values.
 */
#include "LogicRestriction.h"

namespace APOLLO_LIB
{
LogicRestriction::LogicRestriction(const std::shared_ptr<Restriction>& first,
                                   const std::shared_ptr<Restriction>& second, int operation)
    : Restriction(TYPE_NAME), m_operation(operation)
{
    if (first && second)
    {
        first->toJson(m_first);
        second->toJson(m_second);
    }
}

void LogicRestriction::toJson(Json::Value& value) const
{
    // Must come first, because the base call replaces value and would drop members set earlier.
    Restriction::toJson(value);
    value["r1"] = m_first;
    value["r2"] = m_second;
    value["operation"] = getOperationText(m_operation);
}

std::string LogicRestriction::getOperationText(int operation)
{
    if (operation == OPERATION_AND)
        return "and";
    if (operation == OPERATION_OR)
        return "or";
    return "";
}
} // namespace APOLLO_LIB
