/*
 * Checks how a photo metadata row read through SQLAPI becomes the column values of the creator,
 * and how those become an ISO 19139 document beside the image. An export goes through init() with
 * a mapping file, fillFromMetadataRow(), setValue() for the image name, which the row does not
 * supply, and exportRecord(). The fixture creates a table with one complete row and one without a
 * recording time, and the tests compare the column values, the written XML, or the state after a
 * failure. Only the test of the empty columns runs without a database server.
 */
#include "workflows/VESKA_ISOXMLCreator.h"

#include "exporters/ExporterImageManager.h"
#include "exporters/ExporterPrototypes.h"
#include "support/MappingFileText.h"
#include "support/OwsLibReader.h"
#include "support/RecordingProtocol.h"
#include "support/SchemaValidator.h"
#include "support/ScratchFolder.h"
#include "support/TestDatabase.h"
#include "support/XPathText.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sqlapi/SQLAPI.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace ORVANE;
using TESTING::mappingFileText;
using TESTING::RecordingProtocol;
using TESTING::textAt;
using UTILITIES::String;
using Self = VESKA_ISOXMLCreator;

namespace
{
String wide(const std::string& utf8) { return UTILITIES::narrowToWide(utf8); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

// A column the creator does not know gives "<no column>" instead of an empty string. Otherwise a
// misspelt name would pass wherever an empty value is expected.
std::string valueOf(const ISOXMLCreator& creator, const std::string& column)
{
    String value;
    if (!creator.getValue(wide(column), value))
        return "<no column>";
    return narrow(value);
}

// pugixml has no notion of namespaces, so the prefixes gmd and gml must match the document
// literally.
const std::string PERIOD = "/gmd:MD_Metadata/gmd:identificationInfo/gmd:MD_DataIdentification/"
                           "gmd:extent/gmd:EX_Extent/gmd:temporalElement/gmd:EX_TemporalExtent/"
                           "gmd:extent/gml:TimePeriod";

// The aerial-photo mapping: the recording period is the moment of the photo.
const std::vector<std::pair<std::string, std::string>> PHOTO_MAPPING = {
    {"IMAGE_NAME", "IMAGE_NAME"},     {"RECORDING_START_DATE", "DATE"},
    {"RECORDING_START_TIME", "TIME"}, {"RECORDING_END_DATE", "DATE"},
    {"RECORDING_END_TIME", "TIME"},   {"IMAGE_QUALITY", "IMAGE_QUALITY"},
    {"KEYWORD", "FLIGHT_NUMBER"},     {"RESOURCE_INFO", "CAMERA_FOCAL_LENGTH"},
};

// The names are compared as a list, so their order counts as well as their spelling.
TEST(VESKA_ISOXMLCreator, HasTheTwentyThreeColumnsEmpty)
{
    const Self creator;
    const std::vector<std::string> expected = {"IMAGE_NAME",
                                               "DATE",
                                               "TIME",
                                               "IMAGE_QUALITY",
                                               "ULX_M",
                                               "ULY_M",
                                               "URX_M",
                                               "URY_M",
                                               "LRX_M",
                                               "LRY_M",
                                               "LLX_M",
                                               "LLY_M",
                                               "ORIGINAL_IMAGE_NAME",
                                               "IMAGE_SCALE",
                                               "CAMERA_FOCAL_LENGTH",
                                               "FILM_NUMBER",
                                               "LIB_NUMBER",
                                               "HOEHE",
                                               "TYP",
                                               "LAGE",
                                               "ARCHIVE_NUMBER",
                                               "FLIGHT_NUMBER",
                                               "IS_HIGHRES"};
    std::vector<std::string> names;
    for (const String& name : creator.getColumnNames())
        names.push_back(narrow(name));
    EXPECT_EQ(names, expected);
    // The list holds 23 empty strings, one for each column, and is not itself empty.
    EXPECT_EQ(creator.getValues(), UTILITIES::StringList(23));
}

// Rows of a photo metadata table that the test makes on the test database; the table is
// temporary and goes with the connection.
class PhotoMetadataRow : public ::testing::Test
{
protected:
    // A skip here also keeps the test body from running, so the tests can rely on an open
    // connection and a filled table.
    void SetUp() override
    {
        if (!TESTSUPPORT::TestDatabase::available())
            GTEST_SKIP() << TESTSUPPORT::TestDatabase::skipReason();
        createExporterPrototypes();
        ExporterImageManager::declareContactParameters(settings, 300);
        connection.Connect(SAString(TESTSUPPORT::TestDatabase::connectionString()),
                           SAString(TESTSUPPORT::TestDatabase::user()),
                           SAString(TESTSUPPORT::TestDatabase::password()), SA_PostgreSQL_Client);
        // A temporary table is visible to its own connection only, so tests running side by side
        // can use the same name. For the same reason every query has to go through the fixture's
        // connection.
        run("CREATE TEMPORARY TABLE metadata (id integer, datum_zeit timestamp, "
            "ulx_m double precision, uly_m double precision, urx_m double precision, "
            "ury_m double precision, lrx_m double precision, lry_m double precision, "
            "llx_m double precision, lly_m double precision, masstab integer, "
            "c1 double precision, c2 double precision, c3 double precision, "
            "c4 double precision, film_nr text, lib_nr text, hoehe integer, typ text, "
            "lage text, archiv_nr text, flug_nr text)");
        // Day, month and minute have a single digit on purpose: the columns then hold 5.3.2009 and
        // 14:7:30.000000, while the exported document must have 2009-03-05T14:07:30.
        run("INSERT INTO metadata VALUES (1, '2009-03-05 14:07:30', 4468000.5, 5334000, "
            "4470300.25, 5334000, 4470300.25, 5331700, 4468000.5, 5331700, 12500, 153.2, 0.01, "
            "-0.02, 6.03, 'F 17', 'L 3', 2100, 'RMK A', 'Süd', 'A-0815', 'Flug 42')");
        // The recording time is NULL and every other field differs from row 1, so a value left
        // over from row 1 can be recognised.
        run("INSERT INTO metadata VALUES (2, NULL, 1, 2, 3, 4, 5, 6, 7, 8, 5000, 1, 2, 3, 4, "
            "'F 18', 'L 4', 900, 'RC 30', 'Nord', 'A-0816', 'Flug 43')");
    }

    // SQLAPI reports a failed statement by an exception, so a wrong statement fails the test
    // without a check here.
    void run(const std::string& sql)
    {
        SACommand command(&connection, SAString(sql));
        command.Execute();
    }

    // Positions the command on the row with the id.
    void selectRow(SACommand& command, int id, const std::string& table = "metadata")
    {
        // The caller owns the command, because the fetched row is read from it after this function
        // returns. The table name is pasted into the text since a bind parameter can only stand
        // for a value; the id is bound.
        command.setConnection(&connection);
        command.setCommandText(SAString("SELECT * FROM " + table + " WHERE id = :id"));
        command.Param(SAString("id")).setAsLong() = id;
        command.Execute();
        ASSERT_TRUE(command.FetchNext());
    }

    // Writes the mapping anew into the scratch folder and returns its path in the form init()
    // takes.
    String mapping() { return folder.write("VESKA_mapping.xml", mappingFileText(PHOTO_MAPPING)); }

    // Outlives the commands, which are local to the test bodies and therefore destroyed before the
    // fixture's members.
    SAConnection connection;
    TESTING::ScratchFolder folder;
    UTILITIES::Settings settings;
    RecordingProtocol protocol;
    Self creator;
};

TEST_F(PhotoMetadataRow, FillsTheColumnsFromTheRow)
{
    SACommand command;
    selectRow(command, 1);
    ASSERT_TRUE(creator.fillFromMetadataRow(command)) << narrow(creator.getErrorMessage());

    // Covers 20 of the 23 columns; URY_M, LRX_M and LLY_M are not looked at. IMAGE_QUALITY is 50
    // although the table has no such field, and the focal length is put together from c1 to c4.
    // The image names and IS_HIGHRES stay empty.
    const std::map<std::string, std::string> expected = {
        {"IMAGE_NAME", ""},
        {"DATE", "5.3.2009"},
        {"TIME", "14:7:30.000000"},
        {"IMAGE_QUALITY", "50"},
        {"ULX_M", "4468000.5"},
        {"ULY_M", "5334000"},
        {"URX_M", "4470300.25"},
        {"LRY_M", "5331700"},
        {"LLX_M", "4468000.5"},
        {"ORIGINAL_IMAGE_NAME", ""},
        {"IMAGE_SCALE", "12500"},
        {"CAMERA_FOCAL_LENGTH", "153.2, 0.01, -0.02, 6.03 [inch]"},
        {"FILM_NUMBER", "F 17"},
        {"LIB_NUMBER", "L 3"},
        {"HOEHE", "2100"},
        {"TYP", "RMK A"},
        {"LAGE", "Süd"},
        {"ARCHIVE_NUMBER", "A-0815"},
        {"FLIGHT_NUMBER", "Flug 42"},
        {"IS_HIGHRES", ""},
    };
    for (const auto& [column, value] : expected)
        EXPECT_EQ(valueOf(creator, column), value) << column;
}

TEST_F(PhotoMetadataRow, ExportsTheRowToAValidDocument)
{
    // The mapping decides which column feeds which metadata field, so it is loaded before anything
    // is exported. The protocol collects the messages that are printed if the export fails.
    ASSERT_TRUE(creator.init(mapping(), settings, &protocol)) << narrow(creator.getErrorMessage());
    SACommand command;
    selectRow(command, 1);
    ASSERT_TRUE(creator.fillFromMetadataRow(command));
    // Only the name is needed, as no image is written. The document takes the full name plus .xml,
    // so photo_0815.tif gives photo_0815.tif.xml.
    ASSERT_TRUE(creator.setValue(Self::IMAGE_NAME, folder.path("photo_0815.tif")));
    ASSERT_TRUE(creator.exportRecord()) << ::testing::PrintToString(protocol.texts());

    const std::string document = folder.native("photo_0815.tif.xml");
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    // Without its schemas the validator could say nothing about the document, so a loading problem
    // is reported as such first.
    ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
    std::string errors;
    EXPECT_TRUE(validator.validateFile(document, errors)) << errors;

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(document.c_str()));
    const std::string begin = textAt(xml, PERIOD + "/gml:beginPosition");
    // rfind with position 0 only looks at the start of the text, so this is a prefix test: a
    // fraction of a second or a time zone may follow.
    EXPECT_EQ(begin.rfind("2009-03-05T14:07:30", 0), 0u) << begin;

    // Reads the same file a second way, to show that the period and the keyword can also be found
    // by a metadata reader and not just at the expected path.
    TESTSUPPORT::OwsLibReader reader;
    ASSERT_TRUE(reader.read(document)) << reader.getError();
    EXPECT_EQ(reader.get("temporal.begin").rfind("2009-03-05T14:07:30", 0), 0u)
        << reader.get("temporal.begin");
    // The mapping feeds KEYWORD from FLIGHT_NUMBER, so the flight of row 1 appears as the first
    // keyword.
    EXPECT_EQ(reader.get("keyword.0"), "Flug 42");
}

TEST_F(PhotoMetadataRow, AnUnknownRecordingTimeStaysEmptyAndTheRecordFails)
{
    ASSERT_TRUE(creator.init(mapping(), settings, &protocol));
    SACommand command;
    selectRow(command, 1);
    // Row 1 goes in first so that the creator holds a date and time; row 2 must then clear them
    // and not leave 5.3.2009 standing.
    ASSERT_TRUE(creator.fillFromMetadataRow(command));
    SACommand second;
    selectRow(second, 2);
    // A NULL recording time is no failure at this stage; only the export below refuses the record.
    ASSERT_TRUE(creator.fillFromMetadataRow(second)) << narrow(creator.getErrorMessage());
    EXPECT_EQ(valueOf(creator, "DATE"), "");
    EXPECT_EQ(valueOf(creator, "TIME"), "");
    // Shows that row 2 really was taken over and the empty date is not the result of a fill that
    // did nothing.
    EXPECT_EQ(valueOf(creator, "FLIGHT_NUMBER"), "Flug 43");

    ASSERT_TRUE(creator.setValue(Self::IMAGE_NAME, folder.path("photo_0816.tif")));
    EXPECT_FALSE(creator.exportRecord());
    // A refused record must leave no document behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(folder.native("photo_0816.tif.xml")));
}

TEST_F(PhotoMetadataRow, ARowLackingAFieldLeavesTheValuesAsTheyWere)
{
    SACommand command;
    selectRow(command, 1);
    ASSERT_TRUE(creator.fillFromMetadataRow(command));
    // A copy, so later changes in the creator can't alter what is compared at the end.
    const auto before = creator.getValues();

    // Copies the table without flug_nr, leaving all the other fields in place for the creator to
    // find.
    run("CREATE TEMPORARY TABLE metadata_old AS SELECT id, datum_zeit, ulx_m, uly_m, urx_m, "
        "ury_m, lrx_m, lry_m, llx_m, lly_m, masstab, c1, c2, c3, c4, film_nr, lib_nr, hoehe, "
        "typ, lage, archiv_nr FROM metadata");
    SACommand old;
    // Row 2 is used because its values differ from those of row 1: if some columns were filled
    // before the missing field was noticed, the comparison at the end would fail.
    selectRow(old, 2, "metadata_old");
    EXPECT_FALSE(creator.fillFromMetadataRow(old));
    // The message has to name the missing field, in upper case although the table was created with
    // lower-case names.
    EXPECT_NE(narrow(creator.getErrorMessage()).find("FLUG_NR"), std::string::npos)
        << narrow(creator.getErrorMessage());
    EXPECT_EQ(creator.getValues(), before);
}
} // namespace
