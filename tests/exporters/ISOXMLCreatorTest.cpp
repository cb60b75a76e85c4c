/*
 * Drives ISOXMLCreator from a row of named column values to an ISO 19139 metadata file beside the
 * image. A small subclass supplies the columns, a mapping file ties exporter fields to those
 * columns, and init joins both with the contact settings and a protocol. After that each export
 * writes the current row, whose values stay until they are set again. The tests cover the row
 * itself, the failures before and during init, a refused record, and the content of the written
 * XML.
 */
#include "exporters/ISOXMLCreator.h"

#include "exporters/ExporterImageManager.h"
#include "exporters/ExporterPrototypes.h"
#include "support/MappingFileText.h"
#include "support/RecordingProtocol.h"
#include "support/SchemaValidator.h"
#include "support/ScratchFolder.h"
#include "support/XPathText.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace ORVANE;
using TESTING::mappingFileText;
using TESTING::RecordingProtocol;
using TESTING::textAt;
using UTILITIES::String;

namespace
{
String wide(const std::string& utf8) { return UTILITIES::narrowToWide(utf8); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

const std::string PARTY = "/gmd:MD_Metadata/gmd:contact/gmd:CI_ResponsibleParty";
const std::string CITATION =
    "/gmd:MD_Metadata/gmd:identificationInfo/gmd:MD_DataIdentification/gmd:citation/"
    "gmd:CI_Citation";
const std::string PERIOD = "/gmd:MD_Metadata/gmd:identificationInfo/gmd:MD_DataIdentification/"
                           "gmd:extent/gmd:EX_Extent/gmd:temporalElement/gmd:EX_TemporalExtent/"
                           "gmd:extent/gml:TimePeriod";

// A creator with the columns of a small photo record; the last column name is repeated, so
// that the name refers to the later column.
class PhotoCreator : public ISOXMLCreator
{
public:
    // Called here and not left to the base constructor: while a base class is being constructed, a
    // virtual call does not reach the override of defineColumns below.
    PhotoCreator() { initColumns(); }

protected:
    void defineColumns() override
    {
        for (const char* name : {"Bild", "Tag", "Uhrzeit", "Guete", "Notiz", "Notiz"})
            addColumn(wide(name));
        // A preset can be set only after its column has been added, since setValue fails for an
        // unknown name.
        setValue(UTXT("Guete"), UTXT("75"));
    }
};

// Each pair names the exporter's field first and the column second. Tag and Uhrzeit each feed a
// start and an end field, so a photo's period begins and ends at the same moment.
const std::vector<std::pair<std::string, std::string>> PHOTO_MAPPING = {
    {"IMAGE_NAME", "Bild"},
    {"RECORDING_START_DATE", "Tag"},
    {"RECORDING_START_TIME", "Uhrzeit"},
    {"RECORDING_END_DATE", "Tag"},
    {"RECORDING_END_TIME", "Uhrzeit"},
    {"IMAGE_QUALITY", "Guete"},
    {"KEYWORD", "Notiz"},
};

class ISOXMLCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        createExporterPrototypes();
        // Declares the contact parameters before the values are set below. Person and city are the
        // two that the export test looks for in the XML.
        ExporterImageManager::declareContactParameters(contact, 300);
        ASSERT_TRUE(
            contact.setValue(ExporterImageManager::CONTACT_PERSON, UTXT("Anna Berg"), true));
        ASSERT_TRUE(contact.setValue(ExporterImageManager::CONTACT_CITY, UTXT("München"), true));
    }

    // Writes the pairs as a mapping file into the scratch folder and returns the path that init
    // expects.
    String mapping(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        return folder.write("mapping.xml", mappingFileText(pairs));
    }

    // Fills the row of one photo; the image lies in the scratch folder.
    void fillPhoto(const std::string& image)
    {
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(creator.setValue(UTXT("Bild"), folder.path(image)));
        // Day, month and minute come without leading zeros on purpose: 5.3.2009 and 14:7:30.000000
        // have to appear in the XML as 2009-03-05T14:07:30.
        ASSERT_TRUE(creator.setValue(UTXT("Tag"), UTXT("5.3.2009")));
        ASSERT_TRUE(creator.setValue(UTXT("Uhrzeit"), UTXT("14:7:30.000000")));
        ASSERT_TRUE(creator.setValue(UTXT("Notiz"), UTXT("Befliegung Süd")));
    }

