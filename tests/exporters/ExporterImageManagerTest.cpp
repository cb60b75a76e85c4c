/*
 * Runs the image manager exporter on table rows and on single fixed values, then compares the ISO
 * 19139 documents it writes with expected contents. In the table cases a row goes through a
 * mapping file and the shared storage into one export run, and each record yields a document named
 * after its image path plus ".xml" in a scratch folder. That document is checked against the
 * schema first and then read by XPath, or by a second reader. The fixture connects exporter,
 * protocol and storage, so mapping and columns must be set before rows are added. Other cases skip
 * the storage and give the exporter fixed values, which shows how it treats a single incomplete
 * record.
 */
#include "exporters/ExporterImageManager.h"

#include "exporters/ExporterPrototypes.h"
#include "support/MappingFileText.h"
#include "support/OwsLibReader.h"
#include "support/RecordingProtocol.h"
#include "support/SchemaValidator.h"
#include "support/ScratchFolder.h"
#include "support/XPathText.h"
#include "utilities/ProgressHandler.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ORVANE;
using TESTING::mappingFileText;
using TESTING::RecordingProtocol;
using TESTING::textAt;
using TESTING::textsAt;
using UTILITIES::String;
using UTILITIES::StringList;
using Self = ExporterImageManager;

namespace
{
// The exporter works with wide String texts while the expectations are UTF-8 literals, so values
// are widened on the way in and names are narrowed on the way out before they are compared.
String wide(const std::string& utf8) { return UTILITIES::narrowToWide(utf8); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

// The paths below are built from each other. Constants in one source file are initialised from top
// to bottom, so a path has to stand after the ones it is joined from.
const std::string ROOT = "/gmd:MD_Metadata";
const std::string IDENT = ROOT + "/gmd:identificationInfo/gmd:MD_DataIdentification";
const std::string CITATION = IDENT + "/gmd:citation/gmd:CI_Citation";
const std::string EXTENT = IDENT + "/gmd:extent/gmd:EX_Extent";
const std::string BOX = EXTENT + "/gmd:geographicElement/gmd:EX_GeographicBoundingBox";
const std::string PERIOD =
    EXTENT + "/gmd:temporalElement/gmd:EX_TemporalExtent/gmd:extent/gml:TimePeriod";
const std::string PARTY = ROOT + "/gmd:contact/gmd:CI_ResponsibleParty";
const std::string CONTACT = PARTY + "/gmd:contactInfo/gmd:CI_Contact";
const std::string QUALITY = ROOT + "/gmd:contentInfo/gmd:MD_ImageDescription/"
                                   "gmd:imageQualityCode/gmd:MD_Identifier/gmd:code/"
                                   "gco:CharacterString";
const std::string CODE_LISTS = "http://standards.iso.org/iso/19139/resources/gmxCodelists.xml#";

// Contact settings of the exporter and where each lands in the document.
const std::vector<std::pair<const String*, std::pair<std::string, std::string>>> CONTACT_VALUES = {
    {&Self::CONTACT_PERSON, {"Anna Berg & Söhne", PARTY + "/gmd:individualName"}},
    {&Self::CONTACT_ORGANISATION, {"Landesamt <Süd>", PARTY + "/gmd:organisationName"}},
    {&Self::CONTACT_POSITION, {"Referentin", PARTY + "/gmd:positionName"}},
    {&Self::CONTACT_PHONE, {"+49 89 1234", CONTACT + "/gmd:phone/gmd:CI_Telephone/gmd:voice"}},
    {&Self::CONTACT_FAX, {"+49 89 1235", CONTACT + "/gmd:phone/gmd:CI_Telephone/gmd:facsimile"}},
    {&Self::CONTACT_STREET,
     {"Hauptstraße 1", CONTACT + "/gmd:address/gmd:CI_Address/gmd:deliveryPoint"}},
    {&Self::CONTACT_CITY, {"München", CONTACT + "/gmd:address/gmd:CI_Address/gmd:city"}},
    {&Self::CONTACT_ZIP_CODE, {"80331", CONTACT + "/gmd:address/gmd:CI_Address/gmd:postalCode"}},
    {&Self::CONTACT_COUNTRY, {"Deutschland", CONTACT + "/gmd:address/gmd:CI_Address/gmd:country"}},
    {&Self::CONTACT_EMAIL,
     {"anna@example.org", CONTACT + "/gmd:address/gmd:CI_Address/gmd:electronicMailAddress"}},
};

// The imported columns of the tests and the element each feeds.
const std::vector<std::pair<std::string, std::string>> MAPPING = {
    {"IMAGE_NAME", "IMAGE"},
    {"EXTENT_NORTH", "N"},
    {"EXTENT_SOUTH", "S"},
    {"EXTENT_WEST", "W"},
    {"EXTENT_EAST", "E"},
    {"KEYWORD", "KW1"},
    {"KEYWORD", "KW2"},
    {"KEYWORD", "KW3"},
    {"PUBLICATION_DATE", "PUB"},
    {"PUBLICATION_TIME", "PUB_T"},
    {"CREATION_DATE", "CRE"},
    {"CREATION_TIME", "CRE_T"},
    {"REVISION_DATE", "REV"},
    {"REVISION_TIME", "REV_T"},
    {"RECORDING_START_DATE", "START"},
    {"RECORDING_START_TIME", "START_T"},
    {"RECORDING_END_DATE", "END"},
    {"RECORDING_END_TIME", "END_T"},
    {"IMAGE_QUALITY", "QUALITY"},
    {"RESOURCE_INFO", "FORMAT"},
    {"RESOURCE_INFO", "SENSOR"},
};

// Gives the order in which addRow lists the values of a record, so it must match the columns
// declared in the storage. Each name here needs an entry in FULL_ROW, because addRow looks values
// up with at(), which throws for a missing key.
const std::vector<std::string> COLUMNS = {"IMAGE",   "N",      "S",     "W",       "E",   "KW1",
                                          "KW2",     "KW3",    "PUB",   "PUB_T",   "CRE", "CRE_T",
                                          "REV",     "REV_T",  "START", "START_T", "END", "END_T",
                                          "QUALITY", "FORMAT", "SENSOR"};

using Row = std::map<std::string, std::string>;

// A record with every element filled; the cases change what they are about.
const Row FULL_ROW = {
    {"IMAGE", "full.tif"},
    {"N", "48.5"},
    {"S", "47.25"},
    {"W", "11.125"},
    {"E", "12"},
    {"KW1", "Luftbild"},
    {"KW2", ""},
    {"KW3", "Bayern"},
    {"PUB", "17.05.2010"},
    {"PUB_T", "08:30:00"},
    {"CRE", "1.2.2009"},
    {"CRE_T", ""},
    {"REV", "03.04.2011"},
    {"REV_T", "23:59:59.5"},
    {"START", "01.02.2009"},
    {"START_T", "8:5:0"},
    {"END", "2.2.2009"},
    {"END_T", ""},
    {"QUALITY", "50"},
    {"FORMAT", "GeoTIFF"},
    {"SENSOR", "DMC"},
};

// Returns false both for an invalid document and for a schema that could not be loaded. In the
// second case the load error goes into errors, so a missing schema makes a test fail with its
// cause instead of passing unchecked.
bool isValidIso19139(const std::string& path, std::string& errors)
{
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    if (!validator.isLoaded())
    {
        errors = validator.getLoadError();
        return false;
    }
    return validator.validateFile(path, errors);
}

using TESTING::readFile;

// The catalogue exporter as a run creates it: through the registry, with a protocol, a
// progress handler and the contact settings filled.
class ImageManagerExport : public ::testing::Test
{
protected:
    // The prototypes must be registered before createExporter can find the type key. The null
    // check comes before the first use of the pointer, and a fatal failure here keeps the test
    // body from running. Protocol and progress handler are passed by address and stay owned by the
    // fixture.
    void SetUp() override
    {
        createExporterPrototypes();
        exporter.reset(createExporter(Self::TYPE_KEY));
        ASSERT_NE(exporter, nullptr);
        exporter->setProtocol(&protocol);
        exporter->setProgressHandler(&progress);
        // CONTACT_VALUES keeps the addresses of the setting keys, so the key is dereferenced here.
        // Only the first text of the pair is the value; the second is the path at which the
        // document is checked later.
        for (const auto& [key, value] : CONTACT_VALUES)
            ASSERT_TRUE(exporter->getSettings().setValue(*key, wide(value.first), true));
    }

    // Writes the column mapping to mapping.xml in the scratch folder and points the exporter's
    // mapping setting at it. A failed ASSERT leaves only this helper: the caller goes on, and the
    // test is still reported as failed.
    void useMapping(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        ASSERT_TRUE(exporter->getSettings().setValue(
            Exporter::MAPPING_FILE, folder.write("mapping.xml", mappingFileText(pairs)), true));
    }

    // Declares the columns as optional texts, so that the exporter's own validators decide.
    void setColumns(const std::vector<std::string>& columns)
    {
        StringList names;
        ValidatorList validators;
        for (const auto& column : columns)
        {
            names.push_back(wide(column));
            validators.push_back(
                UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
        }
        // The validators are moved into the storage, so the local list must not be used after this
        // call. Names and validators belong together by position, which the loop keeps by adding
        // one of each per column.
        storage.setColumns(names, std::move(validators));
    }

    // Adds the row in column order; the image name becomes a path in the scratch folder.
    void addRow(const Row& row)
    {
        StringList values;
        for (const auto& column : COLUMNS)
        {
            const std::string value = row.at(column);
            // Only the image name is turned into a path. The exporter writes its document next to
            // the image name it is given, so this keeps all output inside the scratch folder.
            values.push_back(column == "IMAGE" ? wide(folder.native(value)) : wide(value));
        }
        ASSERT_TRUE(storage.addRecord(values));
    }

    // Runs the whole path from rows to documents and returns the exporter's own result, which lets
    // a test expect success of the run even when single records fail. The mapping names columns by
    // their text, so MAPPING and COLUMNS must agree.
    bool exportRows(const std::vector<Row>& rows)
    {
        useMapping(MAPPING);
        setColumns(COLUMNS);
        for (const Row& row : rows)
            addRow(row);
        return exporter->exportData({}, storage);
    }

    // Members are destroyed in reverse order of declaration. The exporter therefore goes before
    // the protocol and progress handler whose addresses it received, and the scratch folder goes
    // last.
    TESTING::ScratchFolder folder;
    RecordingProtocol protocol;
    UTILITIES::ProgressHandler progress;
    std::unique_ptr<Exporter> exporter;
    DataStorage storage;
};

// One expected citation date. The element is gco:DateTime when the record has a time for that date
// and gco:Date when it has none, so the name of the element is checked along with its text.
struct CitationDate
{
    std::string element;
    std::string text;
    std::string type;
};

// Describes one record by its differences from FULL_ROW, followed by what its document must
// contain. An expected value has to be adapted whenever a change touches it, since nothing is
// derived from the changes.
struct RecordCase
{
    std::string name;
    Row changes;
    std::string title;
    // The file name without its last extension: full.tif gives "full".
    std::string alternateTitle;
    // North, south, west, east as written; none when the box is not complete.
    std::optional<std::vector<std::string>> box;
    std::string begin;
    std::string end;
    std::vector<std::string> keywords;
    std::vector<CitationDate> dates;
    // Titles are the names of the mapped columns, such as FORMAT, while formatNames holds the
    // values of those columns, such as GeoTIFF. Both lists follow the order of the mapping.
    std::vector<std::string> formatTitles;
    std::vector<std::string> formatNames;
};

// Bounds are written with fifteen decimals whatever the input looked like: "48.5" becomes
// 48.500000000000000 and the whole number "12" becomes 12.000000000000000.
const std::vector<std::string> FULL_BOX = {"48.500000000000000", "47.250000000000000",
                                           "11.125000000000000", "12.000000000000000"};
// The dates stand in the order publication, creation, revision, and the comparison is sensitive to
// it. Input is day first without required zeros: "1.2.2009" becomes 2009-02-01, and as its time is
// empty it stays a plain date.
const std::vector<CitationDate> FULL_DATES = {
    {"gco:DateTime", "2010-05-17T08:30:00", "publication"},
    {"gco:Date", "2009-02-01", "creation"},
    {"gco:DateTime", "2011-04-03T23:59:59.5", "revision"},
};

// Each further case starts as a copy of the full record, so expectations that are not reassigned
// still hold. Each case needs its own image name, because all the documents of the run land in one
// folder and are found by that name.
std::vector<RecordCase> recordCases()
{
    // With FULL_ROW unchanged, start "01.02.2009" and "8:5:0" give 2009-02-01T08:05:00Z. The end
    // has a date but no time and gets noon, 2009-02-02T12:00:00Z. The empty second keyword leaves
    // no gap between the other two.
    RecordCase full{"full record",
                    {},
                    "Coverage File: full.tif",
                    "full",
                    FULL_BOX,
                    "2009-02-01T08:05:00Z",
                    "2009-02-02T12:00:00Z",
                    {"Luftbild", "Bayern"},
                    FULL_DATES,
                    {"FORMAT", "SENSOR"},
                    {"GeoTIFF", "DMC"}};

    // Without times the citation dates turn from gco:DateTime into gco:Date, while the recording
    // period still needs a time and falls back to noon. The end time is a single blank here and
    // must count as empty, so the expected end is the one of the full record.
    RecordCase noTimes = full;
    noTimes.name = "no times";
    noTimes.changes = {
        {"IMAGE", "notimes.tif"}, {"PUB_T", ""}, {"REV_T", ""}, {"START_T", ""}, {"END_T", " "}};
    noTimes.title = "Coverage File: notimes.tif";
    noTimes.alternateTitle = "notimes";
    noTimes.begin = "2009-02-01T12:00:00Z";
    noTimes.dates = {{"gco:Date", "2010-05-17", "publication"},
                     {"gco:Date", "2009-02-01", "creation"},
                     {"gco:Date", "2011-04-03", "revision"}};

    // PUB_T and REV_T keep their values from FULL_ROW. A time without its date must not produce a
    // citation date.
    RecordCase noDates = full;
    noDates.name = "no citation dates";
    noDates.changes = {{"IMAGE", "nodates.tif"}, {"PUB", ""}, {"CRE", ""}, {"REV", ""}};
    noDates.title = "Coverage File: nodates.tif";
    noDates.alternateTitle = "nodates";
    noDates.dates.clear();

    // The third keyword is a blank, which has to be treated like an empty one; otherwise a keyword
    // block with a blank entry would remain.
    RecordCase noKeywords = full;
    noKeywords.name = "no keywords";
    noKeywords.changes = {{"IMAGE", "nokeywords.tif"}, {"KW1", ""}, {"KW2", ""}, {"KW3", " "}};
    noKeywords.title = "Coverage File: nokeywords.tif";
    noKeywords.alternateTitle = "nokeywords";
    noKeywords.keywords.clear();

    RecordCase severalKeywords = full;
    severalKeywords.name = "several keywords";
    severalKeywords.changes = {{"IMAGE", "keywords.tif"}, {"KW1", "a"}, {"KW2", "b"}, {"KW3", "c"}};
    severalKeywords.title = "Coverage File: keywords.tif";
    severalKeywords.alternateTitle = "keywords";
    severalKeywords.keywords = {"a", "b", "c"};

    // The other three bounds are still given. One gap is enough to drop the whole box, as a
    // partial box is not written.
    RecordCase missingBound = full;
    missingBound.name = "one missing bound";
    missingBound.changes = {{"IMAGE", "bound.tif"}, {"E", ""}};
    missingBound.title = "Coverage File: bound.tif";
    missingBound.alternateTitle = "bound";
    missingBound.box.reset();

    // The expected texts are the plain characters, not their escaped form: the XML parser turns an
    // escaped ampersand or bracket back before the comparison. Text that was written unescaped
    // would make the document unreadable or change what is read.
    RecordCase special = full;
    special.name = "umlauts and ampersand";
    special.changes = {{"IMAGE", "Müller & Söhne.tif"},
                       {"KW1", "Straße & Weg"},
                       {"KW3", "<Höhe>"},
                       {"FORMAT", "GeoTIFF & mehr"},
                       {"SENSOR", "Kamera \"Süd\""}};
    special.title = "Coverage File: Müller & Söhne.tif";
    special.alternateTitle = "Müller & Söhne";
    special.keywords = {"Straße & Weg", "<Höhe>"};
    special.formatNames = {"GeoTIFF & mehr", "Kamera \"Süd\""};

    // A backslash also separates folder and file name in the title, so "win\img.tif" is titled
    // img.tif. The document itself is still looked up under the complete image text plus ".xml".
    RecordCase backslash = full;
    backslash.name = "folder written with a backslash";
    backslash.changes = {{"IMAGE", "win\\img.tif"}};
    backslash.title = "Coverage File: img.tif";
    backslash.alternateTitle = "img";

    return {full, noTimes, noDates, noKeywords, severalKeywords, missingBound, special, backslash};
}

// Lays the changes over a copy of FULL_ROW. A change must use a name from COLUMNS: any other name
// would be added to the map, but addRow never reads it and the record would stay as it was.
Row rowOf(const RecordCase& c)
{
    Row row = FULL_ROW;
    for (const auto& [column, value] : c.changes)
        row[column] = value;
    return row;
}
} // namespace

TEST(ExporterImageManager, IsRegisteredUnderItsTypeKeyWithItsElementsAndContactSettings)
{
    createExporterPrototypes();
    // The key is written out here instead of using TYPE_KEY, so a change of the constant's value
    // is noticed by this test.
    std::unique_ptr<Exporter> exporter(createExporter(UTXT("ERDAS Apollo Image Manager")));
    ASSERT_NE(dynamic_cast<ExporterImageManager*>(exporter.get()), nullptr);
    EXPECT_EQ(exporter->getDisplayName(), UTXT("ERDAS Apollo Image Manager"));

    const StringList elements = exporter->getExportElements();
    // MAPPING has 21 pairs, but KEYWORD occurs three times and RESOURCE_INFO twice, which leaves
    // these 18 different elements.
    ASSERT_EQ(elements.size(), 18u);
    const std::vector<std::string> required = {"IMAGE_NAME", "RECORDING_START_DATE",
                                               "RECORDING_END_DATE", "IMAGE_QUALITY"};
    const std::vector<std::string> several = {"KEYWORD", "RESOURCE_INFO"};
    // Elements, validators and several-columns flags are parallel lists read with one index. Each
    // flag is compared with membership in the expected list, so the test fails for an element that
    // is wrongly required as well as for one that is wrongly optional.
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        const std::string name = narrow(elements[i]);
        SCOPED_TRACE(name);
        EXPECT_EQ(!exporter->getElementValidators()[i]->isOptional(),
                  std::count(required.begin(), required.end(), name) == 1);
        EXPECT_EQ(exporter->getElementSeveralColumnsFlags()[i],
                  std::count(several.begin(), several.end(), name) == 1);
    }
    EXPECT_EQ(narrow(elements.front()), "IMAGE_NAME");
    EXPECT_EQ(narrow(elements.back()), "RESOURCE_INFO");

    // Contact items keep the order numbers 100 to 109 in the order of the settings dialog.
    std::vector<std::string> contactItems;
    // The ordered view gives pairs of order number and key, sorted by number. The range filter
    // skips settings outside the contact block, and the resulting order differs from that of
    // CONTACT_VALUES on purpose of position, not of content.
    for (auto it = exporter->getSettings().beginOrder(); it != exporter->getSettings().endOrder();
         ++it)
        if (it->first >= 100 && it->first < 200)
            contactItems.push_back(narrow(it->second));
    EXPECT_EQ(contactItems, (std::vector<std::string>{
                                "contactPerson", "contactOrganisation", "contactPosition",
                                "contactEmail", "contactStreet", "contactCity", "contactZIPCode",
                                "contactCountry", "contactPhone", "contactFax"}));
}

TEST(ExporterImageManager, ContactParametersAreDeclaredAtAnyNumberAndCopiedBetweenSettings)
{
    UTILITIES::Settings workflow;
    // The second argument is the number of the first contact item, so the block can be placed
    // after a workflow's own settings. Starting at 300, contactPerson has to carry 300.
    ExporterImageManager::declareContactParameters(workflow, 300);
    EXPECT_EQ(narrow(workflow.beginOrder()->second), "contactPerson");
    EXPECT_EQ(workflow.beginOrder()->first, 300);
    const auto fax = workflow.find(Self::CONTACT_FAX);
    ASSERT_NE(fax, workflow.end());
    EXPECT_EQ(narrow(fax->second.m_label), "Facsimile");
    EXPECT_EQ(narrow(fax->second.m_description), "Facsimile of contact person.");
    EXPECT_TRUE(fax->second.m_validator->isOptional());

    // The source holds only two of the ten contact keys. Copying must take over these two and
    // leave alone a target value whose key the source lacks, which the e-mail address set below
    // shows.
    UTILITIES::Settings source;
    source.addItem(Self::CONTACT_PERSON, 1, UTXT("p"), UTXT("Anna"), UTXT(""), false, false, false,
                   nullptr);
    source.addItem(Self::CONTACT_CITY, 2, UTXT("c"), UTXT("Ulm"), UTXT(""), false, false, false,
                   nullptr);
    ASSERT_TRUE(workflow.setValue(Self::CONTACT_EMAIL, UTXT("kept@example.org"), true));
    ExporterImageManager::copyContactParameters(source, workflow);
    EXPECT_EQ(narrow(workflow.getValue(Self::CONTACT_PERSON)), "Anna");
    EXPECT_EQ(narrow(workflow.getValue(Self::CONTACT_CITY)), "Ulm");
    EXPECT_EQ(narrow(workflow.getValue(Self::CONTACT_EMAIL)), "kept@example.org");
}

TEST_F(ImageManagerExport, EveryRecordOfTheTableGivesAValidDocumentWithItsContents)
{
    const auto cases = recordCases();
    std::vector<Row> rows;
    for (const auto& c : cases)
        rows.push_back(rowOf(c));
    // All cases go through one run with one exporter, so a value left over from one record would
    // show up in the document of the next.
    ASSERT_TRUE(exportRows(rows));
    EXPECT_TRUE(protocol.contains("Export process finished. " + std::to_string(cases.size()) +
                                  " datasets exported."))
        << testing::PrintToString(protocol.texts());

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The suffix is appended to the image name and does not replace its extension: full.tif
        // gives full.tif.xml.
        const std::string path = folder.native(rowOf(c).at("IMAGE") + ".xml");
        std::string errors;
        // Validity is asserted before any value is read, so a malformed document is reported with
        // the schema messages and its full text instead of a long row of missing values.
        ASSERT_TRUE(isValidIso19139(path, errors)) << errors << "\n" << readFile(path);
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(path.c_str()));

