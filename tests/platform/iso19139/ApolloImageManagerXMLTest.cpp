/*
 * Builds ISO 19139 metadata documents from sample records, writes them with marshal and examines
 * the files: against the schemas, by XPath, through OWSLib and as raw text. recordTable supplies
 * the records and buildDocument turns one into a document; expectedKeywords and hasBox repeat its
 * conditions so that the tests know which parts must be absent. More specific tests take one
 * record from the table and change what they are about. The tests for failed writes compare the
 * result code, the old content and the folder's entries, as a write must either finish or leave
 * things as they were.
 */
#include "iso19139/gmd/ApolloImageManagerXML.h"

#include "support/OwsLibReader.h"
#include "support/SchemaValidator.h"
#include "support/ScratchFolder.h"
#include "support/XPathText.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using TESTING::textAt;
using TESTING::textsAt;
using UTILITIES::Date;
using UTILITIES::String;
using UTILITIES::Time;

namespace
{
using TESTING::readFile;

// The stream is a temporary that ends with the statement, so the content is written out and the
// file closed before the caller goes on.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Records and expectations are kept in UTF-8, while the document and marshal take wide strings.
String wide(const std::string& utf8) { return UTILITIES::narrowToWide(utf8); }

// These paths build on one another. Constants in one source file are initialised in the order they
// are written, so IDENT must stay above CITATION and EXTENT, and EXTENT above PERIOD.
const std::string IDENT = "/gmd:MD_Metadata/gmd:identificationInfo/gmd:MD_DataIdentification";
const std::string CITATION = IDENT + "/gmd:citation/gmd:CI_Citation";
const std::string EXTENT = IDENT + "/gmd:extent/gmd:EX_Extent";
const std::string PERIOD =
    EXTENT + "/gmd:temporalElement/gmd:EX_TemporalExtent/gmd:extent/gml:TimePeriod";
const std::string PARTY = "/gmd:MD_Metadata/gmd:contact/gmd:CI_ResponsibleParty";

struct Contact
{
    // FULL_CONTACT fills these members by position. A changed order would still compile, as they
    // are all strings, but would put texts into the wrong elements.
    std::string person, organisation, position, phone, fax, street, city, zip, country, email, role;
};

struct CitationDate
{
    std::string type;
    Date date;
    // Decides the element: without a time the date is written as gco:Date, with one as
    // gco:DateTime.
    std::optional<Time> time;
};

struct Bounds
{
    // Records fill the bounds by position in this order. Each can be absent on its own, but a box
    // is written only when all four are set.
    std::optional<double> north, south, west, east;
};

struct Format
{
    // The column becomes the xlink:title attribute of the resource format, the value becomes the
    // name inside it.
    std::string column, value;
};

// One image record as the catalogue exporter fills it into a document.
struct Record
{
    // Labels the record in failure messages and is not written to the document.
    std::string name;
    std::string fileName;
    std::string baseName;
    std::vector<std::string> keywords;
    Bounds bounds;
    std::vector<CitationDate> dates;
    Date recordingStart;
    // When absent, 12:00:00 is written in its place. The same holds for the end time.
    std::optional<Time> recordingStartTime;
    Date recordingEnd;
    std::optional<Time> recordingEndTime;
    std::string quality;
    Contact contact;
    std::vector<Format> formats;
    // The begin position as it must stand in the file. It is spelled out by hand so that the
    // expectation does not depend on the date formatting under test.
    std::string expectedBegin;
};

// Parts are filled in place through the references that the select, get and append calls return.
// The identification is the exception: it is built on its own and moved in at the end.
gmd::c_ApolloImageManagerXML buildDocument(const Record& r)
{
    gmd::c_ApolloImageManagerXML document;
    auto& metadata = document.select_MD_Metadata();
    metadata.get_dateStamp().set_nilDate();
    metadata.set_metadataStandardName(UTXT("ISO19115"));
    metadata.append_contentInfo().get_imageQualityCode().set_code(wide(r.quality));

    auto& party = metadata.append_contact();
    party.set_individualName(wide(r.contact.person));
    party.set_organisationName(wide(r.contact.organisation));
    party.set_positionName(wide(r.contact.position));
    auto& phone = party.get_contactInfo().get_phone();
    phone.append_voice(wide(r.contact.phone));
    phone.append_facsimile(wide(r.contact.fax));
    auto& address = party.get_contactInfo().get_address();
    address.append_deliveryPoint(wide(r.contact.street));
    address.set_city(wide(r.contact.city));
    address.set_postalCode(wide(r.contact.zip));
    address.set_country(wide(r.contact.country));
    address.append_electronicMailAddress(wide(r.contact.email));
    // The role goes into the codeListValue attribute and also into the element's text; the tests
    // read both.
    party.get_role().set_codeListValue(wide(r.contact.role));
    party.get_role().set_value(wide(r.contact.role));

    auto& info = metadata.append_identificationInfo();
    // The references taken below, such as citation, extent and period, point into this local
    // object, so they must not be used after the move near the end of the function.
    gmd::c_MD_DataIdentification_Type identification;
    auto& citation = identification.get_citation();
    citation.set_title(UTXT("Coverage File: ") + wide(r.fileName));
    citation.append_alternateTitle(wide(r.baseName));
    // A record without dates appends nothing here, and the written citation then carries a date
    // element marked as missing.
    for (const auto& d : r.dates)
    {
        auto& entry = citation.append_date();
        if (d.time)
            entry.get_date().set_DateTime(d.date, *d.time);
        else
            entry.get_date().set_Date(d.date);
        entry.get_dateType().set_codeListValue(wide(d.type));
        entry.get_dateType().set_value(wide(d.type));
    }
    identification.set_abstract(UTXT("Coverage"));
    identification.append_language(UTXT("en"));

    // Empty keywords are dropped before a group is opened. Otherwise a record with two empty
    // keywords would get a keyword group with nothing in it.
    std::vector<std::string> keywords;
    for (const auto& k : r.keywords)
        if (!k.empty())
            keywords.push_back(k);
    if (!keywords.empty())
    {
        auto& group = identification.append_descriptiveKeywords();
        for (const auto& k : keywords)
            group.append_keyword(wide(k));
    }

    auto& extent = identification.append_extent();
    auto& geographic = extent.append_geographicElement();
    const Bounds& b = r.bounds;
    // All or nothing: if one bound is absent, the other three are not written either, and the
    // geographic element only carries the reason unknown. The test also makes the dereferences
    // inside the block valid.
    if (b.north && b.south && b.west && b.east)
    {
        auto& box = geographic.select_EX_GeographicBoundingBox();
        box.set_northBoundLatitude(*b.north);
        box.set_southBoundLatitude(*b.south);
        box.set_westBoundLongitude(*b.west);
        box.set_eastBoundLongitude(*b.east);
    }
    else
        geographic.set_nilReason(UTXT("unknown"));
    auto& period = extent.append_temporalElement().get_extent();
    // A begin position always has a time in these documents; noon stands in when the record has
    // none, so 1 February 2009 becomes 2009-02-01T12:00:00Z.
    period.set_beginPosition(r.recordingStart, r.recordingStartTime.value_or(Time(12, 0, 0)));
    period.set_endPosition(r.recordingEnd, r.recordingEndTime.value_or(Time(12, 0, 0)));

    for (const auto& f : r.formats)
    {
        auto& format = identification.append_resourceFormat();
        // The title sits on the resourceFormat element itself, while name and version belong to
        // the MD_Format inside it.
        format.set_title(wide(f.column));
        format.get_MD_Format().set_name(wide(f.value));
        format.get_MD_Format().set_version(UTXT("unknown"));
    }
    info.set_MD_DataIdentification(std::move(identification));
    return document;
}

const Contact FULL_CONTACT{"Anna Berg",   "Landesamt",        "Referentin",    "+49 89 1234",
                           "+49 89 1235", "Hauptstraße 1",    "München",       "80331",
                           "Deutschland", "anna@example.org", "pointOfContact"};

// Each record after the first is a copy of the full one with a few parts changed, so a failure
// points at those parts. The order matters: several tests take front() as the full record, and the
// encoding test takes back() as the one with special characters. New records belong in between.
std::vector<Record> recordTable()
{
    Record full;
    full.name = "full record";
    full.fileName = "img.tif";
    full.baseName = "img";
    full.keywords = {"Luftbild"};
    // North, south, west, east. The values are sums of powers of two, so they survive the way
    // through decimal text unchanged and can be compared for equality.
    full.bounds = {48.5, 47.25, 11.125, 12.0};
    // Date takes day, month, year: Date(17, 5, 2010) is written as 2010-05-17. The three entries
    // mix dates with and without a time, and one has fractional seconds.
    full.dates = {{"publication", Date(17, 5, 2010), Time(8, 30, 0)},
                  {"creation", Date(1, 2, 2009), std::nullopt},
                  {"revision", Date(3, 4, 2011), Time(23, 59, 59.5)}};
    full.recordingStart = Date(1, 2, 2009);
    full.recordingStartTime = Time(8, 5, 0);
    // No record in the table sets an end time, so the end is 2009-02-02T12:00:00Z for all of them.
    full.recordingEnd = Date(2, 2, 2009);
    full.quality = "50";
    full.contact = FULL_CONTACT;
    full.formats = {{"FORMAT", "GeoTIFF"}, {"SENSOR", "DMC"}};
    full.expectedBegin = "2009-02-01T08:05:00Z";

    Record noTimes = full;
    noTimes.name = "no times";
    noTimes.dates = {{"publication", Date(17, 5, 2010), std::nullopt}};
    noTimes.recordingStartTime.reset();
    noTimes.expectedBegin = "2009-02-01T12:00:00Z";
    // All contact texts are empty here, the role included, and the document must still satisfy the
    // schemas.
    noTimes.contact = Contact{};

    Record noKeywords = full;
    noKeywords.name = "no keywords";
    // Two empty keywords instead of an empty list, so that the filter has something to drop before
    // the group is left out.
    noKeywords.keywords = {"", ""};
    noKeywords.dates.clear();
    noKeywords.formats.clear();

    Record severalKeywords = full;
    severalKeywords.name = "several keywords";
    // The gap in the middle must vanish: a, b and c are expected, in this order and in one group.
    severalKeywords.keywords = {"a", "", "b", "c"};

    Record missingBound = full;
    missingBound.name = "one missing bound";
    missingBound.bounds.east.reset();

    Record special = full;
    // Puts markup characters and umlauts into element texts and, through the format's column, into
    // an attribute value, where the escaping differs.
    special.name = "umlauts and ampersand";
    special.fileName = "Müller & Söhne.tif";
    special.baseName = "Müller & Söhne";
    special.keywords = {"Straße & Weg", "<Höhe>"};
    special.contact.person = "Jörg Größ & \"Co\"";
    special.contact.organisation = "Ämter <Süd>";
    special.formats = {{"FORMAT & TYP", "Tiff <8 bit> & mehr"}};

    return {full, noTimes, noKeywords, severalKeywords, missingBound, special};
}

// Applies the same filter as buildDocument. An empty result also means that no keyword group may
// be in the file.
std::vector<std::string> expectedKeywords(const Record& r)
{
    std::vector<std::string> keywords;
    for (const auto& k : r.keywords)
        if (!k.empty())
            keywords.push_back(k);
    return keywords;
}

// The condition under which buildDocument writes a box, kept here so that the tests know which
// branch to expect.
bool hasBox(const Record& r)
{
    return r.bounds.north && r.bounds.south && r.bounds.west && r.bounds.east;
}

// GoogleTest creates a new fixture object for each test, so each gets its own folder. The tests
// that compare the full list of entries rely on that.
class ApolloImageManagerXMLTest : public ::testing::Test
{
protected:
    std::string pathOf(const std::string& name) const { return m_folder.native(name); }

