#pragma once

#include "DatabaseConnectionInfo.h"
#include "apollo/ServerConnectionInfo.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

namespace ORVANE
{
// Declares the standard connection parameter sets (a database, a catalogue server) as ordinary
// items of an element's settings, optionally under a key prefix or as the items shown for one
// value of a group item, and reads a declared set back into its connection record. Holds no
// state. Declaring and reading a set must use the same prefix.
class ConnectionParameterHelper
{
public:
    // Keys of the database set, before the prefix.
    static const UTILITIES::String DB_TYPE;              // "DBType"
    static const UTILITIES::String DB_CONNECTION_STRING; // "DBConnectionString"
    static const UTILITIES::String DB_USERNAME;          // "DBUsername"
    static const UTILITIES::String DB_PASSWORD;          // "DBPassword"

    // Keys of the catalogue-server set, before the prefix.
    static const UTILITIES::String HOSTNAME;           // "HOSTNAME"
    static const UTILITIES::String PORT;               // "PORT"
    static const UTILITIES::String USERNAME;           // "USERNAME"
    static const UTILITIES::String PASSWORD;           // "PASSWORD"
    static const UTILITIES::String CONNECTION_TIMEOUT; // "CONNECTIONTIMEOUT"
    static const UTILITIES::String WEB_ENDPOINT;       // "WEBENDPOINT"
    static const UTILITIES::String APOLLO_VERSION;     // "APOLLOVERSION"

    // The four database items numbered base + 1 to base + 4. Always true.
    bool declareDBParameters(UTILITIES::Settings& settings, int base, bool hidden, bool dependent,
                             const UTILITIES::String& prefix);
    bool declareDBParameters(UTILITIES::Settings& settings, int base);
    // The database set, shown when the group item holds groupValue.
    bool declareDBParameterGroup(UTILITIES::Settings& settings, int base,
                                 const UTILITIES::String& groupItem,
                                 const UTILITIES::String& groupValue,
                                 const UTILITIES::String& prefix);
    bool declareDBParameterGroup(UTILITIES::Settings& settings, int base,
                                 const UTILITIES::String& groupItem,
                                 const UTILITIES::String& groupValue);
    // The values as they stand, unvalidated; keys never declared read as empty texts.
    DatabaseConnectionInfo readDBParametersWithPrefix(UTILITIES::Settings& settings,
                                                      const UTILITIES::String& prefix);
    DatabaseConnectionInfo readDBParameters(UTILITIES::Settings& settings);

    // The seven catalogue-server items numbered base + 1 to base + 7; the time-out and the web
    // endpoint are always hidden. Always true.
    bool declareApolloParameters(UTILITIES::Settings& settings, int base, bool hidden,
                                 bool dependent, const UTILITIES::String& prefix);
    bool declareApolloParameters(UTILITIES::Settings& settings, int base, bool hidden,
                                 bool dependent);
    bool declareApolloParameters(UTILITIES::Settings& settings, int base);
    bool declareApolloParameterGroup(UTILITIES::Settings& settings, int base,
                                     const UTILITIES::String& groupItem,
                                     const UTILITIES::String& groupValue,
                                     const UTILITIES::String& prefix);
    bool declareApolloParameterGroup(UTILITIES::Settings& settings, int base,
                                     const UTILITIES::String& groupItem,
                                     const UTILITIES::String& groupValue);
    APOLLO_LIB::ServerConnectionInfo readApolloParameters(UTILITIES::Settings& settings,
                                                          const UTILITIES::String& prefix);
    APOLLO_LIB::ServerConnectionInfo readApolloParameters(UTILITIES::Settings& settings);
};
} // namespace ORVANE
