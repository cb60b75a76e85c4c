/*
 * Checks how the exporter turns texts about a scanned map sheet into numbers, corner coordinates,
 * settings and the parameters for rectifying the scan. Two tests call the static parsers directly
 * and need no exporter. The others share a fixture that creates one through the registry and gives
 * it a recording protocol, so that messages can be compared as well as results. For corner
 * conversion, a projection is set first, then a mapping file and a record are built from the
 * case's values, and only then are the corners converted. The tests are mostly tables of cases,
 * with an empty optional standing for input that must be refused.
 */
#include "exporters/ExporterMap2Cat.h"

#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/MappingFileText.h"
#include "support/RecordingProtocol.h"
#include "support/ScratchFolder.h"
#include "utilities/GeometryJson.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ORVANE;
using TESTING::mappingFileText;
using TESTING::RecordingProtocol;
using UTILITIES::Point2D;
using UTILITIES::String;
using UTILITIES::StringList;
using Self = ExporterMap2Cat;

namespace
{
String wide(const std::string& utf8) { return UTILITIES::narrowToWide(utf8); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

// The exporter as a run creates it: through the registry, with the imaging environment found.
class Map2Cat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The check has to come before the exporter is created: an instance built while the
        // imaging library counts as not loadable lacks five of its settings, and most tests here
        // use them. A fatal failure in SetUp keeps the test body from running, so the bodies can
        // use the exporter without testing for null.
        ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
        createExporterPrototypes(true);
        // The registry returns a base pointer that the fixture now owns. The cast gives null if
        // the key belongs to another exporter type, which the next assertion reports.
        exporter.reset(dynamic_cast<Self*>(createExporter(Self::TYPE_KEY)));
        ASSERT_NE(exporter, nullptr);
        exporter->setProtocol(&protocol);
    }