    // Writes the document and checks it against the ISO 19139 schemas.
    void writeValid(const gmd::c_ApolloImageManagerXML& document, const std::string& path)
    {
        // An ASSERT ends only this helper. The calling tests go on and load the file themselves,
        // which fails in turn if nothing was written.
        ASSERT_EQ(document.marshal(wide(path)), lmx::ELMX_OK);
        const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
        // Checked first, so that schemas that cannot be loaded are reported as such and not as a
        // defect of the document.
        ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
        std::string errors;
        EXPECT_TRUE(validator.validateFile(path, errors)) << errors << "\n" << readFile(path);
    }

    TESTING::ScratchFolder m_folder;
};
} // namespace

TEST_F(ApolloImageManagerXMLTest, EveryRecordShapeGivesAValidDocumentWithItsContents)
{
    int n = 0;
    for (const auto& r : recordTable())
    {
        SCOPED_TRACE(r.name);
        // Each record gets a file of its own, so no check can read what an earlier record left.
        const std::string path = pathOf("doc" + std::to_string(++n) + ".xml");
        writeValid(buildDocument(r), path);

        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(path.c_str()));
        EXPECT_EQ(textAt(xml, CITATION + "/gmd:title/gco:CharacterString"),
                  "Coverage File: " + r.fileName);
        EXPECT_EQ(textAt(xml, CITATION + "/gmd:alternateTitle/gco:CharacterString"), r.baseName);

        const std::string box = EXTENT + "/gmd:geographicElement/gmd:EX_GeographicBoundingBox";
        if (hasBox(r))
        {
            // The numbers are compared, not their texts, because the file holds decimals padded
            // with zeros; 48.5 stands there as 48.500000000000000.
            EXPECT_EQ(std::stod(textAt(xml, box + "/gmd:northBoundLatitude/gco:Decimal")),
                      *r.bounds.north);
            EXPECT_EQ(std::stod(textAt(xml, box + "/gmd:southBoundLatitude/gco:Decimal")),
                      *r.bounds.south);
            EXPECT_EQ(std::stod(textAt(xml, box + "/gmd:westBoundLongitude/gco:Decimal")),
                      *r.bounds.west);
            EXPECT_EQ(std::stod(textAt(xml, box + "/gmd:eastBoundLongitude/gco:Decimal")),
                      *r.bounds.east);
        }
        else
        {
            // The reading helpers return <absent> when the path matches nothing, which keeps a
            // missing element apart from an empty one.
            EXPECT_EQ(textAt(xml, box), "<absent>");
            EXPECT_EQ(textAt(xml, EXTENT + "/gmd:geographicElement/@gco:nilReason"), "unknown");
        }

        EXPECT_EQ(textAt(xml, PERIOD + "/gml:beginPosition"), r.expectedBegin);
        EXPECT_EQ(textAt(xml, PERIOD + "/gml:endPosition"), "2009-02-02T12:00:00Z");
        EXPECT_EQ(textAt(xml,
                         "/gmd:MD_Metadata/gmd:contentInfo/gmd:MD_ImageDescription/"
                         "gmd:imageQualityCode/gmd:MD_Identifier/gmd:code/gco:CharacterString"),
                  r.quality);

        EXPECT_EQ(textAt(xml, PARTY + "/gmd:individualName/gco:CharacterString"), r.contact.person);
        EXPECT_EQ(textAt(xml, PARTY + "/gmd:organisationName/gco:CharacterString"),
                  r.contact.organisation);
        EXPECT_EQ(textAt(xml, PARTY + "/gmd:contactInfo/gmd:CI_Contact/gmd:address/gmd:CI_Address/"
                                      "gmd:electronicMailAddress/gco:CharacterString"),
                  r.contact.email);
        EXPECT_EQ(textAt(xml, PARTY + "/gmd:role/gmd:CI_RoleCode/@codeListValue"), r.contact.role);

        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:descriptiveKeywords/gmd:MD_Keywords/gmd:keyword/"
                                       "gco:CharacterString"),
                  expectedKeywords(r));
        // The keywords share one group. Without any keyword the group itself must be gone, not
        // just be empty.
        EXPECT_EQ(xml.select_nodes((IDENT + "/gmd:descriptiveKeywords").c_str()).size(),
                  expectedKeywords(r).empty() ? 0u : 1u);

        std::vector<std::string> titles, names;
        for (const auto& f : r.formats)
        {
            titles.push_back(f.column);
            names.push_back(f.value);
        }
        // The texts come in document order and are compared with the order in the record, so
        // swapped formats would show.
        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:resourceFormat/@xlink:title"), titles);
        EXPECT_EQ(textsAt(xml, IDENT + "/gmd:resourceFormat/gmd:MD_Format/gmd:name/"
                                       "gco:CharacterString"),
                  names);

        if (r.dates.empty())
        {
            EXPECT_EQ(textAt(xml, CITATION + "/gmd:date/@gco:nilReason"), "missing");
        }
        // A date marked as missing has no CI_Date inside, so the count is 0 for a record without
        // dates and 3 for the full one.
        EXPECT_EQ(xml.select_nodes((CITATION + "/gmd:date/gmd:CI_Date").c_str()).size(),
                  r.dates.size());
    }
}

