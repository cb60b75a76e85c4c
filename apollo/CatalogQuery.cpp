/*
 * Gathers a query's class, answer profile and restrictions until the service reads them out. A
 * restriction is turned into JSON at the moment it is added, so later changes to the object do not
 * reach the query. The create functions only build restrictions; these take effect once passed to
 * addRestriction.
 */
#include "CatalogQuery.h"

#include "utilities/JsonHelpers.h"
#include "utilities/StringHelpers.h"

namespace APOLLO_LIB
{
CatalogQuery::CatalogQuery(const UTILITIES::String& classType) : m_classType(classType) {}

void CatalogQuery::setProfile(int profile, const UTILITIES::StringList& profileData)
{
    m_profile = profile;
    if (profile == PROFILE_CUSTOM)
        m_profileData = profileData;
    else
        m_profileData.clear();
}

void CatalogQuery::addRestriction(const std::shared_ptr<Restriction>& restriction)
{
    if (!restriction)
        return;
    Json::Value entry(Json::objectValue);
    // The subscript creates the member, and the restriction fills it in place.
    restriction->toJson(entry["restriction"]);
    m_restrictions.append(entry);
}

std::shared_ptr<SimpleRestriction>
CatalogQuery::createNameRestriction(const UTILITIES::String& name, int operation)
{
    return std::make_shared<SimpleRestriction>("name", UTILITIES::stringToJson(name),
                                               SimpleRestriction::DATATYPE_STRING, operation);
}

std::shared_ptr<LogicRestriction>
CatalogQuery::createLogicRestriction(const std::shared_ptr<Restriction>& first,
                                     const std::shared_ptr<Restriction>& second, int operation)
{
    return std::make_shared<LogicRestriction>(first, second, operation);
}

std::shared_ptr<SQLRestriction> CatalogQuery::createParentRestriction(const UTILITIES::String& name)
{
    std::string literal = UTILITIES::wideToNarrow(name);
    std::string::size_type position = 0;
    // Doubles each quote and steps over both: in "a'b" the quote at 1 gives "a''b" and the search
    // goes on at 3. Advancing by one would find the inserted quote's partner again and never end.
    while ((position = literal.find('\'', position)) != std::string::npos)
    {
        literal.insert(position, 1, '\'');
        position += 2;
    }
    return std::make_shared<SQLRestriction>(
        "parent_id = (SELECT catalog_item_id FROM catalog_item WHERE name = '" + literal + "')");
}

void CatalogQuery::writeOptions(Json::Value& options) const
{
    options["profile"] = getProfileText(m_profile);
    // With an empty list the custom profile is sent without "profileData".
    if (m_profile == PROFILE_CUSTOM && !m_profileData.empty())
    {
        Json::Value data(Json::arrayValue);
        for (const UTILITIES::String& member : m_profileData)
            data.append(UTILITIES::stringToJson(member));
        options["profileData"] = data;
    }
}

std::string CatalogQuery::getProfileText(int profile)
{
    static const char* const TEXTS[] = {"default", "min", "full", "custom"};
    // The texts stand in the order of the Profile codes, which serve as index; the range check
    // keeps codes such as -1 or 4 from reading outside the array.
    return profile >= 0 && profile < 4 ? TEXTS[profile] : "";
}
} // namespace APOLLO_LIB
