/*
 * Builds small ISO 19139 metadata records as strings and checks that the schema validator accepts
 * or rejects each one as expected. The helpers produce fragments for the date, keyword and extent
 * slots, and the record builder places them in an otherwise fixed document, so a rejected record
 * differs from an accepted one in a single slot. One test checks that the schemas load at all; the
 * other writes each record to a scratch file and compares both the verdict and the error text with
 * the expectation.
 */
#include "support/SchemaValidator.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Has no date content, only a nil reason, yet counts as valid. Cases about other slots use it so
// that the date cannot be the cause of a rejection.
const std::string VALID_DATE = "<gmd:date gco:nilReason=\"missing\"/>";

// The value is inserted as it stands, without escaping or checking, so malformed dates reach the
// validator unchanged.
std::string citationDate(const std::string& value)
{
    return "<gmd:date><gmd:CI_Date><gmd:date><gco:Date>" + value +
           "</gco:Date></gmd:date><gmd:dateType gco:nilReason=\"missing\"/></gmd:CI_Date>"
           "</gmd:date>";
}

// The id argument is pasted directly after the element name, so it must be empty or a whole
// attribute with a leading space, such as " gml:id=\"p1\"". An empty string gives a period without
// an id.
std::string period(const std::string& id)
{
    return "<gmd:temporalElement><gmd:EX_TemporalExtent><gmd:extent><gml:TimePeriod" + id +
           "><gml:beginPosition>2009-02-01T12:00:00Z</gml:beginPosition>"
           "<gml:endPosition>2009-02-02T12:00:00Z</gml:endPosition></gml:TimePeriod></gmd:extent>"
           "</gmd:EX_TemporalExtent></gmd:temporalElement>";
}

// A small metadata record with the given citation date, keyword and extent parts.
std::string document(const std::string& date, const std::string& keywords = "",
                     const std::string& temporal = "")
{
    // The order of the parts matters, because the schema prescribes a sequence: keywords go
    // between abstract and language, and the extent comes last. An empty temporal part drops the
    // whole gmd:extent wrapper instead of leaving an empty one.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" "
           "xmlns:gco=\"http://www.isotc211.org/2005/gco\" "
           "xmlns:gml=\"http://www.opengis.net/gml/3.2\">"
           "<gmd:contact gco:nilReason=\"missing\"/>"
           "<gmd:dateStamp><gco:Date>2010-05-17</gco:Date></gmd:dateStamp>"
           "<gmd:identificationInfo><gmd:MD_DataIdentification>"
           "<gmd:citation><gmd:CI_Citation><gmd:title><gco:CharacterString>t</gco:CharacterString>"
           "</gmd:title>" +
           date +
           "</gmd:CI_Citation></gmd:citation>"
           "<gmd:abstract><gco:CharacterString>a</gco:CharacterString></gmd:abstract>" +
           keywords + "<gmd:language><gco:CharacterString>en</gco:CharacterString></gmd:language>" +
           (temporal.empty()
                ? ""
                : "<gmd:extent><gmd:EX_Extent>" + temporal + "</gmd:EX_Extent></gmd:extent>") +
           "</gmd:MD_DataIdentification></gmd:identificationInfo></gmd:MD_Metadata>\n";
}
} // namespace

TEST(SchemaValidator, LoadsTheIso19139SchemasOfTheRepository)
{
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    EXPECT_TRUE(validator.isLoaded()) << validator.getLoadError();
}

TEST(SchemaValidator, AcceptsValidRecordsAndRejectsWhatTheSchemasForbid)
{
    struct Case
    {
        std::string name;
        std::string xml;
        bool valid;
    };
    // In the case with two periods, each has its own temporalElement within one extent, so the
    // repeated id is the only thing wrong: an XML ID must be unique in its document.
    const std::vector<Case> cases = {
        {"record with a missing citation date", document(VALID_DATE), true},
        {"record with date, keywords and period",
         document(
             citationDate("2009-02-01"),
             "<gmd:descriptiveKeywords><gmd:MD_Keywords><gmd:keyword><gco:CharacterString>k"
             "</gco:CharacterString></gmd:keyword></gmd:MD_Keywords></gmd:descriptiveKeywords>",
             period(" gml:id=\"p1\"")),
         true},
        {"date and time in gco:Date", document(citationDate("2010-05-17 12:00:00.00")), false},
        {"date without zero padding", document(citationDate("2009-2-1")), false},
        {"citation without date", document(""), false},
        {"keywords without keyword",
         document(VALID_DATE,
                  "<gmd:descriptiveKeywords><gmd:MD_Keywords/></gmd:descriptiveKeywords>"),
         false},
        {"time period without id", document(VALID_DATE, "", period("")), false},
        {"two time periods with one id",
         document(VALID_DATE, "", period(" gml:id=\"p1\"") + period(" gml:id=\"p1\"")), false},
        {"not well-formed", "<gmd:MD_Metadata", false},
    };

    const TESTING::ScratchFolder folder;
    const auto& validator = TESTSUPPORT::SchemaValidator::iso19139();
    // Stops here if the schemas did not load, since the verdicts below would then say nothing
    // about the records.
    ASSERT_TRUE(validator.isLoaded()) << validator.getLoadError();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.native("doc.xml");
        // Each case reuses the same file name, so the write has to replace the previous record
        // before validation.
        folder.write("doc.xml", c.xml);
        std::string errors;
        EXPECT_EQ(validator.validateFile(path, errors), c.valid) << errors;
        // The messages must agree with the verdict: none for a valid record, some text for a
        // rejected one.
        EXPECT_EQ(errors.empty(), c.valid) << errors;
    }
}
