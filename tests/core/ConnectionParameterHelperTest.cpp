/*
 * Exercises how ConnectionParameterHelper declares connection items in a Settings object and reads
 * them back as records. Declaring comes first: it fixes names, order numbers, defaults and flags,
 * and setValue then accepts or refuses values for those items. A name prefix lets several sets
 * live in one Settings object, and the read calls find a set by the same prefix. The group
 * variants also tie a set to one value of a controlling item. Each test builds its own Settings,
 * so no state passes between tests.
 */
#include "core/ConnectionParameterHelper.h"

#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ORVANE::ConnectionParameterHelper;
using ORVANE::DatabaseConnectionInfo;
using UTILITIES::Settings;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// Names of the items in display order, from the first order number at or above from.
StringList namesInOrder(const Settings& settings, int from, int to)
{
    StringList names;
    // Walking the order index yields the names sorted by number, whatever order they were declared
    // in. Both bounds are inclusive: 201 to 204 gives four names when all four numbers are taken.
    for (auto it = settings.beginOrder(); it != settings.endOrder(); ++it)
        if (it->first >= from && it->first <= to)
            names.push_back(it->second);
    return names;
}

const Settings::Item& item(const Settings& settings, const String& name)
{
    const auto found = settings.find(name);
    if (found == settings.end())
    {
        // A missing name is recorded as a failure without ending the test, so the caller still
        // needs an item to look at.
        ADD_FAILURE() << "no item " << UTILITIES::wideToNarrow(name);
        // It is static because the function returns a reference, which must stay valid after the
        // return.
        static const Settings::Item none;
        return none;
    }
    return found->second;
}
} // namespace

TEST(ConnectionParameterHelper, DeclaresDatabaseSetNumberedFromBase)
{
    Settings settings;
    ConnectionParameterHelper helper;
    EXPECT_TRUE(helper.declareDBParameters(settings, 200));

    std::vector<std::pair<int, String>> numbered;
    // The filter covers 201 to 299 and not just the four expected numbers, so a fifth item
    // declared by mistake in that range would break the comparison.
    for (auto it = settings.beginOrder(); it != settings.endOrder(); ++it)
        if (it->first > 200 && it->first < 300)
            numbered.emplace_back(it->first, it->second);
    EXPECT_EQ(numbered, (std::vector<std::pair<int, String>>{{201, L"DBType"},
                                                             {202, L"DBConnectionString"},
                                                             {203, L"DBUsername"},
                                                             {204, L"DBPassword"}}));
    EXPECT_EQ(settings.getValue(L"DBType"), L"ORACLE");
    EXPECT_EQ(item(settings, L"DBType").m_label, L"Database Type");
    for (const String& name : namesInOrder(settings, 201, 204))
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(name));
        EXPECT_FALSE(item(settings, name).m_hidden);
        EXPECT_FALSE(item(settings, name).m_dependent);
        // Comparing two booleans checks both directions: the password must be encrypted and the
        // other three must not be.
        EXPECT_EQ(settings.isEncrypted(name), name == L"DBPassword");
    }
}