        EXPECT_EQ(textAt(xml, ROOT + "/gmd:dateStamp/gco:Date/@xsi:nil"), "true");
        EXPECT_EQ(textAt(xml, ROOT + "/gmd:metadataStandardName/gco:CharacterString"), "ISO19115");
        EXPECT_EQ(textAt(xml, CITATION + "/gmd:title/gco:CharacterString"), c.title);
        EXPECT_EQ(textAt(xml, CITATION + "/gmd:alternateTitle/gco:CharacterString"),
                  c.alternateTitle);
        EXPECT_EQ(textAt(xml, IDENT + "/gmd:abstract/gco:CharacterString"), "Coverage");
        EXPECT_EQ(textAt(xml, IDENT + "/gmd:language/gco:CharacterString"), "en");

        // Element names are needed as well as texts here, so the nodes are walked directly. The
        // wildcard takes whichever of gco:Date and gco:DateTime was written, in document order.
        std::vector<std::string> dateElements, dateTexts, dateTypes;
        for (const auto& node :
             xml.select_nodes((CITATION + "/gmd:date/gmd:CI_Date/gmd:date/*").c_str()))
        {
            dateElements.push_back(node.node().name());
            dateTexts.push_back(node.node().child_value());
        }
        std::vector<std::string> expectedElements, expectedTexts, expectedTypes;
        for (const auto& d : c.dates)
        {
            expectedElements.push_back(d.element);
            expectedTexts.push_back(d.text);
            expectedTypes.push_back(d.type);
        }
        EXPECT_EQ(dateElements, expectedElements);
        EXPECT_EQ(dateTexts, expectedTexts);
        const std::string dateType = CITATION + "/gmd:date/gmd:CI_Date/gmd:dateType/"
                                                "gmd:CI_DateTypeCode";
        EXPECT_EQ(textsAt(xml, dateType + "/@codeListValue"), expectedTypes);
        EXPECT_EQ(textsAt(xml, dateType), expectedTypes);
        // Expects the same code list once per date. For a record without dates the expected list
        // is empty, and the check below requires a date element that gives a reason for being
        // empty.
        EXPECT_EQ(textsAt(xml, dateType + "/@codeList"),
                  std::vector<std::string>(c.dates.size(), CODE_LISTS + "CI_DateTypeCode"));
        if (c.dates.empty())
        {
            EXPECT_EQ(textAt(xml, CITATION + "/gmd:date/@gco:nilReason"), "missing");
        }

        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:descriptiveKeywords/gmd:MD_Keywords/gmd:keyword/"
                                       "gco:CharacterString"),
                  c.keywords);
        // All keywords share one descriptiveKeywords block, and without keywords the block is left
        // out altogether.
        EXPECT_EQ(xml.select_nodes((IDENT + "/gmd:descriptiveKeywords").c_str()).size(),
                  c.keywords.empty() ? 0u : 1u);

        if (c.box)
        {
            EXPECT_EQ(textAt(xml, BOX + "/gmd:northBoundLatitude/gco:Decimal"), (*c.box)[0]);
            EXPECT_EQ(textAt(xml, BOX + "/gmd:southBoundLatitude/gco:Decimal"), (*c.box)[1]);
            EXPECT_EQ(textAt(xml, BOX + "/gmd:westBoundLongitude/gco:Decimal"), (*c.box)[2]);
            EXPECT_EQ(textAt(xml, BOX + "/gmd:eastBoundLongitude/gco:Decimal"), (*c.box)[3]);
        }
        else
        {
            // "<absent>" is the text the lookup gives when a path matches nothing, so this checks
            // that the box element is missing and not merely empty.
            EXPECT_EQ(textAt(xml, BOX), "<absent>");
            EXPECT_EQ(textAt(xml, EXTENT + "/gmd:geographicElement/@gco:nilReason"), "unknown");
        }
        EXPECT_EQ(textAt(xml, PERIOD + "/gml:beginPosition"), c.begin);
        EXPECT_EQ(textAt(xml, PERIOD + "/gml:endPosition"), c.end);
        EXPECT_NE(textAt(xml, PERIOD + "/@gml:id"), "<absent>");

        EXPECT_EQ(textAt(xml, QUALITY), "50");
        for (const auto& [key, value] : CONTACT_VALUES)
            EXPECT_EQ(textAt(xml, value.second + "/gco:CharacterString"), value.first)
                << narrow(*key);
        EXPECT_EQ(textAt(xml, PARTY + "/gmd:role/gmd:CI_RoleCode/@codeList"),
                  CODE_LISTS + "CI_RoleCode");
        EXPECT_EQ(textAt(xml, PARTY + "/gmd:role/gmd:CI_RoleCode/@codeListValue"),
                  "pointOfContact");

        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:resourceFormat/@xlink:title"), c.formatTitles);
        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:resourceFormat/gmd:MD_Format/gmd:name/"
                                       "gco:CharacterString"),
                  c.formatNames);
        // The input has no format version, so each format must carry the text "unknown": two
        // formats give two such entries.
        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:resourceFormat/gmd:MD_Format/gmd:version/"
                                       "gco:CharacterString"),
                  std::vector<std::string>(c.formatNames.size(), "unknown"));
    }
}