    // Maps each element the corners need, and those a run requires, to the column of its own
    // name. The record holds the values given; the columns of the others lie beyond its end, so
    // that they have no value.
    void useRecord(const std::map<std::string, std::string>& values)
    {
        // The map is walked in key order, and a name and its value are added together, so column i
        // belongs to record value i. With eight corners and EASTING given, the record holds values
        // 0 to 8, the four run elements follow as columns 9 to 12, and NORTHING becomes column 13,
        // past the end of the record.
        std::vector<std::string> columns;
        record.clear();
        for (const auto& [element, value] : values)
        {
            columns.push_back(element);
            record.push_back(wide(value));
        }
        for (const char* element :
             {"IMAGE_NAME", "RECORDING_START_DATE", "RECORDING_END_DATE", "IMAGE_QUALITY",
              "LL_LONGITUDE", "LL_LATITUDE", "LR_LONGITUDE", "LR_LATITUDE", "UL_LONGITUDE",
              "UL_LATITUDE", "UR_LONGITUDE", "UR_LATITUDE", "EASTING", "NORTHING"})
            if (values.count(element) == 0)
                columns.push_back(element);
        // Pairs, names and validators are filled in one loop because they must stay in step: the
        // validator at an index belongs to the column name at the same index.
        std::vector<std::pair<std::string, std::string>> pairs;
        StringList names;
        ValidatorList validators;
        for (const std::string& column : columns)
        {
            pairs.emplace_back(column, column);
            names.push_back(wide(column));
            validators.push_back(
                UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
        }
        // The mapping file must be set and the columns stored before checkMappedColumns, which
        // brings the two together. As each call may order the columns differently, the check is
        // repeated for every record.
        ASSERT_TRUE(exporter->getSettings().setValue(
            Exporter::MAPPING_FILE, folder.write("mapping.xml", mappingFileText(pairs)), true));
        storage.setColumns(names, std::move(validators));
        // If the check fails, the last protocol line is printed, as it is the likeliest to tell
        // the reason.
        ASSERT_TRUE(exporter->checkMappedColumns(storage))
            << (protocol.lines.empty() ? std::string() : protocol.lines.back().text);
    }

    TESTING::ScratchFolder folder;
    // Members are destroyed in reverse order, so the exporter, declared last, goes first, while
    // the protocol it was given still exists.
    RecordingProtocol protocol;
    DataStorage storage;
    Record record;
    std::unique_ptr<Self> exporter;
};

TEST(Map2CatNumbers, DegreesMinutesAndSecondsAreWholeNumbersBetweenTheirSigns)
{
    struct Case
    {
        const char* name;
        String text;
        // Empty when the text must be refused.
        std::optional<double> expected;
    };
    // 50°30'15 gives 50 + 30/60 + 15/3600, about 50.50417. Minutes and seconds end at 59, and 180
    // degrees is accepted only when both are zero, so 180°0'1 fails. The Windows-1252 literal is
    // split in two because a hex escape takes in every hex digit after it, and would swallow the
    // 30.
    const Case cases[] = {
        {"degrees minutes seconds", wide("50°30'15"), 50.0 + 30.0 / 60.0 + 15.0 / 3600.0},
        {"closing seconds sign", wide("50°30'15\""), 50.0 + 30.0 / 60.0 + 15.0 / 3600.0},
        {"degrees alone", wide("50"), 50.0},
        {"degrees and minutes", wide("50°30'"), 50.5},
        {"Windows-1252 degree sign",
         wide("50\xB0"
              "30'"),
         50.5},
        {"ends of the ranges", wide("179°59'59"), 179.0 + 59.0 / 60.0 + 59.0 / 3600.0},
        {"180 degrees", wide("180°0'0"), 180.0},
        {"60 minutes", wide("50°60'"), std::nullopt},
        {"60 seconds", wide("50°0'60"), std::nullopt},
        {"beyond 180 with minutes", wide("180°0'1"), std::nullopt},
        {"decimal point", wide("50.5"), std::nullopt},
        {"sign", wide("-50"), std::nullopt},
        {"blank after the degree sign", wide("50° 30'"), std::nullopt},
        {"decimal comma in the seconds", wide("50°30'15,5"), std::nullopt},
        {"empty", String(), std::nullopt},
        {"separators only", wide("°'"), std::nullopt},
        {"four numbers", wide("1°2'3\"4"), std::nullopt},
        {"degrees above 180", wide("181"), std::nullopt},
        {"minutes above 60", wide("50°61'"), std::nullopt},
        {"seconds above 60", wide("50°0'61"), std::nullopt},
        {"letters", wide("abc"), std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No accepted text can give -1, since signs are refused. Finding it unchanged afterwards
        // proves that a failed parse leaves the caller's variable alone.
        double value = -1.0;
        const bool parsed = Self::parseDegrees(c.text, value);
        ASSERT_EQ(parsed, c.expected.has_value());
        if (c.expected)
            EXPECT_DOUBLE_EQ(value, *c.expected);
        else
            EXPECT_EQ(value, -1.0);
    }
}

TEST(Map2CatNumbers, PlainNumbersAreDigitsOnly)
{
    struct Case
    {
        const char* name;
        String text;
        // Kept apart from the number because the two answers differ: an empty text contains no
        // character that is not a digit, yet it is no number, and more than twelve digits are
        // still digits but are not converted.
        bool digits;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"whole number", UTXT("0123"), true, 123.0},
        {"empty", String(), true, std::nullopt},
        {"decimal point", UTXT("10.5"), false, std::nullopt},
        {"plus sign", UTXT("+5"), false, std::nullopt},
        {"leading blank", UTXT(" 5"), false, std::nullopt},
        {"Arabic-Indic digits", wide("\u0661\u0662"), false, std::nullopt},
        {"superscript two", wide("\u00B2"), false, std::nullopt},
        {"twelve digits", UTXT("123456789012"), true, 123456789012.0},
        {"306 digits", String(306, UTXT('9')), true, std::nullopt},
        {"thirteen digits", UTXT("1234567890123"), true, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Self::isDigits(c.text), c.digits);
        double value = -1.0;
        ASSERT_EQ(Self::parseNumber(c.text, value), c.number.has_value());
        // Exact comparison is fine here, as whole numbers of up to twelve digits are far below
        // 2^53 and a double holds them without rounding.
        EXPECT_EQ(value, c.number ? *c.number : -1.0);
    }
}

TEST_F(Map2Cat, CornersAreConvertedCheckedAndPlacedOnTheSheet)
{
    using Values = std::map<std::string, std::string>;
    // Corners UL, UR, LR, LL as x and y.
    using Expected = std::optional<std::array<double, 8>>;
    struct Case
    {
        const char* name;
        const char* projection;
        Values values;
        Expected corners;
        // The complete protocol output in order. An empty list means that the conversion must not
        // report anything, even where it replaces an unreadable value.
        std::vector<std::string> lines;
    };
    // Arguments run clockwise from the upper left, x before y, which is also the order of the
    // expected corners.
    const auto sheet = [](const char* ulx, const char* uly, const char* urx, const char* ury,
                          const char* lrx, const char* lry, const char* llx, const char* lly)
    {
        return Values{{"UL_LONGITUDE", ulx}, {"UL_LATITUDE", uly},  {"UR_LONGITUDE", urx},
                      {"UR_LATITUDE", ury},  {"LR_LONGITUDE", lrx}, {"LR_LATITUDE", lry},
                      {"LL_LONGITUDE", llx}, {"LL_LATITUDE", lly}};
    };
    // Takes its first argument by value, so the shared set of Gauss-Krueger corners stays
    // unchanged from case to case.
    const auto with = [](Values values, const Values& more)
    {
        for (const auto& [key, value] : more)
            values[key] = value;
        return values;
    };
    // Removing the key leaves the element without a value, which is not the same as unreadable
    // text: the case that uses this expects the general message alone, without one naming the
    // pair.
    const auto without = [](Values values, const char* key)
    {
        values.erase(key);
        return values;
    };
    // Messages are compared character for character, so a change to the exporter's wording has to
    // be made here too.
    const char* const NOT_ALL = "Nicht alle extrahierten Koordinaten konnten konvertiert werden.";
    const char* const RATIO =
        "Das Verhältnis aus Karten Höhe und Breite überschreitet den Maximalwert von 3.";
    // In the square with easting 3 and northing 5, x 12 becomes 3 * 100 + 12 = 312 km, or 312000
    // m, and y 23 becomes 523000 m.
    const Values gk = sheet("12", "23", "14", "23", "14", "21", "12", "21");
    // Corners on the same sheet edge share a coordinate. If one of the pair is unreadable, the
    // other serves for both: LL x "10.5" is no plain number, so UL x 10 is used. Two readable
    // values that differ are an error, as are two unreadable ones. Height over width may be
    // exactly 3 but not 4. Geographic texts carry no sign, so the order tells the hemisphere: a
    // left longitude of 10°30' with a right one of 10° means west and gives -10.5 and -10, and a
    // top latitude smaller than the bottom one means south.
    const Case cases[] = {
        {"plain: a decimal LL x takes UL x",
         "Unknown",
         sheet("10", "20", "20", "20", "20", "10", "10.5", "10"),
         Expected({10, 20, 20, 20, 20, 10, 10, 10}),
         {}},
        {"plain: ratio 4 is refused",
         "Unknown",
         sheet("100", "100", "101", "100", "101", "96", "100", "96"),
         std::nullopt,
         {RATIO}},
        {"plain: ratio 3 passes",
         "Unknown",
         sheet("100", "100", "101", "100", "101", "97", "100", "97"),
         Expected({100, 100, 101, 100, 101, 97, 100, 97}),
         {}},
        {"plain: pairs that differ",
         "Unknown",
         sheet("10", "20", "20", "20", "20", "10", "11", "10"),
         std::nullopt,
         {"Fehler. Die Koordinaten (UL x und LL x) '10' und '11' müssen identisch sein!", NOT_ALL}},
        {"plain: a pair without any number",
         "Unknown",
         sheet("10", "20", "x", "20", "y", "10", "10", "10"),
         std::nullopt,
         {"Fehler. Die Koordinaten von UR x und LR x konnten nicht als Zahl umgewandelt werden.",
          NOT_ALL}},
        {"plain: no LR_LATITUDE",
         "Unknown",
         without(sheet("10", "20", "20", "20", "20", "10", "10", "10"), "LR_LATITUDE"),
         std::nullopt,
         {NOT_ALL}},
        {"Gauss-Krueger: kilometres in the square of easting and northing",
         "Gauss Kruger",
         with(gk, {{"EASTING", "3"}, {"NORTHING", "5"}}),
         Expected({312000, 523000, 314000, 523000, 314000, 521000, 312000, 521000}),
         {}},
        {"Gauss-Krueger: decimal easting",
         "Gauss Kruger",
         with(gk, {{"EASTING", "35.5"}, {"NORTHING", "5"}}),
         std::nullopt,
         {"Rechtswert für Gauss-Krüger Projection konne nicht konvertiert werden."}},
        {"Gauss-Krueger: no easting",
         "Gauss Kruger",
         with(gk, {{"NORTHING", "5"}}),
         std::nullopt,
         {"Rechtswert muss für Gauss-Krüger Projection angegeben werden."}},
        {"Gauss-Krueger: decimal northing",
         "Gauss Kruger",
         with(gk, {{"EASTING", "3"}, {"NORTHING", "5,5"}}),
         std::nullopt,
         {"Hochwert für Gauss-Krüger Projection konne nicht konvertiert werden."}},
        {"Gauss-Krueger: no northing",
         "Gauss Kruger",
         with(gk, {{"EASTING", "3"}}),
         std::nullopt,
         {"Hochwert muss für Gauss-Krüger Projection angegeben werden."}},
        {"geographic: a sheet west of Greenwich",
         "Geographic (Lat/Lon)",
         sheet("10°30'", "50°", "10°0'", "50°", "10°0'", "49°30'", "10°30'", "49°30'"),
         Expected({-10.5, 50, -10, 50, -10, 49.5, -10.5, 49.5}),
         {}},
        {"geographic: a sheet south of the equator",
         "Geographic (Lat/Lon)",
         sheet("10", "49°30'", "10°30'", "49°30'", "10°30'", "50", "10", "50"),
         Expected({10, -49.5, 10.5, -49.5, 10.5, -50, 10, -50}),
         {}},
        {"geographic: an unreadable UL longitude takes LL's",
         "Geographic (Lat/Lon)",
         sheet("abc", "50°30'", "10°30'", "50°30'", "10°30'", "50", "10", "50"),
         Expected({10, 50.5, 10.5, 50.5, 10.5, 50, 10, 50}),
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            exporter->getSettings().setValue(Self::PROJECTION_IN, wide(c.projection), true));
        useRecord(c.values);
        // Drops lines from the previous case and from the mapping check, so that only the
        // conversion's own messages are compared.
        protocol.lines.clear();
        Point2D ul, ur, ll, lr;
        // Mind the order: this call takes LL before LR, while the expected arrays hold LR before
        // LL.
        ASSERT_EQ(exporter->convertCorners(record, ul, ur, ll, lr), c.corners.has_value());
        EXPECT_EQ(protocol.texts(), c.lines);
        if (!c.corners)
            continue;
        const std::array<double, 8> got = {ul.x(), ul.y(), ur.x(), ur.y(),
                                           lr.x(), lr.y(), ll.x(), ll.y()};
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], (*c.corners)[i]) << "coordinate " << i;
    }
}