// Reads the same records back with OWSLib instead of XPath, as a reader that shares no paths or
// namespaces with these tests.
TEST_F(ApolloImageManagerXMLTest, OwsLibReadsBackWhatWasWritten)
{
    int n = 0;
    for (const auto& r : recordTable())
    {
        SCOPED_TRACE(r.name);
        const std::string path = pathOf("owslib" + std::to_string(++n) + ".xml");
        ASSERT_EQ(buildDocument(r).marshal(wide(path)), lmx::ELMX_OK);

        TESTSUPPORT::OwsLibReader reader;
        ASSERT_TRUE(reader.read(path)) << reader.getError();
        EXPECT_EQ(reader.get("title"), "Coverage File: " + r.fileName);
        EXPECT_EQ(reader.get("alternatetitle"), r.baseName);
        if (hasBox(r))
        {
            // In the reader's box x is the longitude and y the latitude: minx is west, maxx east,
            // miny south and maxy north. A mix-up of the axes would show here.
            EXPECT_EQ(std::stod(reader.get("bbox.minx")), *r.bounds.west);
            EXPECT_EQ(std::stod(reader.get("bbox.maxx")), *r.bounds.east);
            EXPECT_EQ(std::stod(reader.get("bbox.miny")), *r.bounds.south);
            EXPECT_EQ(std::stod(reader.get("bbox.maxy")), *r.bounds.north);
        }
        else
            EXPECT_EQ(reader.get("bbox.minx"), "<absent>");
        EXPECT_EQ(reader.get("temporal.begin"), r.expectedBegin);
        EXPECT_EQ(reader.get("temporal.end"), "2009-02-02T12:00:00Z");

        // OWSLib reports empty texts as absent.
        const auto expectText = [](const std::string& value)
        { return value.empty() ? std::string("<absent>") : value; };
        EXPECT_EQ(reader.get("contact.0.name"), expectText(r.contact.person));
        EXPECT_EQ(reader.get("contact.0.organization"), expectText(r.contact.organisation));
        EXPECT_EQ(reader.get("contact.0.position"), expectText(r.contact.position));
        EXPECT_EQ(reader.get("contact.0.phone"), expectText(r.contact.phone));
        EXPECT_EQ(reader.get("contact.0.fax"), expectText(r.contact.fax));
        EXPECT_EQ(reader.get("contact.0.address"), expectText(r.contact.street));
        EXPECT_EQ(reader.get("contact.0.city"), expectText(r.contact.city));
        EXPECT_EQ(reader.get("contact.0.postcode"), expectText(r.contact.zip));
        EXPECT_EQ(reader.get("contact.0.country"), expectText(r.contact.country));
        EXPECT_EQ(reader.get("contact.0.email"), expectText(r.contact.email));
        // Compared as it stands, without expectText: for the record with an empty contact the
        // reader must give an empty text here, not <absent>.
        EXPECT_EQ(reader.get("contact.0.role"), r.contact.role);

        const auto keywords = expectedKeywords(r);
        for (std::size_t i = 0; i < keywords.size(); ++i)
            EXPECT_EQ(reader.get("keyword." + std::to_string(i)), keywords[i]);
        // One index past the last keyword must be absent, so that no surplus keyword, such as an
        // empty one, goes unnoticed.
        EXPECT_EQ(reader.get("keyword." + std::to_string(keywords.size())), "<absent>");
    }
}