// Reads the document with a second reader, independent of the XPath constants above, so a path
// that is wrong in both exporter and test would be noticed. West and east become minx and maxx,
// south and north become miny and maxy.
TEST_F(ImageManagerExport, OwsLibReadsTheDocumentBack)
{
    ASSERT_TRUE(exportRows({FULL_ROW}));
    TESTSUPPORT::OwsLibReader reader;
    ASSERT_TRUE(reader.read(folder.native("full.tif.xml"))) << reader.getError();
    EXPECT_EQ(reader.get("title"), "Coverage File: full.tif");
    EXPECT_EQ(reader.get("alternatetitle"), "full");
    EXPECT_EQ(std::stod(reader.get("bbox.minx")), 11.125);
    EXPECT_EQ(std::stod(reader.get("bbox.maxx")), 12.0);
    EXPECT_EQ(std::stod(reader.get("bbox.miny")), 47.25);
    EXPECT_EQ(std::stod(reader.get("bbox.maxy")), 48.5);
    EXPECT_EQ(reader.get("temporal.begin"), "2009-02-01T08:05:00Z");
    EXPECT_EQ(reader.get("temporal.end"), "2009-02-02T12:00:00Z");
    EXPECT_EQ(reader.get("contact.0.name"), "Anna Berg & Söhne");
    EXPECT_EQ(reader.get("contact.0.email"), "anna@example.org");
    EXPECT_EQ(reader.get("keyword.0"), "Luftbild");
    EXPECT_EQ(reader.get("keyword.1"), "Bayern");
    // Only two of the three keyword columns are filled, so there must be no third keyword, not
    // even an empty one.
    EXPECT_EQ(reader.get("keyword.2"), "<absent>");
}

