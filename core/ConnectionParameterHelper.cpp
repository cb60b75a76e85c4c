/*
 * Turns connection parameter sets into settings items and reads them back into connection records.
 * Each set has one full declare function and one full read function that do the work; the shorter
 * overloads fill in an empty prefix or default flags and forward to them. The group functions
 * declare the set first and then tie its keys to one value of a group item. No state is kept
 * between calls, so the prefix is the only link between a declaration and the later reading.
 */
#include "ConnectionParameterHelper.h"

#include "apollo/ServerVersion.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;
using UTILITIES::Validator;

// The prefix is put directly in front of these keys, without a separator: prefix "SRC_" gives
// "SRC_DBType". Declaring, grouping and reading all build their keys this way, so a changed
// constant takes effect in all three together. None of these keys equals one of the
// catalogue-server set, so both sets fit into one settings object under the same prefix.
const String ConnectionParameterHelper::DB_TYPE = UTXT("DBType");
const String ConnectionParameterHelper::DB_CONNECTION_STRING = UTXT("DBConnectionString");
const String ConnectionParameterHelper::DB_USERNAME = UTXT("DBUsername");
const String ConnectionParameterHelper::DB_PASSWORD = UTXT("DBPassword");

const String ConnectionParameterHelper::HOSTNAME = UTXT("HOSTNAME");
const String ConnectionParameterHelper::PORT = UTXT("PORT");
const String ConnectionParameterHelper::USERNAME = UTXT("USERNAME");
const String ConnectionParameterHelper::PASSWORD = UTXT("PASSWORD");
const String ConnectionParameterHelper::CONNECTION_TIMEOUT = UTXT("CONNECTIONTIMEOUT");
const String ConnectionParameterHelper::WEB_ENDPOINT = UTXT("WEBENDPOINT");
const String ConnectionParameterHelper::APOLLO_VERSION = UTXT("APOLLOVERSION");