TEST_F(ApolloImageManagerXMLTest, WritesZeroPaddedDatesAndTimesInTheirSchemaElements)
{
    struct Case
    {
        std::string name;
        Date date;
        std::optional<Time> time;
        std::string element;
        std::string text;
    };
    // Seconds of 59.9999999 are cut to 59.999999; rounding them would give 60, which is no valid
    // second and would have to carry into the minute. Whole seconds have no fraction, 59.25 keeps
    // just its two digits, and the year 987 is padded to four digits.
    const std::vector<Case> cases = {
        {"date without time", Date(1, 2, 2009), std::nullopt, "gco:Date", "2009-02-01"},
        {"date with time", Date(17, 5, 2010), Time(8, 5, 0), "gco:DateTime", "2010-05-17T08:05:00"},
        {"fractional seconds", Date(3, 4, 2011), Time(23, 59, 59.25), "gco:DateTime",
         "2011-04-03T23:59:59.25"},
        {"seconds that round to a full minute", Date(3, 4, 2011), Time(10, 0, 59.9999999),
         "gco:DateTime", "2011-04-03T10:00:59.999999"},
        {"year below 1000", Date(5, 3, 987), std::nullopt, "gco:Date", "0987-03-05"},
    };
    Record r = recordTable().front();
    r.dates.clear();
    // All cases go into one document as successive dates, so the index of a date in the file is
    // the index of its case.
    for (const auto& c : cases)
        r.dates.push_back({"creation", c.date, c.time});
    r.recordingStart = Date(9, 8, 2007);
    // 5.5 seconds must become 05.5: padded in front of the point, with no zeros added behind it.
    r.recordingStartTime = Time(7, 6, 5.5);
    const std::string path = pathOf("dates.xml");
    writeValid(buildDocument(r), path);

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));
    const auto dates = xml.select_nodes((CITATION + "/gmd:date/gmd:CI_Date/gmd:date").c_str());
    ASSERT_EQ(dates.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // By default pugixml drops text that is only white space, so the first child is the gco
        // element and not the indentation before it.
        const auto value = dates[i].node().first_child();
        EXPECT_EQ(std::string(value.name()), cases[i].element);
        EXPECT_EQ(std::string(value.child_value()), cases[i].text);
    }
    EXPECT_EQ(textAt(xml, PERIOD + "/gml:beginPosition"), "2007-08-09T07:06:05.5Z");
}