// Two ways of failing to open the output are covered: a parent folder that does not exist, and a
// parent that is a plain file. The good record stands last to show that earlier failures do not
// stop the run.
TEST_F(ImageManagerExport, UnwritableFolderFailsTheRecordAndTheRunGoesOn)
{
    folder.write("plain.txt", "x");
    Row missingFolder = FULL_ROW;
    missingFolder["IMAGE"] = "missing/a.tif";
    Row folderIsAFile = FULL_ROW;
    folderIsAFile["IMAGE"] = "plain.txt/b.tif";
    Row writable = FULL_ROW;
    writable["IMAGE"] = "c.tif";
    exporter->setWriteFailedDataSets(true);

    // The run as a whole succeeds although two of its three records fail; the failures appear in
    // the protocol and in the list of failed records.
    EXPECT_TRUE(exportRows({missingFolder, folderIsAFile, writable}));
    EXPECT_EQ(protocol.texts(), (std::vector<std::string>{
                                    "Export process initialised. Mapping of imported data "
                                    "successful.",
                                    "Fehler beim schreiben der Daten! Unable to open file",
                                    "Error while exporting dataset: 1",
                                    "Fehler beim schreiben der Daten! Unable to open file",
                                    "Error while exporting dataset: 2",
                                    "Export process finished. 1 dataset exported.",
                                }));
    EXPECT_EQ(protocol.lines[1].level, 1u);
    // These are indexes counted from zero, while the protocol counts from one: records 0 and 1 are
    // reported there as datasets 1 and 2.
    EXPECT_EQ(exporter->getFailedDataSets(), (std::vector<std::size_t>{0, 1}));
    std::string errors;
    EXPECT_TRUE(isValidIso19139(folder.native("c.tif.xml"), errors)) << errors;
    // The exporter does not create a missing parent folder, so callers have to provide it.
    EXPECT_FALSE(std::filesystem::exists(folder.native("missing")));
}

