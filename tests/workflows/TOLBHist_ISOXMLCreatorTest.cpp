/*
 * Checks the column set of TOLBHist_ISOXMLCreator and the ISO XML record it writes for a historic
 * map. The first tests use a bare creator and look at its names, presets and the handling of
 * unknown columns. The export tests go through the full sequence: register exporter prototypes,
 * declare contact settings, write a mapping file, call init, set the values, then call
 * exportRecord. The finished document is validated against the schema and read back in two ways,
 * so a change in mapping, presets or date conversion shows up in its content.
 */
#include "workflows/TOLBHist_ISOXMLCreator.h"

#include "exporters/ExporterImageManager.h"
#include "exporters/ExporterPrototypes.h"
#include "support/MappingFileText.h"
#include "support/OwsLibReader.h"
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
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace ORVANE;
using TESTING::mappingFileText;
using TESTING::RecordingProtocol;
using TESTING::textAt;
using TESTING::textsAt;
using UTILITIES::String;
using Self = TOLBHist_ISOXMLCreator;

namespace
{
String wide(const std::string& utf8) { return UTILITIES::narrowToWide(utf8); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

// The value of a column as UTF-8, or "<no column>".
std::string valueOf(const ISOXMLCreator& creator, const std::string& column)
{
    String value;
    if (!creator.getValue(wide(column), value))
        return "<no column>";
    return narrow(value);
}

TEST(TOLBHist_ISOXMLCreator, HasSixteenColumnsInOrderWithTheFourPresets)
{
    const Self creator;
    // Archnr to TKNummer are the same ten names, in the same order, as the validators of
    // TOLBHistHelper.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Katalogelement", ""},
        {"Archnr", ""},
        {"Bearbeitungsstand", ""},
        {"Datenformat", ""},
        {"Datenherkunft", ""},
        {"Erstellungsdatum", ""},
        {"Gebiet", ""},
        {"Hist_Kart", ""},
        {"Kartenmassstab", ""},
        {"Stand_FE", ""},
        {"TKNummer", ""},
        {"Kartenname", ""},
        {"Aufnahmetyp", "Karte"},
        {"Kartenart", "Historisch"},
        {"Kartenlayer", "Sonstiges"},
        {"Bildqualität", "10"},
    };
    const auto& names = creator.getColumnNames();
    const auto& values = creator.getValues();
    // Both sizes are fatal checks because the loop indexes names and values by the position in the
    // expected table.
    ASSERT_EQ(names.size(), 16u);
    ASSERT_EQ(values.size(), 16u);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(narrow(names[i]), expected[i].first);
        EXPECT_EQ(narrow(values[i]), expected[i].second);
    }
}

TEST(TOLBHist_ISOXMLCreator, SettingAColumnItLacksFails)
{
    Self creator;
    // Plain auto makes a copy. A reference could end up comparing the values with themselves.
    const auto before = creator.getValues();
    EXPECT_FALSE(creator.setValue(UTXT("IMAGE_NAME"), UTXT("/data/karte.tif")));
    EXPECT_EQ(narrow(creator.getErrorMessage()), "Element 'IMAGE_NAME' wurde nicht gefunden.");
    EXPECT_EQ(creator.getValues(), before);
}

TEST(TOLBHist_ISOXMLCreator, SetValuesTakesTheCatalogueElementAndGoesOnPastUnknownNames)
{
    Self creator;
    const std::map<String, String> values = {
        {UTXT("Archnr"), UTXT("4711")},
        {UTXT("Bildname"), UTXT("k.tif")},
        {UTXT("Kartenname"), UTXT("Blatt Süd")},
        {UTXT("Bildqualität"), UTXT("80")},
    };
    // An unknown name does not turn the result to false. It shows only in the error message, which
    // a caller has to read separately.
    EXPECT_TRUE(creator.setValues(UTILITIES::FileName(UTXT("/archiv/1936/karte_12.tif")), values));
    EXPECT_EQ(valueOf(creator, "Katalogelement"), "/archiv/1936/karte_12.tif");
    EXPECT_EQ(valueOf(creator, "Archnr"), "4711");
    // "Bildname" comes before "Kartenname" in the map: the loop went on after it.
    EXPECT_EQ(valueOf(creator, "Kartenname"), "Blatt Süd");
    // A given value replaces the preset, here "10".
    EXPECT_EQ(valueOf(creator, "Bildqualität"), "80");
    EXPECT_EQ(narrow(creator.getErrorMessage()), "Element 'Bildname' wurde nicht gefunden.");
}

class TOLBHistExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        createExporterPrototypes();
        // The contact parameters are declared before one of them gets its value. The organisation
        // set here comes back as the contact of the exported document.
        ExporterImageManager::declareContactParameters(settings, 300);
        ASSERT_TRUE(settings.setValue(ExporterImageManager::CONTACT_ORGANISATION,
                                      UTXT("Landesamt für Vermessung"), true));
    }

    // Each pair is the exporter's field followed by the creator's column that feeds it. A list of
    // pairs, not a map, lets a field such as KEYWORD occur twice and keeps the order.
    String mapping(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        return folder.write("TOLB_mapping.xml", mappingFileText(pairs));
    }

    // The creator is declared last and so destroyed first, before the settings and the protocol
    // that init receives.
    TESTING::ScratchFolder folder;
    UTILITIES::Settings settings;
    RecordingProtocol protocol;
    Self creator;
};

