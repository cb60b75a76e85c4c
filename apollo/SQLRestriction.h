#pragma once

#include "Restriction.h"

#include <string>
#include <vector>

namespace APOLLO_LIB
{
// A condition in SQL on the catalogue server's tables: {"sql"} and, when given, the values the
// condition refers to with their data types.
class SQLRestriction : public Restriction
{
public:
    inline static const UTILITIES::String TYPE_NAME = UTXT("SQLRestriction");

    // dataTypes holds SimpleRestriction::DataType codes, one per value.
    explicit SQLRestriction(const std::string& sql, const std::vector<Json::Value>& values = {},
                            const std::vector<int>& dataTypes = {});

    void toJson(Json::Value& value) const override;

    const std::string& getSQL() const { return m_sql; }

private:
    std::string m_sql;
    std::vector<Json::Value> m_values;
    std::vector<int> m_dataTypes;
};
} // namespace APOLLO_LIB