TEST_F(ApolloImageManagerXMLTest, CodeListsCarryTheStandardCodeListAddressAndCode)
{
    const std::string path = pathOf("codes.xml");
    writeValid(buildDocument(recordTable().front()), path);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));

    const std::string role = PARTY + "/gmd:role/gmd:CI_RoleCode";
    EXPECT_EQ(textAt(xml, role + "/@codeList"),
              "http://standards.iso.org/iso/19139/resources/gmxCodelists.xml#CI_RoleCode");
    EXPECT_EQ(textAt(xml, role + "/@codeListValue"), "pointOfContact");
    EXPECT_EQ(textAt(xml, role), "pointOfContact");

    // The full record has three dates, so each query gives three texts, in the order in which the
    // dates were added.
    const std::string type = CITATION + "/gmd:date/gmd:CI_Date/gmd:dateType/gmd:CI_DateTypeCode";
    EXPECT_EQ(
        textsAt(xml, type + "/@codeList"),
        std::vector<std::string>(3, "http://standards.iso.org/iso/19139/resources/gmxCodelists.xml#"
                                    "CI_DateTypeCode"));
    EXPECT_EQ(textsAt(xml, type + "/@codeListValue"),
              (std::vector<std::string>{"publication", "creation", "revision"}));
    EXPECT_EQ(textsAt(xml, type),
              (std::vector<std::string>{"publication", "creation", "revision"}));
}