TEST_F(ImageManagerExport, RecordWithAnImpossibleDateOrTimeFailsWithoutDocument)
{
    struct Case
    {
        std::string name;
        std::string column;
        std::string value;
        // Empty when the record is exported.
        std::string reason;
    };
    // The cases come in pairs around a limit: 29 February fails in 2009 but passes in 2008, and
    // "24:00:00" is accepted as the end of the day while "24:30:00" is not. The reason for the
    // quality value is only the beginning of its message.
    const std::vector<Case> cases = {
        {"day beyond the month", "PUB", "31.02.2009",
         "PUBLICATION_DATE '31.02.2009' is no calendar date."},
        {"29 February of a common year", "START", "29.02.2009",
         "RECORDING_START_DATE '29.02.2009' is no calendar date."},
        {"year zero", "REV", "01.01.0000", "REVISION_DATE '01.01.0000' is no calendar date."},
        {"hour 24 with minutes", "END_T", "24:30:00",
         "RECORDING_END_TIME '24:30:00' is no time of day."},
        {"quality above its range", "QUALITY", "101", "Variable  '101'  liegt außerhalb"},
        {"29 February of a leap year", "PUB", "29.02.2008", ""},
        {"end of the day", "END_T", "24:00:00", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The protocol is shared by all passes of the loop. It is emptied so that index 1 below is
        // the second line of this run, directly after the message that the export was initialised.
        protocol.lines.clear();
        Row row = FULL_ROW;
        row[c.column] = c.value;
        // Each pass declares the columns anew and adds one row. The expected messages speak of
        // dataset 1 and of one exported dataset, so they rely on no record being left from the
        // pass before.
        ASSERT_TRUE(exportRows({row}));
        const std::string path = folder.native("full.tif.xml");
        if (c.reason.empty())
        {
            std::string errors;
            EXPECT_TRUE(isValidIso19139(path, errors)) << errors << "\n" << readFile(path);
            EXPECT_TRUE(protocol.contains("Export process finished. 1 dataset exported."));
        }
        else
        {
            EXPECT_FALSE(std::filesystem::exists(path));
            ASSERT_GE(protocol.lines.size(), 2u);
            // rfind with start position 0 can match only at the very beginning, which makes this a
            // prefix test; the message may continue after the reason.
            EXPECT_EQ(protocol.lines[1].text.rfind(
                          "Error while validating data to export! " + c.reason, 0),
                      0u)
                << protocol.lines[1].text;
            EXPECT_TRUE(protocol.contains("Error while exporting dataset: 1"));
        }
        // All cases use the same image name. Without this removal the document of a case that
        // succeeds would still be there when a later case checks that none was written. Removing a
        // path that does not exist is no error.
        std::filesystem::remove(path);
    }
}

// The dates of each document are those of its own record, whether the record before had a date
// there or not, and a date given as a fixed value is read as well.
TEST_F(ImageManagerExport, EachDocumentCarriesTheDatesOfItsOwnRecord)
{
    // Holds the inputs that vary between neighbouring records, followed by the two values in which
    // a date or time carried over would show.
    struct Case
    {
        std::string image;
        std::string publication;
        std::string publicationTime;
        std::string startTime;
        // The first citation date and the begin of the recording period.
        std::string firstDate;
        std::string begin;
    };
    // Filled and empty values alternate. Record b has no publication date, so its first date is
    // the creation date 2009-02-01. Record c has a date without a time and must stay a plain date.
    // Record e has a time but a blank date, so the time is ignored, and its start time "0:0:0"
    // means midnight and not the noon used for a missing time.
    const std::vector<Case> cases = {
        {"a.tif", "17.05.2010", "08:30:00", "8:5:0", "2010-05-17T08:30:00", "2009-02-01T08:05:00Z"},
        {"b.tif", "", "", "", "2009-02-01", "2009-02-01T12:00:00Z"},
        {"c.tif", "01.01.2000", "", "23:59:59.25", "2000-01-01", "2009-02-01T23:59:59.25Z"},
        {"d.tif", "3.3.2003", "1:2:3.5", "", "2003-03-03T01:02:03.5", "2009-02-01T12:00:00Z"},
        {"e.tif", " ", "10:00:00", "0:0:0", "2009-02-01", "2009-02-01T00:00:00Z"},
    };
    std::vector<Row> rows;
    for (const Case& c : cases)
    {
        Row row = FULL_ROW;
        row["IMAGE"] = c.image;
        row["PUB"] = c.publication;
        row["PUB_T"] = c.publicationTime;
        row["START_T"] = c.startTime;
        rows.push_back(row);
    }
    ASSERT_TRUE(exportRows(rows));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(folder.native(c.image + ".xml").c_str()));
        const auto dates = textsAt(xml, CITATION + "/gmd:date/gmd:CI_Date/gmd:date/*");
        // front() on an empty list is undefined, so the test stops here if no date was written.
        ASSERT_FALSE(dates.empty());
        EXPECT_EQ(dates.front(), c.firstDate);
        EXPECT_EQ(textAt(xml, PERIOD + "/gml:beginPosition"), c.begin);
    }

    // Fixed values have no column: they are read by the exporter itself.
    std::unique_ptr<Exporter> direct(createExporter(Self::TYPE_KEY));
    // This exporter gets no mapping, storage or contact settings. Everything it knows comes from
    // the fixed values, and exportDataSet is therefore called with empty lists.
    direct->setProtocol(&protocol);
    const std::string path = folder.native("fixed.tif");
    direct->setFixedValue(Self::IMAGE_NAME, wide(path));
    direct->setFixedValue(Self::IMAGE_QUALITY, UTXT("50"));
    direct->setFixedValue(Self::RECORDING_START_DATE, UTXT("4.5.2006"));
    direct->setFixedValue(Self::RECORDING_START_TIME, UTXT("6:07:08"));
    direct->setFixedValue(Self::RECORDING_END_DATE, UTXT("31.12.2006"));
    direct->setFixedValue(Self::REVISION_DATE, UTXT("29.02.2008"));
    ASSERT_TRUE(direct->exportDataSet({}, {}));
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file((path + ".xml").c_str()));
    // Publication and creation dates were never set, so the revision date is the only one. Fixed
    // texts are read day first like column values: "4.5.2006" with "6:07:08" becomes
    // 2006-05-04T06:07:08Z.
    EXPECT_EQ(textsAt(xml, CITATION + "/gmd:date/gmd:CI_Date/gmd:date/*"),
              std::vector<std::string>{"2008-02-29"});
    EXPECT_EQ(textAt(xml, PERIOD + "/gml:beginPosition"), "2006-05-04T06:07:08Z");
    EXPECT_EQ(textAt(xml, PERIOD + "/gml:endPosition"), "2006-12-31T12:00:00Z");
}