TEST(ConnectionParameterHelper, DatabaseTypeAcceptsOnlyKnownKindsInExactCase)
{
    Settings settings;
    ConnectionParameterHelper().declareDBParameters(settings, 200);
    struct Case
    {
        const char* name;
        String value;
        bool accepted;
    };
    // The match is exact, including case: Oracle fails although ORACLE passes. An empty type is
    // refused too, so the item cannot be cleared this way.
    const Case cases[] = {
        {"oracle in capitals", L"ORACLE", true},
        {"postgres", L"PostgreSQL", true},
        {"odbc", L"ODBC", true},
        {"oracle in mixed case", L"Oracle", false},
        {"postgres in lower case", L"postgresql", false},
        {"empty", L"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases share one Settings object, since the result is expected to depend on the new
        // value alone and not on the one stored before.
        EXPECT_EQ(settings.setValue(L"DBType", c.value, true), c.accepted);
    }
    // The other three items take any text, the empty one included.
    EXPECT_TRUE(settings.setValue(L"DBConnectionString", L"", true));
    // Semicolon and equals sign are separators in many connection strings, yet a password may
    // contain them.
    EXPECT_TRUE(settings.setValue(L"DBPassword", L"x;y=z", true));
}

TEST(ConnectionParameterHelper, PrefixedSetReadsBackOnlyItsOwnKeys)
{
    Settings settings;
    ConnectionParameterHelper helper;
    helper.declareDBParameters(settings, 200);
    // The second set gets its own base number, so it takes 301 to 304 and does not collide with
    // 201 to 204. The first flag hides the items, as the check of m_hidden below shows.
    helper.declareDBParameters(settings, 300, true, false, L"Target_");
    EXPECT_EQ(namesInOrder(settings, 301, 304),
              (StringList{L"Target_DBType", L"Target_DBConnectionString", L"Target_DBUsername",
                          L"Target_DBPassword"}));
    EXPECT_TRUE(item(settings, L"Target_DBType").m_hidden);
    EXPECT_TRUE(settings.isEncrypted(L"Target_DBPassword"));

    // Both sets receive different connection strings, so a read that mixed up the prefixes would
    // show in the record.
    settings.setValue(L"DBConnectionString", L"unprefixed", true);
    settings.setValue(L"Target_DBConnectionString", L"host=db", true);
    settings.setValue(L"Target_DBUsername", L"karl", true);
    settings.setValue(L"Target_DBPassword", L"geheim", true);
    settings.setValue(L"Target_DBType", L"PostgreSQL", true);

    const DatabaseConnectionInfo info = helper.readDBParametersWithPrefix(settings, L"Target_");
    EXPECT_EQ(info.m_connectionString, L"host=db");
    EXPECT_EQ(info.m_userName, L"karl");
    EXPECT_EQ(info.m_password, L"geheim");
    EXPECT_EQ(info.m_dbType, L"PostgreSQL");
    EXPECT_EQ(info.m_knownTypes, (StringList{L"ORACLE", L"PostgreSQL", L"ODBC"}));

    const DatabaseConnectionInfo unprefixed = helper.readDBParameters(settings);
    EXPECT_EQ(unprefixed.m_connectionString, L"unprefixed");
    // The unprefixed type was never set, so its declared default comes back, untouched by the
    // PostgreSQL stored under the prefix.
    EXPECT_EQ(unprefixed.m_dbType, L"ORACLE");
}

TEST(ConnectionParameterHelper, UndeclaredPrefixReadsAsEmptyRecord)
{
    Settings settings;
    ConnectionParameterHelper helper;
    helper.declareDBParameters(settings, 200);
    // Only the unprefixed set exists here. Reading under another prefix must not fall back to it,
    // so even the type is empty and not the default ORACLE.
    const DatabaseConnectionInfo info = helper.readDBParametersWithPrefix(settings, L"Other_");
    EXPECT_EQ(info.m_connectionString, L"");
    EXPECT_EQ(info.m_userName, L"");
    EXPECT_EQ(info.m_password, L"");
    EXPECT_EQ(info.m_dbType, L"");

    // No server items were declared at all. The numbers then read as 0, not as the declared
    // defaults 80 and 3600, while the version still falls back to Apollo2011.
    const APOLLO_LIB::ServerConnectionInfo server = helper.readApolloParameters(settings);
    EXPECT_EQ(server.m_host, L"");
    EXPECT_EQ(server.m_port, 0u);
    EXPECT_EQ(server.m_timeout, 0);
    EXPECT_EQ(server.m_webEndpoint, L"");
    EXPECT_EQ(server.m_serverVersion, APOLLO_LIB::Apollo2011);
}

TEST(ConnectionParameterHelper, DatabaseGroupShowsItsFourItemsForTheGroupValue)
{
    Settings settings;
    // This is the controlling item; its value decides which group counts. It starts at none, which
    // matches neither group declared below.
    settings.addItem(L"connection", 10, L"Connection", L"none", String(), false, false, false,
                     nullptr);
    ConnectionParameterHelper helper;
    EXPECT_TRUE(helper.declareDBParameterGroup(settings, 200, L"connection", L"catalogue", L"C_"));
    // A second group hangs on the same controlling item under another value. The prefixes keep the
    // item names apart, and the base numbers 200 and 300 keep the order numbers apart.
    EXPECT_TRUE(helper.declareDBParameterGroup(settings, 300, L"connection", L"archive", L"A_"));

    const Settings::DependencyMap dependencies = settings.getDependencies(L"connection");
    // The count is asserted first because at() throws for a missing key, which would hide the real
    // cause.
    ASSERT_EQ(dependencies.count(L"catalogue"), 1u);
    EXPECT_EQ(dependencies.at(L"catalogue"),
              (StringList{L"C_DBType", L"C_DBConnectionString", L"C_DBUsername", L"C_DBPassword"}));
    ASSERT_EQ(dependencies.count(L"archive"), 1u);
    EXPECT_EQ(dependencies.at(L"archive").front(), L"A_DBType");
    for (const String& name : namesInOrder(settings, 201, 204))
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(name));
        // Items of a group are marked as dependent but not hidden, unlike those of a set declared
        // with the hidden flag.
        EXPECT_TRUE(item(settings, name).m_dependent);
        EXPECT_FALSE(item(settings, name).m_hidden);
    }

    settings.setValue(L"C_DBConnectionString", L"host=a", true);
    settings.setValue(L"connection", L"catalogue", true);
    // The values of the active group are joined with # in declaration order: type ORACLE,
    // connection string host=a, then an empty user name and an empty password. Four values need
    // three separators, hence the two at the end.
    EXPECT_EQ(settings.getDependentValues(L"connection"), L"ORACLE#host=a##");
    settings.setValue(L"connection", L"none", true);
    // No group belongs to none, so there is nothing to join, although the C_ values are still
    // stored.
    EXPECT_EQ(settings.getDependentValues(L"connection"), L"");
}