// Base 10 numbers the items 11 to 14. The catalogue-server set also starts at base + 1, so an
// element with both sets needs bases at least 4 apart if the database set comes first, or 7 apart
// if it comes second, to keep the numbers distinct.
bool ConnectionParameterHelper::declareDBParameters(UTILITIES::Settings& settings, int base,
                                                    bool hidden, bool dependent,
                                                    const String& prefix)
{
    // Created only for its list of known types, so the choices offered here are the names that the
    // connection record itself lists. The default "ORACLE" has to stay one of them.
    const DatabaseConnectionInfo info;
    settings.addItem(prefix + DB_TYPE, base + 1, UTXT("Database Type"), UTXT("ORACLE"),
                     UTXT("Select type of database."), hidden, dependent, false,
                     UTILITIES::createValidator(Validator::STRING_TYPE, false, info.m_knownTypes));
    settings.addItem(prefix + DB_CONNECTION_STRING, base + 2, UTXT("DB Connection String"),
                     String(), UTXT("Provide String to connect to database."), hidden, dependent,
                     false, UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    settings.addItem(prefix + DB_USERNAME, base + 3, UTXT("DB User"), String(),
                     UTXT("Provide name of database user for log in."), hidden, dependent, false,
                     UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    // The password is the one item of this set that passes true in the argument before the
    // validator.
    settings.addItem(prefix + DB_PASSWORD, base + 4, UTXT("DB Password"), String(),
                     UTXT("Provide password of database user for log in."), hidden, dependent, true,
                     UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    return true;
}

// A visible, independent set under the bare keys. A second database set in the same settings needs
// the overload with a prefix, or both would share their keys.
bool ConnectionParameterHelper::declareDBParameters(UTILITIES::Settings& settings, int base)
{
    return declareDBParameters(settings, base, false, false, String());
}

// The prefix goes only in front of the set's own keys. groupItem is used exactly as given, so a
// group item that carries a prefix itself must be passed with its full key.
bool ConnectionParameterHelper::declareDBParameterGroup(UTILITIES::Settings& settings, int base,
                                                        const String& groupItem,
                                                        const String& groupValue,
                                                        const String& prefix)
{
    // Not hidden but dependent: whether the items are shown is left to the group item.
    const bool declared = declareDBParameters(settings, base, false, true, prefix);
    const StringList shown{prefix + DB_TYPE, prefix + DB_CONNECTION_STRING, prefix + DB_USERNAME,
                           prefix + DB_PASSWORD};
    // Lists the keys with their prefix, exactly as they were declared above. An item added to the
    // set must be added to this list as well, or it is not tied to groupValue.
    settings.setDependencies(groupItem, {{groupValue, shown}});
    return declared;
}

bool ConnectionParameterHelper::declareDBParameterGroup(UTILITIES::Settings& settings, int base,
                                                        const String& groupItem,
                                                        const String& groupValue)
{
    return declareDBParameterGroup(settings, base, groupItem, groupValue, String());
}

// Copies the four texts and checks none of them, so m_dbType may hold a name that
// dbClientFromTypeName does not know. The list of known types comes from the record's constructor,
// not from the settings.
DatabaseConnectionInfo
ConnectionParameterHelper::readDBParametersWithPrefix(UTILITIES::Settings& settings,
                                                      const String& prefix)
{
    DatabaseConnectionInfo info;
    info.m_connectionString = settings.getValue(prefix + DB_CONNECTION_STRING);
    info.m_userName = settings.getValue(prefix + DB_USERNAME);
    info.m_password = settings.getValue(prefix + DB_PASSWORD);
    info.m_dbType = settings.getValue(prefix + DB_TYPE);
    return info;
}

DatabaseConnectionInfo ConnectionParameterHelper::readDBParameters(UTILITIES::Settings& settings)
{
    return readDBParametersWithPrefix(settings, String());
}

// The hidden flag reaches five of the seven items; the time-out and the web endpoint pass true
// whatever the caller asks for. The dependent flag reaches all seven.
bool ConnectionParameterHelper::declareApolloParameters(UTILITIES::Settings& settings, int base,
                                                        bool hidden, bool dependent,
                                                        const String& prefix)
{
    settings.addItem(prefix + HOSTNAME, base + 1, UTXT("Apollo Server"), String(),
                     UTXT("Name of apollo server."), hidden, dependent, false,
                     UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    // The port is declared and stored as text, "80" by default, and becomes a number only in
    // readApolloParameters.
    settings.addItem(
        prefix + PORT, base + 2, UTXT("Apollo Server Port"), UTXT("80"),
        UTXT("Provide port of apollo server."), hidden, dependent, false,
        UTILITIES::createValidator(Validator::INTEGER_TYPE, false, {UTXT("0"), UTXT("20000")}));
    settings.addItem(prefix + USERNAME, base + 3, UTXT("Apollo User"), String(),
                     UTXT("Apollo user name for login."), hidden, dependent, false,
                     UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    settings.addItem(prefix + PASSWORD, base + 4, UTXT("Apollo Password"), String(),
                     UTXT("Apollo Password for login"), hidden, dependent, true,
                     UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    // The time-out and the endpoint belong to the installation, not to the user's choices.
    settings.addItem(prefix + CONNECTION_TIMEOUT, base + 5, UTXT("Server Timeout"), UTXT("3600"),
                     UTXT("Time to wait for apollo server response (in seconds)."), true, dependent,
                     false, UTILITIES::createValidator(Validator::INTEGER_TYPE, true, {}));
    settings.addItem(prefix + WEB_ENDPOINT, base + 6, UTXT("Web endpoint"),
                     UTXT("erdas-apollo/kestova/catalogService"),
                     UTXT("URL of kestova connector service "), true, dependent, false,
                     UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    // The default and both choices are produced by getServerVersionText, because
    // readApolloParameters turns the stored text back into a version with getServerVersion. A
    // literal text here could drift away from what that function recognises. A further version has
    // to be added to this list before it is offered.
    settings.addItem(
        prefix + APOLLO_VERSION, base + 7, UTXT("Apollo version"),
        APOLLO_LIB::getServerVersionText(APOLLO_LIB::Apollo2011),
        UTXT("Version of the ERDAS Apollo Server."), hidden, dependent, false,
        UTILITIES::createValidator(Validator::STRING_TYPE, false,
                                   {APOLLO_LIB::getServerVersionText(APOLLO_LIB::Apollo2010),
                                    APOLLO_LIB::getServerVersionText(APOLLO_LIB::Apollo2011)}));
    return true;
}

bool ConnectionParameterHelper::declareApolloParameters(UTILITIES::Settings& settings, int base,
                                                        bool hidden, bool dependent)
{
    return declareApolloParameters(settings, base, hidden, dependent, String());
}

bool ConnectionParameterHelper::declareApolloParameters(UTILITIES::Settings& settings, int base)
{
    return declareApolloParameters(settings, base, false, false, String());
}

bool ConnectionParameterHelper::declareApolloParameterGroup(UTILITIES::Settings& settings, int base,
                                                            const String& groupItem,
                                                            const String& groupValue,
                                                            const String& prefix)
{
    const bool declared = declareApolloParameters(settings, base, false, true, prefix);
    // Five keys for seven declared items: the time-out and the web endpoint are left out because
    // they stay hidden whichever value the group item holds.
    const StringList shown{prefix + HOSTNAME, prefix + PORT, prefix + USERNAME, prefix + PASSWORD,
                           prefix + APOLLO_VERSION};
    settings.setDependencies(groupItem, {{groupValue, shown}});
    return declared;
}

bool ConnectionParameterHelper::declareApolloParameterGroup(UTILITIES::Settings& settings, int base,
                                                            const String& groupItem,
                                                            const String& groupValue)
{
    return declareApolloParameterGroup(settings, base, groupItem, groupValue, String());
}

// Reads the two hidden items as well, so the whole set must have been declared under this prefix,
// not just the visible part. Port and time-out are converted from text to numbers, the time-out in
// seconds (3600 is one hour), and the version text to its enumeration value.
APOLLO_LIB::ServerConnectionInfo
ConnectionParameterHelper::readApolloParameters(UTILITIES::Settings& settings, const String& prefix)
{
    APOLLO_LIB::ServerConnectionInfo info;
    info.m_user = settings.getValue(prefix + USERNAME);
    info.m_password = settings.getValue(prefix + PASSWORD);
    info.m_port = static_cast<std::uint32_t>(UTILITIES::toInt(settings.getValue(prefix + PORT)));
    info.m_host = settings.getValue(prefix + HOSTNAME);
    info.m_webEndpoint = settings.getValue(prefix + WEB_ENDPOINT);
    info.m_timeout = UTILITIES::toInt(settings.getValue(prefix + CONNECTION_TIMEOUT));
    info.m_serverVersion = APOLLO_LIB::getServerVersion(settings.getValue(prefix + APOLLO_VERSION));
    return info;
}

APOLLO_LIB::ServerConnectionInfo
ConnectionParameterHelper::readApolloParameters(UTILITIES::Settings& settings)
{
    return readApolloParameters(settings, String());
}
} // namespace ORVANE