TEST_F(ImageManagerExport, IncompleteRecordFailsAndNeverReplacesAnExistingDocument)
{
    // The values are pairs of element key address and text. hasContact tells whether the contact
    // part must survive the gap, as the two gaps do not remove the same parts.
    struct Case
    {
        std::string name;
        std::vector<std::pair<const String*, std::string>> values;
        std::string reason;
        bool hasContact;
    };
    // A missing image quality removes contact and identification, while a missing recording date
    // removes only the identification. Each case leaves out exactly one of the three values to
    // tell these apart.
    const std::vector<Case> cases = {
        {"no image quality",
         {{&Self::RECORDING_START_DATE, "01.02.2009"}, {&Self::RECORDING_END_DATE, "02.02.2009"}},
         "The record has no image quality: its document lacks contact and identification.",
         false},
        {"no recording end date",
         {{&Self::RECORDING_START_DATE, "01.02.2009"}, {&Self::IMAGE_QUALITY, "50"}},
         "The record has no recording start or end date: its document lacks the identification.",
         true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Values without columns: the way the customer workflows' record creators feed it.
        std::unique_ptr<Exporter> direct(createExporter(Self::TYPE_KEY));
        direct->setProtocol(&protocol);
        // The counter gives each case its own file. A document left by the first case would
        // otherwise count as an existing one for the second.
        const std::string path = folder.native("img" + std::to_string(++n) + ".tif");
        direct->setFixedValue(Self::IMAGE_NAME, wide(path));
        for (const auto& [element, value] : c.values)
            direct->setFixedValue(*element, wide(value));

        protocol.lines.clear();
        // The call reports failure but still writes a document, because no file of that name
        // exists yet. That document is valid: the parts left out are marked with a reason.
        EXPECT_FALSE(direct->exportDataSet({}, {}));
        EXPECT_EQ(protocol.texts(), std::vector<std::string>{c.reason});
        std::string errors;
        ASSERT_TRUE(isValidIso19139(path + ".xml", errors)) << errors;
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file((path + ".xml").c_str()));
        EXPECT_EQ(textAt(xml, ROOT + "/gmd:identificationInfo/@gco:nilReason"), "missing");
        // "<absent>" here refers to the nilReason attribute: it is missing because the contact
        // element has real content.
        EXPECT_EQ(textAt(xml, ROOT + "/gmd:contact/@gco:nilReason"),
                  c.hasContact ? "<absent>" : "missing");

        // Replaces the document of the first call with a recognisable text. The second call uses
        // the same exporter and values, so the only difference is that a file already exists.
        folder.write(std::filesystem::path(path).filename().string() + ".xml", "earlier document");
        protocol.lines.clear();
        EXPECT_FALSE(direct->exportDataSet({}, {}));
        EXPECT_EQ(readFile(path + ".xml"), "earlier document");
        EXPECT_EQ(protocol.texts(),
                  (std::vector<std::string>{c.reason, "The incomplete document was not written "
                                                      "over the existing file " +
                                                          path + ".xml."}));
    }
}