TEST_F(ApolloImageManagerXMLTest, TimePeriodsGetIdsUniqueInTheDocument)
{
    Record r = recordTable().front();
    gmd::c_ApolloImageManagerXML document = buildDocument(r);
    // Index 0 is the identification that buildDocument appended; the reference allows changes to
    // the document after it has been built.
    auto& identification =
        document.select_MD_Metadata().get_identificationInfo(0).get_MD_DataIdentification();
    // The second extent holds two periods, so the ids must differ within one extent as well as
    // between extents.
    auto& second = identification.append_extent();
    second.append_temporalElement().get_extent().set_beginPosition(Date(1, 1, 2000), Time());
    second.append_temporalElement().get_extent().set_beginPosition(Date(2, 1, 2000), Time());
    const std::string path = pathOf("periods.xml");
    writeValid(document, path);

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));
    auto ids = textsAt(xml, "//gml:TimePeriod/@gml:id");
    // One period comes from buildDocument and two were added above.
    ASSERT_EQ(ids.size(), 3u);
    // std::unique finds only neighbouring duplicates, so the ids have to be sorted first.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // A period without an end is still valid: its end is indeterminate.
    EXPECT_EQ(textsAt(xml, "//gml:endPosition/@indeterminatePosition").size(), 2u);
}

TEST_F(ApolloImageManagerXMLTest, DecimalsKeepThePointUnderAGermanLocale)
{
    // Setting a named global locale also changes the C locale, so both streams and printf-like
    // functions would now write a decimal comma. The constructor throws if the system does not
    // have this locale.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    // Restores the locale in a destructor, so that it also happens when an ASSERT leaves the test
    // early; otherwise later tests in the same process would run under German rules.
    struct RestoreLocale
    {
        std::locale previous;
        ~RestoreLocale()
        {
            std::locale::global(previous);
            std::setlocale(LC_ALL, "C");
        }
    } restore{previous};

    Record r = recordTable().front();
    // These need not be real coordinates. The tiny negative value must keep its sign and all
    // fifteen decimals instead of turning into exponent form, and the large one must get no
    // grouping marks.
    r.bounds = {10.5, -0.000000000000001, 1234567.25, 0.0};
    const std::string path = pathOf("decimals.xml");
    writeValid(buildDocument(r), path);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));
    const std::string box = EXTENT + "/gmd:geographicElement/gmd:EX_GeographicBoundingBox";
    EXPECT_EQ(textAt(xml, box + "/gmd:northBoundLatitude/gco:Decimal"), "10.500000000000000");
    EXPECT_EQ(textAt(xml, box + "/gmd:southBoundLatitude/gco:Decimal"), "-0.000000000000001");
    EXPECT_EQ(textAt(xml, box + "/gmd:westBoundLongitude/gco:Decimal"), "1234567.250000000000000");
    EXPECT_EQ(textAt(xml, box + "/gmd:eastBoundLongitude/gco:Decimal"), "0.000000000000000");
}