TEST_F(Map2Cat, SettingsOfferTheLibrarysChoicesAndShowProjectionParameters)
{
    UTILITIES::Settings& settings = exporter->getSettings();
    EXPECT_EQ(narrow(settings.getValue(Self::PROJECTION_IN)), "Unknown");
    EXPECT_EQ(narrow(settings.getValue(Self::SPHEROID_IN)), "WGS 84");
    EXPECT_EQ(narrow(settings.getValue(Self::DATUM_IN)), "WGS 84");
    EXPECT_EQ(narrow(settings.getValue(Self::MAP_UNITS_IN)), "other");
    EXPECT_EQ(narrow(settings.getValue(Self::INTERPOLATION_METHOD)), "Nearest Neighbor");
    // Each of these must be refused: a projection not on offer, a zone beyond 60 and a latitude
    // beyond 90 degrees.
    EXPECT_FALSE(settings.setValue(Self::PROJECTION_IN, UTXT("Mercator"), true));
    EXPECT_FALSE(settings.setValue(Self::UTM_ZONE_IN, UTXT("61"), true));
    EXPECT_FALSE(settings.setValue(Self::TM_LATITUDE_IN, UTXT("90.5"), true));

    ASSERT_TRUE(settings.setValue(Self::PROJECTION_IN, UTXT("UTM"), true));
    ASSERT_TRUE(settings.setValue(Self::UTM_ZONE_IN, UTXT("32"), true));
    // The parameters of the chosen projection are joined with #. Only the zone was set, so North
    // is the default.
    EXPECT_EQ(narrow(settings.getDependentValues(Self::PROJECTION_IN)), "32#North");
    ASSERT_TRUE(settings.setValue(Self::PROJECTION_IN, UTXT("Transverse Mercator"), true));
    ASSERT_TRUE(settings.setValue(Self::TM_LONGITUDE_IN, UTXT("9"), true));
    ASSERT_TRUE(settings.setValue(Self::TM_SCALE_IN, UTXT("0.9996"), true));
    // Five parameters, of which the first and last were set above and the three between keep their
    // default 0.0.
    EXPECT_EQ(narrow(settings.getDependentValues(Self::PROJECTION_IN)), "9#0.0#0.0#0.0#0.9996");
    ASSERT_TRUE(settings.setValue(Self::PROJECTION_IN, UTXT("Gauss Kruger"), true));
    // The 9 was entered for Transverse Mercator and is still there, so both projections read the
    // same longitude setting. The scale is left out, which makes four values instead of five. This
    // expectation depends on the steps above.
    EXPECT_EQ(narrow(settings.getDependentValues(Self::PROJECTION_IN)), "9#0.0#0.0#0.0");
    EXPECT_EQ(narrow(settings.getDependentValues(Self::CALIBRATE_IMAGES)), "Nearest Neighbor");

    const std::vector<std::string> elements = {
        "LL_LONGITUDE", "LL_LATITUDE",  "LR_LONGITUDE", "LR_LATITUDE", "UL_LONGITUDE",
        "UL_LATITUDE",  "UR_LONGITUDE", "UR_LATITUDE",  "EASTING",     "NORTHING"};
    const StringList& declared = exporter->getExportElements();
    // The ten elements follow 18 others, so element i of the list is declared at 18 + i. Declaring
    // another element ahead of them shifts this offset.
    ASSERT_EQ(declared.size(), 18u + elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        EXPECT_EQ(narrow(declared[18 + i]), elements[i]);
        // The first eight, the corner coordinates, are required. Only EASTING and NORTHING, at 8
        // and 9, are optional, as just the Gauss-Krueger cases need them.
        EXPECT_EQ(exporter->getElementValidators()[18 + i]->isOptional(), i >= 8) << elements[i];
    }
}