TEST_F(ImageManagerExport, DecimalsAreReadAndWrittenWithAPointUnderAGermanLocale)
{
    // Setting a named locale as the global one also changes the C locale, so both stream and C
    // functions would use a decimal comma. The locale constructor throws if de_DE.UTF-8 is not
    // installed on the machine.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    // The destructor restores the locale on every way out, including the early return of a failed
    // ASSERT; otherwise later tests in the process would run with German number formats. The C
    // locale is reset separately, since a locale without a name does not change it.
    struct RestoreLocale
    {
        std::locale previous;
        ~RestoreLocale()
        {
            std::locale::global(previous);
            std::setlocale(LC_ALL, "C");
        }
    } restore{previous};

    Row row = FULL_ROW;
    // Read with a decimal comma, "48.375" would end at the point and give 48. Written with one,
    // the output would contain "48,375". The exact texts below exclude both, and the second value
    // adds a negative number.
    row["N"] = "48.375";
    row["W"] = "-0.5";
    ASSERT_TRUE(exportRows({row}));
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(folder.native("full.tif.xml").c_str()));
    EXPECT_EQ(textAt(xml, BOX + "/gmd:northBoundLatitude/gco:Decimal"), "48.375000000000000");
    EXPECT_EQ(textAt(xml, BOX + "/gmd:westBoundLongitude/gco:Decimal"), "-0.500000000000000");
}