TEST_F(TOLBHistExport, MappingAColumnTheCreatorLacksFailsInit)
{
    // "IMAGE_NAME" is required, and the historic-map creator has no column "IMAGE_NAME".
    const String path = mapping({{"IMAGE_NAME", "IMAGE_NAME"},
                                 {"RECORDING_START_DATE", "Erstellungsdatum"},
                                 {"RECORDING_END_DATE", "Bearbeitungsstand"},
                                 {"IMAGE_QUALITY", "Bildqualität"}});
    EXPECT_FALSE(creator.init(path, settings, &protocol));
    // The creator itself keeps just the general message; the column at fault is named in the
    // protocol.
    EXPECT_EQ(narrow(creator.getErrorMessage()),
              "Initialisierung des XML Exporter fehlgeschlagen.");
    const auto lines = protocol.texts();
    // Searches all lines for the text, so further messages or a prefix on the line do not matter.
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [](const std::string& line)
        {
            return line.find(
                       "Column IMAGE_NAME(IMAGE_NAME) could not be found in imported data.") !=
                   std::string::npos;
        }))
        << ::testing::PrintToString(lines);

    // Setting the path rules out a missing file name as the reason: the export is refused because
    // init failed, and no file may appear.
    creator.setValue(UTXT("Katalogelement"), folder.path("karte.tif"));
    EXPECT_FALSE(creator.exportRecord());
    EXPECT_FALSE(std::filesystem::exists(folder.native("karte.tif.xml")));
}

TEST_F(TOLBHistExport, WritesAValidDocumentForAHistoricMap)
{
    // IMAGE_NAME takes Katalogelement, the column that setValues fills with the file path. That is
    // what makes init succeed here, unlike in the test above.
    const String path = mapping({{"IMAGE_NAME", "Katalogelement"},
                                 {"RECORDING_START_DATE", "Erstellungsdatum"},
                                 {"RECORDING_END_DATE", "Bearbeitungsstand"},
                                 {"IMAGE_QUALITY", "Bildqualität"},
                                 {"KEYWORD", "Kartenart"},
                                 {"KEYWORD", "Kartenlayer"},
                                 {"RESOURCE_INFO", "Datenformat"}});
    ASSERT_TRUE(creator.init(path, settings, &protocol)) << narrow(creator.getErrorMessage());
    // Supplies the path and three values. Quality and both keywords are left to the presets "10",
    // "Historisch" and "Sonstiges", which the checks below expect in the document.
    creator.setValues(UTILITIES::FileName(folder.path("karte_12.tif")),
                      {{UTXT("Erstellungsdatum"), UTXT("01.06.1936")},
                       {UTXT("Bearbeitungsstand"), UTXT("15.8.1938")},
                       {UTXT("Datenformat"), UTXT("TIFF")}});
    ASSERT_TRUE(creator.exportRecord()) << ::testing::PrintToString(protocol.texts());

    // The record lies beside the image, with ".xml" appended to the full name, so "karte_12.tif"
    // gives "karte_12.tif.xml".
    const std::string document = folder.native("karte_12.tif.xml");
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    // Without a loaded schema the validation result would say nothing about the document.
    ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
    std::string errors;
    EXPECT_TRUE(validator.validateFile(document, errors)) << errors;

    TESTSUPPORT::OwsLibReader reader;
    ASSERT_TRUE(reader.read(document)) << reader.getError();
    EXPECT_EQ(reader.get("title"), "Coverage File: karte_12.tif");
    // Dates are read day first and set to noon: "01.06.1936" becomes 1936-06-01T12:00:00, and the
    // single-digit month in "15.8.1938" is padded to 08. Comparing the start alone leaves open
    // what follows the seconds.
    EXPECT_EQ(reader.get("temporal.begin").rfind("1936-06-01T12:00:00", 0), 0u)
        << reader.get("temporal.begin");
    EXPECT_EQ(reader.get("temporal.end").rfind("1938-08-15T12:00:00", 0), 0u)
        << reader.get("temporal.end");
    EXPECT_EQ(reader.get("contact.0.organization"), "Landesamt für Vermessung");
    // The keywords appear in the order of their mapping entries, Kartenart before Kartenlayer.
    EXPECT_EQ(reader.get("keyword.0"), "Historisch");
    EXPECT_EQ(reader.get("keyword.1"), "Sonstiges");

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(document.c_str()));
    EXPECT_EQ(textAt(xml, "/gmd:MD_Metadata/gmd:contentInfo/gmd:MD_ImageDescription/"
                          "gmd:imageQualityCode/gmd:MD_Identifier/gmd:code/gco:CharacterString"),
              "10");
    // The title carries the column name, not its value "TIFF". Comparing the whole list also
    // proves that there is exactly one such title.
    EXPECT_EQ(textsAt(xml, "//gmd:resourceFormat/@xlink:title"),
              std::vector<std::string>{"Datenformat"});
}
} // namespace