TEST(ConnectionParameterHelper, DeclaresCatalogueServerSetWithFixedHiddenItems)
{
    Settings settings;
    ConnectionParameterHelper helper;
    // The flags are hidden and dependent, in that order: false and true give items that are
    // dependent, and hidden only where the declaration itself demands it.
    EXPECT_TRUE(helper.declareApolloParameters(settings, 400, false, true));
    EXPECT_EQ(namesInOrder(settings, 401, 407),
              (StringList{L"HOSTNAME", L"PORT", L"USERNAME", L"PASSWORD", L"CONNECTIONTIMEOUT",
                          L"WEBENDPOINT", L"APOLLOVERSION"}));
    EXPECT_EQ(settings.getValue(L"PORT"), L"80");
    EXPECT_EQ(settings.getValue(L"CONNECTIONTIMEOUT"), L"3600");
    EXPECT_EQ(settings.getValue(L"WEBENDPOINT"), L"erdas-apollo/kestova/catalogService");
    // The blank at the end belongs to the expected description, so trimming the text would break
    // the test.
    EXPECT_EQ(item(settings, L"WEBENDPOINT").m_description, L"URL of kestova connector service ");
    EXPECT_EQ(settings.getValue(L"APOLLOVERSION"), L"Apollo2011");
    for (const String& name : namesInOrder(settings, 401, 407))
    {
        SCOPED_TRACE(UTILITIES::wideToNarrow(name));
        // Time-out and endpoint are hidden although the call passed false for hiding; the other
        // five follow the flag.
        EXPECT_EQ(item(settings, name).m_hidden,
                  name == L"CONNECTIONTIMEOUT" || name == L"WEBENDPOINT");
        EXPECT_TRUE(item(settings, name).m_dependent);
        EXPECT_EQ(settings.isEncrypted(name), name == L"PASSWORD");
    }
}

