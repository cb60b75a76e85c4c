/*
 * Sends an SQL condition with its optional values, each paired by index with its data type code.
 */
#include "SQLRestriction.h"

#include "SimpleRestriction.h"

namespace APOLLO_LIB
{
SQLRestriction::SQLRestriction(const std::string& sql, const std::vector<Json::Value>& values,
                               const std::vector<int>& dataTypes)
    : Restriction(TYPE_NAME), m_sql(sql), m_values(values), m_dataTypes(dataTypes)
{
}

void SQLRestriction::toJson(Json::Value& value) const
{
    Restriction::toJson(value);
    value["sql"] = m_sql;
    // Unequal lengths drop the whole list: 2 values with 1 code give an object with just "type"
    // and "sql".
    if (!m_values.empty() && m_values.size() == m_dataTypes.size())
    {
        Json::Value values(Json::arrayValue);
        for (std::size_t i = 0; i < m_values.size(); ++i)
        {
            Json::Value entry(Json::objectValue);
            entry["data"] = m_values[i];
            entry["dataType"] = SimpleRestriction::getDataTypeText(m_dataTypes[i]);
            values.append(entry);
        }
        value["values"] = values;
    }
}
} // namespace APOLLO_LIB