    TESTING::ScratchFolder folder;
    UTILITIES::Settings contact;
    // Declared before the creator, which gets a pointer to it in init, so that it is destroyed
    // after the creator.
    RecordingProtocol protocol;
    PhotoCreator creator;
};

TEST_F(ISOXMLCreatorTest, DefinesColumnsWithEmptyValuesAndPresets)
{
    const std::vector<String> expected = {UTXT("Bild"),  UTXT("Tag"),   UTXT("Uhrzeit"),
                                          UTXT("Guete"), UTXT("Notiz"), UTXT("Notiz")};
    EXPECT_EQ(creator.getColumnNames(), expected);
    // Values stand in column order, so the preset 75 of Guete is at index 3 and the other columns
    // start empty.
    const std::vector<String> values = {String(),   String(), String(),
                                        UTXT("75"), String(), String()};
    EXPECT_EQ(creator.getValues(), values);
}

TEST_F(ISOXMLCreatorTest, SetValueReachesTheLastColumnOfARepeatedName)
{
    ASSERT_TRUE(creator.setValue(UTXT("Notiz"), UTXT("zweite")));
    // Notiz is defined at index 4 and again at index 5. The name leads to the later one, and the
    // earlier column stays empty.
    EXPECT_EQ(creator.getValues()[4], String());
    EXPECT_EQ(creator.getValues()[5], UTXT("zweite"));
}

TEST_F(ISOXMLCreatorTest, SetValueOfAnUnknownColumnFailsAndLeavesTheRow)
{
    fillPhoto("a.tif");
    // A copy of the row, so that the comparison below does not look at the same object twice.
    const auto before = creator.getValues();
    // IMAGE_NAME is a field of the exporter and not a column of this row; setValue knows the
    // column names alone.
    EXPECT_FALSE(creator.setValue(UTXT("IMAGE_NAME"), UTXT("x.tif")));
    EXPECT_EQ(narrow(creator.getErrorMessage()), "Element 'IMAGE_NAME' wurde nicht gefunden.");
    EXPECT_EQ(creator.getValues(), before);
}

TEST_F(ISOXMLCreatorTest, ExportBeforeInitFailsAndWritesNothing)
{
    fillPhoto("a.tif");
    EXPECT_FALSE(creator.exportRecord());
    EXPECT_EQ(narrow(creator.getErrorMessage()), "XML Exporter konnte nicht initialisiert werden.");
    EXPECT_FALSE(std::filesystem::exists(folder.native("a.tif.xml")));
}

TEST_F(ISOXMLCreatorTest, MappingToAMissingColumnFailsInitAndEveryExport)
{
    auto pairs = PHOTO_MAPPING;
    // Entry 0 maps IMAGE_NAME, which now points to a column that the creator does not define.
    pairs[0].second = "Dateiname";
    EXPECT_FALSE(creator.init(mapping(pairs), contact, &protocol));
    EXPECT_EQ(narrow(creator.getErrorMessage()),
              "Initialisierung des XML Exporter fehlgeschlagen.");
    // The creator's own message stays general; the column and field at fault are named in the
    // protocol only.
    const auto lines = protocol.texts();
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [](const std::string& line)
        {
            return line.find("Column Dateiname(IMAGE_NAME) could not be found in imported data.") !=
                   std::string::npos;
        }))
        << ::testing::PrintToString(lines);

    fillPhoto("a.tif");
    // After a failed init the export repeats the init message, unlike an export without any init,
    // which reports that the exporter could not be initialised.
    EXPECT_FALSE(creator.exportRecord());
    EXPECT_EQ(narrow(creator.getErrorMessage()),
              "Initialisierung des XML Exporter fehlgeschlagen.");
    EXPECT_FALSE(std::filesystem::exists(folder.native("a.tif.xml")));
}

TEST_F(ISOXMLCreatorTest, MissingMappingFileFailsInitWithTheExportersMessage)
{
    const String missing = folder.path("nowhere/mapping.xml");
    EXPECT_FALSE(creator.init(missing, contact, &protocol));
    EXPECT_EQ(narrow(creator.getErrorMessage()),
              "Initialisierung des XML Exporter fehlgeschlagen.");
    const auto lines = protocol.texts();
    // The protocol line carries the full path, so the expected text is built from the path that
    // was passed to init.
    const std::string expected = "File " + narrow(missing) + " cannot be read!";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line)
                            { return line.find(expected) != std::string::npos; }))
        << ::testing::PrintToString(lines);
}