TEST_F(ApolloImageManagerXMLTest, WritesUtf8WithDeclarationTabIndentationAndNamespaces)
{
    const std::string path = pathOf("format.xml");
    // The last record is the one with umlauts, ampersands and quotes.
    Record r = recordTable().back();
    ASSERT_EQ(buildDocument(r).marshal(wide(path)), lmx::ELMX_OK);
    const std::string text = readFile(path);

    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // file without searching the rest.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gmd:MD_Metadata ", 0), 0u);
    for (const char* declaration : {"xmlns:gmd=\"http://www.isotc211.org/2005/gmd\"",
                                    "xmlns:gco=\"http://www.isotc211.org/2005/gco\"",
                                    "xmlns:gml=\"http://www.opengis.net/gml/3.2\"",
                                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\""})
        EXPECT_NE(text.find(declaration), std::string::npos) << declaration;
    // The umlauts are given as UTF-8 bytes, C3 B6 for ö and C3 9F for ß, so the check does not
    // depend on how this source is encoded. The quotes around Co stay as they are because in
    // element text they need no escaping.
    EXPECT_NE(
        text.find("\n\t<gmd:contact>\n\t\t<gmd:CI_ResponsibleParty>\n\t\t\t<gmd:individualName>"
                  "\n\t\t\t\t<gco:CharacterString>J\xC3\xB6rg Gr\xC3\xB6\xC3\x9F &amp; \"Co\""
                  "</gco:CharacterString>\n"),
        std::string::npos)
        << text;
    // Lines end in a line feed alone, and the last line has one too.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

// Text escapes &, < and >; attribute values escape &, < and the quote, and keep tabs and line
// ends as character references; an empty text is an element pair, an element without content
// one empty-element tag.
TEST_F(ApolloImageManagerXMLTest, EscapesTextAndAttributeValuesAndWritesEmptyElements)
{
    gmd::c_ApolloImageManagerXML document = buildDocument(recordTable().front());
    // A second contact, so the special texts stand beside the ordinary ones of the first.
    gmd::c_CI_ResponsibleParty_Type& party = document.select_MD_Metadata().append_contact();
    const String special = L"A & B <\"x\"> 'y'\t\n\r";
    party.set_individualName(special);
    party.set_organisationName(String());
    party.get_role().set_codeListValue(special);
    party.get_role().set_value(UTXT("v"));
    const std::string path = pathOf("escaped.xml");
    ASSERT_EQ(document.marshal(wide(path)), lmx::ELMX_OK);
    const std::string text = readFile(path);

    // The same string is expected in two forms, since text and attribute values follow different
    // rules: > is escaped only in the text, while quotes, tabs and line ends are escaped only in
    // the attribute. The last entry is an element that buildDocument never fills.
    for (const char* expected :
         {"\t\t\t<gmd:individualName>\n\t\t\t\t<gco:CharacterString>A &amp; B &lt;\"x\"&gt; "
          "'y'\t\n\r</gco:CharacterString>\n\t\t\t</gmd:individualName>\n",
          " codeListValue=\"A &amp; B &lt;&quot;x&quot;> "
          "'y'&#09;&#10;&#13;\">v</gmd:CI_RoleCode>\n",
          "\t\t\t<gmd:organisationName>\n\t\t\t\t<gco:CharacterString></gco:CharacterString>\n",
          "\t\t\t<gmd:attributeDescription gco:nilReason=\"missing\" />\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));
    const auto codes = textsAt(xml, PARTY + "/gmd:role/gmd:CI_RoleCode/@codeListValue");
    ASSERT_EQ(codes.size(), 2u);
    // An XML parser turns raw tabs and line ends in an attribute value into spaces. They come back
    // unchanged here because they were written as character references.
    EXPECT_EQ(codes.back(), "A & B <\"x\"> 'y'\t\n\r");
}

TEST_F(ApolloImageManagerXMLTest, CharactersXmlCannotCarryAreReplaced)
{
    Record r = recordTable().front();
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, \x01b would be the single character 0x1B.
    r.contact.person = "a\x01"
                       "b";
    gmd::c_ApolloImageManagerXML document = buildDocument(r);
    // 0xD800 is half of a surrogate pair. Alone it is no character and has no valid form in UTF-8.
    document.select_MD_Metadata().append_contact().set_individualName(String(1, wchar_t(0xD800)));
    const std::string path = pathOf("control.xml");
    writeValid(document, path);

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));
    // EF BF BD is the replacement character U+FFFD. Each bad character becomes exactly one of them
    // and the text around it stays.
    EXPECT_EQ(textsAt(xml, PARTY + "/gmd:individualName/gco:CharacterString"),
              (std::vector<std::string>{"a\xEF\xBF\xBD"
                                        "b",
                                        "\xEF\xBF\xBD"}));
}

TEST_F(ApolloImageManagerXMLTest, ReplacesAnExistingDocumentWithUsualPermissions)
{
    const std::string path = pathOf("img.tif.xml");
    writeFile(path, "old");
    // The mask of the calling shell would otherwise decide the outcome: 0666 without the bits of
    // 022 gives 0644. It is put back before the first ASSERT, so a failure cannot leave it changed
    // for later tests.
    const mode_t previousMask = ::umask(022);
    const auto result = buildDocument(recordTable().front()).marshal(wide(path));
    ::umask(previousMask);
    ASSERT_EQ(result, lmx::ELMX_OK);

    EXPECT_NE(readFile(path).find("Coverage File: img.tif"), std::string::npos);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Temporary files are often created as 0600; a document with such permissions could not be
    // read by other users.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The folder holds the document alone, so nothing that the write used on the way has stayed
    // behind.
    EXPECT_EQ(m_folder.entries(), std::vector<std::string>{"img.tif.xml"});
}

TEST_F(ApolloImageManagerXMLTest, UnwritableTargetGivesUnableToOpenFileAndWritesNothing)
{
    const std::string file = pathOf("plain.txt");
    writeFile(file, "x");
    const std::string folderTarget = pathOf("folder.xml");
    std::filesystem::create_directory(folderTarget);
    const std::string readOnly = pathOf("readonly");
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);

    struct Case
    {
        std::string name;
        std::string target;
    };
    // The causes differ, a missing parent, a file in place of a parent and a folder in place of
    // the target, but the caller gets the same code and text for all of them.
    std::vector<Case> cases = {
        {"missing folder", pathOf("missing/img.tif.xml")},
        {"folder is a file", file + "/img.tif.xml"},
        {"target is a folder", folderTarget},
    };
    // Permissions do not hold back the superuser.
    if (::geteuid() != 0)
        cases.push_back({"read-only folder", readOnly + "/img.tif.xml"});

    // Built once and written to each target; marshal works on a const document, so a failed
    // attempt does not use it up.
    const auto document = buildDocument(recordTable().front());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = document.marshal(wide(c.target));
        EXPECT_EQ(result, lmx::ELMX_NO_FILE);
        EXPECT_EQ(lmx::get_error_description(result), "Unable to open file");
    }
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
    // The folder standing at the target path must neither be replaced by the document nor receive
    // a file.
    EXPECT_TRUE(std::filesystem::is_empty(folderTarget));
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
    // Exactly what the test created itself: the missing folder was not made on the way, and no
    // temporary file was left.
    EXPECT_EQ(m_folder.entries(),
              (std::vector<std::string>{"folder.xml", "plain.txt", "readonly"}));
    ::chmod(readOnly.c_str(), 0755);
}