TEST(ConnectionParameterHelper, CatalogueServerValuesAreValidated)
{
    Settings settings;
    ConnectionParameterHelper().declareApolloParameters(settings, 400);
    struct Case
    {
        const char* name;
        String key;
        String value;
        bool accepted;
    };
    // The port range includes both ends, 0 and 20000, so 20001 is the first value refused. Empty
    // text shows the difference between the two numeric items: the time-out may be left empty, the
    // port may not.
    const Case cases[] = {
        {"lowest port", L"PORT", L"0", true},
        {"highest port", L"PORT", L"20000", true},
        {"port above range", L"PORT", L"20001", false},
        {"negative port", L"PORT", L"-1", false},
        {"empty port", L"PORT", L"", false},
        {"version 2010", L"APOLLOVERSION", L"Apollo2010", true},
        {"version 2011", L"APOLLOVERSION", L"Apollo2011", true},
        {"version in lower case", L"APOLLOVERSION", L"apollo2011", false},
        {"empty time-out", L"CONNECTIONTIMEOUT", L"", true},
        {"time-out no number", L"CONNECTIONTIMEOUT", L"soon", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings.setValue(c.key, c.value, true), c.accepted);
    }
}

TEST(ConnectionParameterHelper, CatalogueServerGroupListsFiveVisibleItems)
{
    Settings settings;
    settings.addItem(L"server", 10, L"Server", L"none", String(), false, false, false, nullptr);
    // The group belongs to the value main of the item server, and its names carry the prefix M_.
    ConnectionParameterHelper().declareApolloParameterGroup(settings, 400, L"server", L"main",
                                                            L"M_");
    const Settings::DependencyMap dependencies = settings.getDependencies(L"server");
    ASSERT_EQ(dependencies.count(L"main"), 1u);
    // Seven items are declared but five are listed. The hidden time-out and endpoint are left out
    // of the dependency list, though they still exist in the settings, as the check below shows.
    EXPECT_EQ(dependencies.at(L"main"), (StringList{L"M_HOSTNAME", L"M_PORT", L"M_USERNAME",
                                                    L"M_PASSWORD", L"M_APOLLOVERSION"}));
    EXPECT_TRUE(item(settings, L"M_CONNECTIONTIMEOUT").m_hidden);
    EXPECT_FALSE(item(settings, L"M_HOSTNAME").m_hidden);
}

TEST(ConnectionParameterHelper, ReadsCatalogueServerRecord)
{
    struct Case
    {
        const char* name;
        String version;
        APOLLO_LIB::ServerVersion expected;
    };
    // An exact Apollo2010 selects that version. Other text, such as the lower-case spelling or an
    // empty value, reads as Apollo2011 instead of failing.
    const Case cases[] = {
        {"2010", L"Apollo2010", APOLLO_LIB::Apollo2010},
        {"2010 in lower case", L"apollo2010", APOLLO_LIB::Apollo2011},
        {"empty", L"", APOLLO_LIB::Apollo2011},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh settings, so a version stored by one case cannot reach the
        // next.
        Settings settings;
        ConnectionParameterHelper helper;
        helper.declareApolloParameters(settings, 400, false, false, L"P_");
        settings.setValue(L"P_HOSTNAME", L"https://apollo.example", true);
        settings.setValue(L"P_PORT", L"8443", true);
        settings.setValue(L"P_USERNAME", L"anna", true);
        settings.setValue(L"P_PASSWORD", L"secret", true);
        settings.setValue(L"P_CONNECTIONTIMEOUT", L"90", true);
        // The last argument is false here, unlike in the lines above. With true a version name in
        // lower case is refused, as the validation test shows.
        settings.setValue(L"P_APOLLOVERSION", c.version, false);

        const APOLLO_LIB::ServerConnectionInfo info = helper.readApolloParameters(settings, L"P_");
        EXPECT_EQ(info.m_host, L"https://apollo.example");
        // Port and time-out are stored as text and come back as numbers: "8443" becomes 8443 and
        // "90" becomes 90.
        EXPECT_EQ(info.m_port, 8443u);
        EXPECT_EQ(info.m_user, L"anna");
        EXPECT_EQ(info.m_password, L"secret");
        EXPECT_EQ(info.m_timeout, 90);
        // The endpoint was not set above, so this is the default from the declaration, found under
        // the prefixed name.
        EXPECT_EQ(info.m_webEndpoint, L"erdas-apollo/kestova/catalogService");
        EXPECT_EQ(info.m_serverVersion, c.expected);
    }
}
