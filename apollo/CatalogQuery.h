#pragma once

#include "LogicRestriction.h"
#include "SQLRestriction.h"
#include "SimpleRestriction.h"
#include "utilities/String.h"

#include <json/value.h>

#include <memory>

namespace APOLLO_LIB
{
// A query for catalogue items of one class, narrowed by restrictions that must all hold, with the
// answer profile that selects the members the server returns.
class CatalogQuery
{
public:
    enum Profile
    {
        PROFILE_DEFAULT = 0,
        PROFILE_MIN = 1,
        PROFILE_FULL = 2,
        // Only the members named in the profile data.
        PROFILE_CUSTOM = 3
    };

    explicit CatalogQuery(const UTILITIES::String& classType);
    virtual ~CatalogQuery() = default;

    // The data list is kept for the custom profile only.
    void setProfile(int profile, const UTILITIES::StringList& profileData = {});
    // An empty restriction is ignored.
    void addRestriction(const std::shared_ptr<Restriction>& restriction);

    // The items whose name compares with the text by the operation (SimpleRestriction codes).
    static std::shared_ptr<SimpleRestriction> createNameRestriction(const UTILITIES::String& name,
                                                                    int operation);
    static std::shared_ptr<LogicRestriction>
    createLogicRestriction(const std::shared_ptr<Restriction>& first,
                           const std::shared_ptr<Restriction>& second, int operation);
    // The children of the item with that name. The name goes into the condition as an SQL
    // string literal with its quotes doubled, so that no name can change the condition.
    static std::shared_ptr<SQLRestriction> createParentRestriction(const UTILITIES::String& name);

    // Writes "profile" and, for the custom profile with data, "profileData".
    void writeOptions(Json::Value& options) const;

    const UTILITIES::String& getClassType() const { return m_classType; }
    int getProfile() const { return m_profile; }
    const UTILITIES::StringList& getProfileData() const { return m_profileData; }
    // The array of {"restriction": ...} entries, in the order added.
    const Json::Value& getRestrictions() const { return m_restrictions; }

    // "default", "min", "full", "custom"; empty for other codes.
    static std::string getProfileText(int profile);

private:
    Json::Value m_restrictions{Json::arrayValue};
    UTILITIES::String m_classType;
    int m_profile = PROFILE_DEFAULT;
    UTILITIES::StringList m_profileData;
};
} // namespace APOLLO_LIB