TEST_F(ApolloImageManagerXMLTest, FailedWriteLeavesTheExistingDocumentAndNoTemporaryFile)
{
    const std::string path = pathOf("img.tif.xml");

    {
        SCOPED_TRACE("number that cannot be written");
        writeFile(path, "old document");
        Record r = recordTable().front();
        // NaN counts as a value that is set, so buildDocument still writes the box. A schema
        // decimal has no form for it, and marshal must fail without touching the old document.
        r.bounds.north = std::nan("");
        EXPECT_EQ(buildDocument(r).marshal(wide(path)), lmx::ELMX_BAD_VALUE_FORMAT);
        EXPECT_EQ(readFile(path), "old document");
        EXPECT_EQ(m_folder.entries(), std::vector<std::string>{"img.tif.xml"});
    }
    {
        SCOPED_TRACE("file size limit reached while writing");
        writeFile(path, "old document");
        // Built before the limit is set, so that only the writing runs under it.
        const auto document = buildDocument(recordTable().front());
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets the write call fail with an error that marshal can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        // 64 bytes is far less than a document needs, so the write breaks off midway. Only the
        // soft limit is lowered, which an ordinary process may raise again afterwards.
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto result = document.marshal(wide(path));
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // Limit and signal handling are both back to normal before the first check, since the
        // limit would apply to any other file the test process writes.
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_EQ(result, lmx::ELMX_UNDEFINED_ERROR);
        EXPECT_FALSE(lmx::get_error_description(result).empty());
        // The old text is still whole although part of the new one had been written, so the
        // document cannot have been overwritten in place.
        EXPECT_EQ(readFile(path), "old document");
        EXPECT_EQ(m_folder.entries(), std::vector<std::string>{"img.tif.xml"});
    }
}

TEST_F(ApolloImageManagerXMLTest, DocumentWithoutMetadataIsNotWritten)
{
    // select_MD_Metadata has not been called, so there is no root element to write. That is an
    // error, unlike a root whose parts are unfilled, and it must not leave even an empty file.
    const gmd::c_ApolloImageManagerXML empty;
    EXPECT_EQ(empty.marshal(wide(pathOf("empty.xml"))), lmx::ELMX_TYPE_NOT_SET);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.native()));
}

TEST_F(ApolloImageManagerXMLTest, UnfilledMandatoryPartsAreWrittenAsMissing)
{
    gmd::c_ApolloImageManagerXML document;
    // The call alone creates the root element; the reference it returns is not needed, as nothing
    // is filled in.
    document.select_MD_Metadata();
    const std::string path = pathOf("bare.xml");
    // The schemas accept these mandatory elements without content as long as they carry a
    // nilReason, so even a bare document is valid.
    writeValid(document, path);

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(path.c_str()));
    for (const char* element : {"gmd:contact", "gmd:dateStamp", "gmd:identificationInfo"})
    {
        SCOPED_TRACE(element);
        EXPECT_EQ(textAt(xml, std::string("/gmd:MD_Metadata/") + element + "/@gco:nilReason"),
                  "missing");
    }
}
