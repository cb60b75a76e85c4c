/*
 * Checks how projections and map information are built from text and turned back into text. A
 * Projection is filled from a parameter map, from an EPSG code or by single setters, and then read
 * through its getters. Mapping supplies the way back from a projection and a map unit to an EPSG
 * code, and it also converts between file and map coordinates. Failing calls return false or -1,
 * and the expected error texts are compared literally, so a changed wording breaks these tests.
 */
#include "imgjobs/Projection.h"

#include "imgjobs/Mapping.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using IMGJOBS::Mapping;
using IMGJOBS::Projection;

TEST(Projection, CreateFromParametersReportsEachFault)
{
    struct Case
    {
        const char* name;
        Projection::ParameterMap parameters;
        bool ok;
        std::string error;
    };
    // The incomplete entries also fix the order of the checks. The faulty UTM entries have no
    // spheroid, yet the complaint is about their parameters, and "Clarke 1866" is refused before
    // the missing datum is noticed. An entry that should report a later fault must therefore be
    // valid in everything checked before it.
    const std::vector<Case> cases = {
        {"UTM zone out of range",
         {{"projectionName", "UTM"}, {"projectionParameters", "61#North"}},
         false,
         "UTM zone must be between 1 and 60."},
        {"UTM hemisphere in lower case",
         {{"projectionName", "UTM"}, {"projectionParameters", "32#north"}},
         false,
         "For UTM hemisphere only 'North' or 'South' are allowed."},
        {"UTM with one field",
         {{"projectionName", "UTM"}, {"projectionParameters", "32"}},
         false,
         "For UTM, parameters have to be in the form UTMZone#UTMHemisphere."},
        {"Transverse Mercator with four fields",
         {{"projectionName", "Transverse Mercator"}, {"projectionParameters", "9#0#500#0"}},
         false,
         "For Transverse Mercator, parameters have to be in the form "
         "LongitudeOfOrigin#LatitudeOfOrigin#FalseEasting#FalseNorthing#Scale."},
        {"name outside the list",
         {{"projectionName", "Lambert"}},
         false,
         "Unknown or unsupported projection name: Lambert"},
        {"GRS 1980 is no datum",
         {{"projectionName", "Geographic (Lat/Lon)"},
          {"spheroidName", "GRS 1980"},
          {"datumName", "GRS 1980"}},
         false,
         "Unknown or unsupported spheroid or datum name: GRS 1980, GRS 1980"},
        {"projected without parameters",
         {{"projectionName", "Gauss Kruger"}, {"spheroidName", "Bessel"}},
         false,
         "Selected Projection needs additional parameters."},
        {"spheroid outside the list",
         {{"projectionName", "Geographic (Lat/Lon)"}, {"spheroidName", "Clarke 1866"}},
         false,
         "Spheroid not supported."},
        {"datum missing",
         {{"projectionName", "Geographic (Lat/Lon)"}, {"spheroidName", "WGS 84"}},
         false,
         "Parameter 'datumName' not found."},
        {"datum of another spheroid",
         {{"projectionName", "Geographic (Lat/Lon)"},
          {"spheroidName", "WGS 84"},
          {"datumName", "DE_DHDN (whole country, 2001) to ETRS89"}},
         false,
         "Error when creating spheroid."},
        {"Unknown needs nothing else", {{"projectionName", "Unknown"}}, true, ""},
        {"UTM complete",
         {{"projectionName", "UTM"},
          {"projectionParameters", "32#North"},
          {"spheroidName", "WGS 84"},
          {"datumName", "WGS 84"}},
         true,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps the message of one failure out of the next, since a
        // failed conversion of an EPSG code carries the earlier text along.
        Projection projection;
        EXPECT_EQ(projection.createFromParameters(c.parameters), c.ok);
        EXPECT_EQ(projection.getErrorMessage(), c.error);
    }
}

TEST(Projection, EpsgCodeThatDoesNotConvertKeepsThePreviousText)
{
    Projection projection;
    EXPECT_FALSE(projection.createFromParameters({{"projectionName", "Lambert"}}));
    // The same object is used again on purpose: the new message comes first, then a line break,
    // then the text left by the "Lambert" failure.
    EXPECT_FALSE(projection.createFromParameters({{"epsgCode", "abc"}}));
    EXPECT_EQ(projection.getErrorMessage(), "EPSG-Code 'abc' konnte nicht convertiert werden.'\n"
                                            "Unknown or unsupported projection name: Lambert");
    // The code counts as set, with value 0, although "abc" was refused. A caller has to look at
    // the return value and not at m_isSet to learn whether the code was usable.
    EXPECT_TRUE(projection.getEPSGCode().m_isSet);
    EXPECT_EQ(projection.getEPSGCode().m_value, 0);
}

TEST(Projection, GaussKrugerParametersAreRadiansInsideAndDegreesOutside)
{
    Projection projection;
    ASSERT_TRUE(projection.create(std::string("Gauss Kruger")));
    ASSERT_TRUE(projection.setProjectionParameters(std::string("9#0#500#0")));
    // The longitude of origin is stored at index 4 in radians: 9 * pi / 180 = 0.15707963267948966.
    // The getter converts it back to degrees and prints six decimals.
    EXPECT_DOUBLE_EQ(projection.getParameterRecord()->parameters[4], 0.15707963267948966);
    EXPECT_EQ(projection.getProjectionParameters(), "9.000000#0.000000#500.000000#0.000000");
    ASSERT_TRUE(projection.create(std::string("Transverse Mercator")));
    // Transverse Mercator takes a fifth field, the scale, which Gauss Kruger does not have.
    // Creating the projection anew on the same object switches the number of fields that are
    // accepted and printed.
    ASSERT_TRUE(projection.setProjectionParameters(std::string("12#0#500000#0#0.9996")));
    EXPECT_EQ(projection.getProjectionParameters(),
              "12.000000#0.000000#500000.000000#0.000000#0.999600");
    // A copy holds the record only.
    Projection copy(projection);
    EXPECT_EQ(copy.getProjectionParameters(), projection.getProjectionParameters());
    EXPECT_FALSE(copy.getEPSGCode().m_isSet);
}

TEST(Projection, EpsgCodeAloneGivesTheWholeProjectionAndBack)
{
    struct Case
    {
        int code;
        std::string name;
        std::string parameters;
        std::string spheroid;
        std::string datum;
        // The unit is not read from the projection; it is the second argument for the way back to
        // the code.
        std::string unit;
    };
    // The first two entries share zone and hemisphere and differ only in spheroid and datum, so
    // the way back must compare those as well. The WGS 84 codes for UTM are 32600 plus the zone in
    // the north and 32700 plus the zone in the south, so 32733 is zone 33 South. For 31467 the
    // meridian of 9 degrees belongs to zone 3, whose false easting is 3 * 1000000 + 500000 =
    // 3500000.
    const std::vector<Case> cases = {
        {25832, "UTM", "32#North", "GRS 1980", "ETRS 1989", "meters"},
        {32632, "UTM", "32#North", "WGS 84", "WGS 84", "meters"},
        {32733, "UTM", "33#South", "WGS 84", "WGS 84", "meters"},
        {31467, "Gauss Kruger", "9.000000#0.000000#3500000.000000#0.000000", "Bessel",
         "DE_DHDN (whole country, 2001) to ETRS89", "meters"},
        {4326, "Geographic (Lat/Lon)", "", "WGS 84", "WGS 84", "degrees"},
        {4258, "Geographic (Lat/Lon)", "", "GRS 1980", "ETRS 1989", "degrees"},
        {3035, "Lambert Azimuthal Equal Area", "", "GRS 1980", "ETRS 1989", "meters"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        Projection projection;
        ASSERT_TRUE(projection.createFromParameters({{"epsgCode", std::to_string(c.code)}}))
            << projection.getErrorMessage();
        EXPECT_EQ(projection.getProjectionName(), c.name);
        EXPECT_EQ(projection.getProjectionParameters(), c.parameters);
        EXPECT_EQ(projection.getSpheroidName(), c.spheroid);
        EXPECT_EQ(projection.getDatumName(), c.datum);
        EXPECT_EQ(Mapping::getEPSGCodeFromProjection(projection, c.unit), c.code);
    }
    Projection utm;
    ASSERT_TRUE(utm.createFromParameters({{"epsgCode", "32632"}}));
    // The unit takes part in the match: the same projection that gives 32632 with meters has no
    // code with degrees. A projection without content gives -1 too.
    EXPECT_EQ(Mapping::getEPSGCodeFromProjection(utm, "degrees"), -1);
    EXPECT_EQ(Mapping::getEPSGCodeFromProjection(Projection(), "meters"), -1);
    // Built from parameters, the layer's own rule finds the code.
    Projection built;
    // Meridian 12 is zone 12 / 3 = 4, which fits the false easting of 4500000, and the code is
    // 31464 + 4 = 31468.
    ASSERT_TRUE(
        built.createFromParameters({{"projectionName", "Gauss Kruger"},
                                    {"projectionParameters", "12#0#4500000#0"},
                                    {"spheroidName", "Bessel"},
                                    {"datumName", "DE_DHDN (whole country, 2001) to ETRS89"}}));
    EXPECT_EQ(Mapping::getEPSGCodeFromProjection(built, "meters"), 31468);
}

TEST(Projection, ListsAndUsageLines)
{
    EXPECT_EQ(Projection::getSupportedProjectionNames().front(), "Unknown");
    // This count and the first projection name tie the test to the lists, so a datum added to the
    // library needs a new number here.
    EXPECT_EQ(Projection::getSupportedDatumNames().size(), 7u);
    EXPECT_TRUE(Projection::isSpheroidSupported("GRS 1980"));
    EXPECT_FALSE(Projection::isDatumSupported("GRS 1980"));
    // Names are compared with regard to case: "UTM" is supported, "utm" is not.
    EXPECT_FALSE(Projection::isProjectionNameSupported("utm"));
    std::ostringstream usage;
    Projection::buildUsageString(usage);
    const std::string text = usage.str();
    // Searching backwards from position 0 can only match at the start, so this tests how the text
    // begins.
    EXPECT_EQ(text.rfind(std::string(23, ' ') + "-epsgCode=<epsg code> (can be used instead of "
                                                "direct\n",
                         0),
              0u);
    EXPECT_NE(text.find("\n" + std::string(47, ' ') + "'Gauss Kruger'\n"), std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(43, ' ') + "'DE_RD/83 to ETRS89'\n"), std::string::npos);
    // The last line is 40 blanks plus 36 characters including the line end, 76 in all. A change of
    // its wording needs a new length here.
    EXPECT_EQ(text.substr(text.size() - 76),
              std::string(40, ' ') + "(ignored when epsgCode is provided)\n");
}

TEST(Mapping, FromValues)
{
    Mapping mapping;
    // The corners are the centres of the first and last pixel, not the outer edges: from 1000 to
    // 1990 in steps of 10 there are 99 steps, hence 100 columns. The pixel size goes in as -10 and
    // is reported as 10 on both axes.
    ASSERT_TRUE(mapping.create(UTILITIES::Point2D(1000, 2000), UTILITIES::Point2D(1990, 1010), -10,
                               "meters", "UTM"));
    EXPECT_EQ(mapping.getPixelSize()[0], 10.0);
    EXPECT_EQ(mapping.getPixelSize()[1], 10.0);
    EXPECT_EQ(mapping.getUpperLeftX(), "1000.000000");
    EXPECT_EQ(mapping.getLowerRightY(), "1010.000000");
    EXPECT_EQ(mapping.getUpperRightX(), "1990.000000");
    EXPECT_EQ(mapping.getLowerLeftY(), "1010.000000");
    UTILITIES::Point2D point(99, 99);
    // File position 99, 99 gives 1000 + 99 * 10 = 1990 and 2000 - 99 * 10 = 1010, as map y falls
    // while file y grows. Source and target are the same object, so the transform must not
    // overwrite a coordinate that it still needs.
    ASSERT_TRUE(mapping.transformFile2Map(point, point));
    EXPECT_DOUBLE_EQ(point[0], 1990.0);
    EXPECT_DOUBLE_EQ(point[1], 1010.0);
    ASSERT_TRUE(mapping.transformMap2File(point, point));
    // The way back goes through an inverse transform, so a small rounding error is allowed here.
    EXPECT_NEAR(point[0], 99.0, 1e-9);
    EXPECT_NEAR(point[1], 99.0, 1e-9);

    // "UTM" is a known name, so "feet" alone causes the failure, but the message lists both
    // values.
    EXPECT_FALSE(mapping.create(UTILITIES::Point2D(1000, 2000), UTILITIES::Point2D(1990, 1010), 10,
                                "feet", "UTM"));
    EXPECT_EQ(mapping.getErrorMessage(),
              "Unknown or unsupported projection or map unit name: UTM, feet");
    EXPECT_FALSE(mapping.setMapUnit("Meters"));
}

TEST(Mapping, EmptyMappingHasNoTransforms)
{
    Mapping mapping;
    // Without a record the getters answer with neutral values, "other", an empty text or 0, and do
    // not fail.
    EXPECT_EQ(mapping.getMapUnit(), "other");
    EXPECT_EQ(mapping.getUpperLeftX(), "");
    EXPECT_EQ(mapping.getPixelSize()[0], 0.0);
    UTILITIES::Point2D point(3, 4);
    UTILITIES::Point2D out;
    EXPECT_FALSE(mapping.transformFile2Map(point, out));
    EXPECT_EQ(mapping.getErrorMessage(), "No XForm provided.");
    // An empty transform copies.
    EXPECT_TRUE(mapping.transform(point, out, IMAGINE::XForm()));
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], 4.0);
    // A bare record from the setters has no transforms and keeps the getters safe.
    EXPECT_TRUE(mapping.setProjectionName("UTM"));
    EXPECT_EQ(mapping.getPixelSizeX(), "");
    EXPECT_EQ(mapping.getMapUnit(), "other");
}