// The sample job's data: its CSV, format definition and mapping file fit the exporter, and every
// sample image gets a valid document.
TEST_F(ImageManagerExport, SampleJobDataGivesOneValidDocumentPerImage)
{
    const std::string samples = ORVANE_SAMPLES_DIR;
    std::ifstream csv(samples + "/images.csv");
    ASSERT_TRUE(csv.is_open());
    std::string line;
    // Takes the header line off the stream, so the loop further down starts with the first record.
    ASSERT_TRUE(std::getline(csv, line));
    StringList header;
    UTILITIES::split(wide(line), header, UTXT(";"));

    // Columns and kinds as the format definition declares them.
    pugi::xml_document definition;
    ASSERT_TRUE(definition.load_file((samples + "/images-format.xml").c_str()));
    // Translates the type names of the format definition into validator types. The definition
    // gives the type as the name of a child element and not as text, which is why the loop reads
    // first_child().name().
    const std::map<std::string, String> kinds = {{"double", UTILITIES::Validator::DOUBLE_TYPE},
                                                 {"integer", UTILITIES::Validator::INTEGER_TYPE},
                                                 {"string", UTILITIES::Validator::STRING_TYPE},
                                                 {"datum", UTILITIES::Validator::DATE_TYPE},
                                                 {"zeit", UTILITIES::Validator::TIME_TYPE}};
    StringList names;
    ValidatorList validators;
    for (const auto& column : definition.select_nodes("/CSVInputXML/spalte"))
    {
        names.push_back(wide(column.node().child_value("name")));
        const std::string kind = column.node().child("datentyp").first_child().name();
        // Stops with the unknown type name before at() would throw for it.
        ASSERT_EQ(kinds.count(kind), 1u) << kind;
        validators.push_back(UTILITIES::createValidator(
            kinds.at(kind), std::string(column.node().child_value("optional")) == "true", {}));
    }
    // Records are split by position, so the columns of the definition must be the same as those of
    // the CSV header and in the same order.
    ASSERT_EQ(names, header);
    storage.setColumns(names, std::move(validators));

    // The position of the image column is used as an index into every record, which requires that
    // a column named FILE exists.
    const auto imageColumn = std::find(names.begin(), names.end(), UTXT("FILE")) - names.begin();
    // The sample names lie in a subfolder, and the exporter creates none, so it has to exist
    // before the export.
    std::filesystem::create_directory(folder.native("images"));
    std::vector<std::string> images;
    while (std::getline(csv, line))
    {
        StringList values;
        UTILITIES::split(wide(line), values, UTXT(";"));
        ASSERT_EQ(values.size(), names.size()) << line;
        const std::string image = narrow(values[imageColumn]);
        // Looks for the image in the samples folder before the value is redirected into the
        // scratch folder. Documents are thus written beside no real sample, and the images
        // themselves are not copied.
        EXPECT_TRUE(std::filesystem::is_regular_file(samples + "/" + image)) << image;
        images.push_back(image);
        values[imageColumn] = wide(folder.native(image));
        // Unlike the other tests, the columns carry the validators of the definition here, so a
        // sample value of the wrong kind is already refused when the record is added.
        ASSERT_TRUE(storage.addRecord(values)) << line << ": " << narrow(storage.getErrorMessage());
    }
    ASSERT_EQ(images.size(), 3u);

    ASSERT_TRUE(exporter->getSettings().setValue(Exporter::MAPPING_FILE,
                                                 wide(samples + "/images-mapping.xml"), true));
    ASSERT_TRUE(exporter->exportData({}, storage));
    EXPECT_TRUE(protocol.contains("Export process finished. 3 datasets exported."))
        << testing::PrintToString(protocol.texts());
    for (const auto& image : images)
    {
        SCOPED_TRACE(image);
        std::string errors;
        EXPECT_TRUE(isValidIso19139(folder.native(image + ".xml"), errors)) << errors;
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(folder.native(image + ".xml").c_str()));
        // The sample names contain a folder, but the title uses only the file name.
        EXPECT_EQ(textAt(xml, CITATION + "/gmd:title/gco:CharacterString"),
                  "Coverage File: " + std::filesystem::path(image).filename().string());
        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:resourceFormat/@xlink:title"),
                  (std::vector<std::string>{"FORMAT", "SENSOR"}));
    }
}