TEST_F(Map2Cat, WithoutTheImagingLibraryTheFiveChoicesAreMissing)
{
    // Must be false before the instance is created, because the choices are added or left out at
    // that point. The fixture's own exporter already exists and is not used here.
    IMGJOBS::BatchProgramFactory::CAN_LOAD_IMAGINE_DLLS = false;
    std::unique_ptr<Exporter> bare(Self::createInstance());
    // The flag is static and outlives this test, so the check runs again as soon as the instance
    // exists.
    ASSERT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLs());
    UTILITIES::Settings& settings = bare->getSettings();
    for (const String* key : {&Self::PROJECTION_IN, &Self::SPHEROID_IN, &Self::DATUM_IN,
                              &Self::MAP_UNITS_IN, &Self::INTERPOLATION_METHOD})
        EXPECT_EQ(settings.find(*key), settings.end()) << narrow(*key);
    // Settings that do not take their choices from the library are still present.
    EXPECT_NE(settings.find(Self::CALIBRATE_IMAGES), settings.end());
    EXPECT_NE(settings.find(Self::UTM_ZONE_IN), settings.end());
}

TEST_F(Map2Cat, ControlPointsCountRowsFromTheTopAndKeepEveryDigit)
{
    UTILITIES::Settings& settings = exporter->getSettings();
    ASSERT_TRUE(settings.setValue(Self::PROJECTION_IN, UTXT("UTM"), true));
    ASSERT_TRUE(settings.setValue(Self::UTM_ZONE_IN, UTXT("32"), true));
    ASSERT_TRUE(settings.setValue(Self::MAP_UNITS_IN, UTXT("meters"), true));
    // Cutting is what adds the bounding box to the parameters.
    ASSERT_TRUE(settings.setValue(Self::CUT_IMAGES, UTXT("true"), true));
    // Marks on a scan 1000 rows high, counted from its bottom edge.
    const Self::Corners marks = {{"UL", Point2D(12, 980)},
                                 {"UR", Point2D(190.5, 981)},
                                 {"LR", Point2D(191, 15)},
                                 {"LL", Point2D(11, 14)}};
    // The coordinates have up to ten significant digits. Formatting with a stream's default six
    // would turn 512345.678 into 512346 and shift the sheet.
    const Self::Corners map = {{"UL", Point2D(512345.678, 5412345.125)},
                               {"UR", Point2D(518345.678, 5412345.125)},
                               {"LR", Point2D(518345.678, 5406345.1)},
                               {"LL", Point2D(512345.678, 5406345.1)}};
    const Self::ParameterMap parameters = exporter->rectificationParameters(
        UTXT("/maps/scan.tif"), UTXT("/maps/scan_rectified.tif"), map, marks, 1000);
    // Each point holds image x, image row, map x and map y. Rows are counted from the top, so the
    // mark at 980 on a scan 1000 high becomes 1000 - 980 = 20, and the one at 15 becomes 985.
    // Points are numbered UL, UR, LR, LL. The bounding box is UL x, UL y, LR x, LR y.
    const Self::ParameterMap expected = {
        {"image", "/maps/scan.tif"},
        {"output", "/maps/scan_rectified.tif"},
        {"projectionName", "UTM"},
        {"projectionParameters", "32#North"},
        {"spheroidName", "WGS 84"},
        {"datumName", "WGS 84"},
        {"mapUnits", "meters"},
        {"boundingBox", "512345.678#5412345.125#518345.678#5406345.1"},
        {"nGCPs", "4"},
        {"polynomialOrder", "1"},
        {"point_1", "12#20#512345.678#5412345.125"},
        {"point_2", "190.5#19#518345.678#5412345.125"},
        {"point_3", "191#985#518345.678#5406345.1"},
        {"point_4", "11#986#512345.678#5406345.1"},
        {"interpolationMethod", "Nearest Neighbor"},
        {"inCoordinateType", "file"},
        {"calibrateOnly", "false"},
    };
    // Comparing whole maps also catches a parameter that was added unexpectedly, not just a wrong
    // or absent one.
    EXPECT_EQ(parameters, expected);

    // Without cutting, the key itself must be absent; an empty value would not do.
    ASSERT_TRUE(settings.setValue(Self::CUT_IMAGES, UTXT("false"), true));
    EXPECT_EQ(
        exporter->rectificationParameters(UTXT("a.tif"), UTXT("a_rectified.tif"), map, marks, 1000)
            .count("boundingBox"),
        0u);
}
} // namespace