TEST_F(ISOXMLCreatorTest, ExportsTheRowThroughTheMappingWithTheGivenContact)
{
    ASSERT_TRUE(creator.init(mapping(PHOTO_MAPPING), contact, &protocol))
        << narrow(creator.getErrorMessage());
    fillPhoto("a.tif");
    ASSERT_TRUE(creator.exportRecord()) << ::testing::PrintToString(protocol.texts());

    const std::string path = folder.native("a.tif.xml");
    std::string errors;
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
    // The whole file is checked against the schema first; the XPath checks below then look at
    // single values.
    EXPECT_TRUE(validator.validateFile(path, errors)) << errors;

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path.c_str()));
    // The title uses the bare file name, although the Bild column holds the full path.
    EXPECT_EQ(textAt(document, CITATION + "/gmd:title/gco:CharacterString"),
              "Coverage File: a.tif");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // leaves open what follows the seconds.
    EXPECT_EQ(textAt(document, PERIOD + "/gml:beginPosition").rfind("2009-03-05T14:07:30", 0), 0u);
    EXPECT_EQ(textAt(document, PARTY + "/gmd:individualName/gco:CharacterString"), "Anna Berg");
    EXPECT_EQ(textAt(document, PARTY + "/gmd:contactInfo/gmd:CI_Contact/gmd:address/gmd:CI_Address/"
                                       "gmd:city/gco:CharacterString"),
              "München");
    // fillPhoto does not set Guete, so this 75 is the preset from defineColumns and shows that
    // presets reach the XML.
    EXPECT_EQ(textAt(document, "/gmd:MD_Metadata/gmd:contentInfo/gmd:MD_ImageDescription/"
                               "gmd:imageQualityCode/gmd:MD_Identifier/gmd:code/"
                               "gco:CharacterString"),
              "75");
}

TEST_F(ISOXMLCreatorTest, ValuesPersistAcrossRecords)
{
    ASSERT_TRUE(creator.init(mapping(PHOTO_MAPPING), contact, &protocol));
    fillPhoto("a.tif");
    ASSERT_TRUE(creator.exportRecord());
    // Only the image changes: date, time and quality of the first photo are written again.
    ASSERT_TRUE(creator.setValue(UTXT("Bild"), folder.path("b.tif")));
    ASSERT_TRUE(creator.exportRecord()) << ::testing::PrintToString(protocol.texts());

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(folder.native("b.tif.xml").c_str()));
    // The second file carries the start time of the first photo, because fillPhoto was not called
    // again.
    EXPECT_EQ(textAt(document, PERIOD + "/gml:beginPosition").rfind("2009-03-05T14:07:30", 0), 0u);
}

TEST_F(ISOXMLCreatorTest, ARecordTheExporterRefusesFailsTheExport)
{
    ASSERT_TRUE(creator.init(mapping(PHOTO_MAPPING), contact, &protocol));
    fillPhoto("a.tif");
    // The mapping and init are fine here, and only the value is bad: 75 is accepted in the other
    // tests, 101 is refused when the record is validated, before a file is written.
    ASSERT_TRUE(creator.setValue(UTXT("Guete"), UTXT("101")));
    EXPECT_FALSE(creator.exportRecord());
    EXPECT_FALSE(std::filesystem::exists(folder.native("a.tif.xml")));
    EXPECT_FALSE(protocol.textsStartingWith("Error while validating data to export! ").empty())
        << ::testing::PrintToString(protocol.texts());
}

TEST_F(ISOXMLCreatorTest, ASecondInitReplacesAFailedOne)
{
    // This mapping names a column that does not exist, so the first init fails. The second one on
    // the same creator must leave nothing of that failure behind.
    EXPECT_FALSE(creator.init(mapping({{"IMAGE_NAME", "Dateiname"}}), contact, &protocol));
    ASSERT_TRUE(creator.init(mapping(PHOTO_MAPPING), contact, &protocol))
        << narrow(creator.getErrorMessage());
    fillPhoto("a.tif");
    EXPECT_TRUE(creator.exportRecord()) << ::testing::PrintToString(protocol.texts());
    EXPECT_TRUE(std::filesystem::exists(folder.native("a.tif.xml")));
}
} // namespace
