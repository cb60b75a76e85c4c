/*
 * Turns a metadata record held in memory into an indented UTF-8 XML document and puts it in place
 * as a file. Callers fill the record through select_MD_Metadata(); marshal() then runs a
 * MetadataWriter over it, which walks the record in schema order and sends elements, attributes
 * and text to an XmlStream appending to one string. That string goes to a temporary file which is
 * renamed to the target, so a failure before the rename leaves an existing target as it was. Empty
 * mandatory parts are marked missing, while a number that cannot be written makes the whole call
 * fail.
 */
#include "iso19139/gmd/ApolloImageManagerXML.h"

#include "utilities/StringHelpers.h"
#include "utilities/TemporaryFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace gmd
{
namespace
{
// These names are declared once on the root element, so the prefixes used further down resolve.
// They must match the schemas exactly, since XML compares namespace names as plain strings.
const char* const NS_GMD = "http://www.isotc211.org/2005/gmd";
const char* const NS_GCO = "http://www.isotc211.org/2005/gco";
const char* const NS_GTS = "http://www.isotc211.org/2005/gts";
const char* const NS_GML = "http://www.opengis.net/gml/3.2";
const char* const NS_XLINK = "http://www.w3.org/1999/xlink";
const char* const NS_XSI = "http://www.w3.org/2001/XMLSchema-instance";

// The reason written on mandatory elements the program left empty.
const char* const NIL_MISSING = "missing";

bool isXmlChar(wchar_t c)
{
    // Where wchar_t is signed, a negative value becomes a huge unsigned one here and fails the
    // range checks below.
    const auto u = static_cast<std::uint32_t>(c);
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
           (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
}

// UTF-8 for the document. Characters that XML 1.0 cannot carry at all (control characters,
// lone surrogates) would make the whole document unreadable, so they become U+FFFD.
std::string toXml(const UTILITIES::String& text)
{
    std::string out;
    // Exact for pure ASCII; other text needs more bytes than characters and lets the string grow.
    out.reserve(text.size());
    for (const wchar_t c : text)
    {
        // Each wchar_t is taken as one whole code point, so the halves of a surrogate pair are not
        // joined but replaced one by one.
        const auto u = static_cast<std::uint32_t>(isXmlChar(c) ? c : wchar_t(0xFFFD));
        if (u < 0x80)
            out.push_back(static_cast<char>(u));
        else if (u < 0x800)
        {
            // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        else if (u < 0x10000)
        {
            // Three bytes carry 4, 6 and 6 bits: the replacement character U+FFFD gives EF BF BD.
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Appends value as printf's "%0<width>d" writes it: zeros in front up to width characters, the
// sign counted.
void appendPadded(std::string& out, long long value, int width)
{
    char digits[24];
    // Subtracting in unsigned arithmetic gives the magnitude even of the smallest long long, whose
    // negation would overflow as a signed value. Its digits, at most 20, fit the buffer.
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const int length = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
    if (value < 0)
        out.push_back('-');
    // The sign goes out before the zeros: -5 with width 4 has length 2 and becomes "-005". A value
    // longer than width is written in full, never cut.
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, end);
}

// xs:date: four-digit year, two-digit month and day.
std::string formatDate(const UTILITIES::Date& date)
{
    std::string text;
    text.reserve(16);
    // The parts are formatted as they come, without a calendar check: year 2024, month 3, day 7
    // gives "2024-03-07".
    appendPadded(text, date.getYear(), 4);
    text.push_back('-');
    appendPadded(text, date.getMonth(), 2);
    text.push_back('-');
    appendPadded(text, date.getDay(), 2);
    return text;
}

// xs:time without zone: two-digit parts, seconds with their fraction (microseconds at most,
// trailing zeros dropped). Seconds are kept below 60, which rounding could otherwise reach.
std::string formatTime(const UTILITIES::Time& time)
{
    // Works in whole microseconds so that rounding happens once, before the seconds are split:
    // 59.9999999 rounds to 60000000, which the limit below turns into 59999999 and so into
    // "59.999999" instead of an invalid "60".
    long long micro = std::llround(time.m_seconds * 1e6);
    if (micro < 0)
        micro = 0;
    if (micro > 59999999)
        micro = 59999999;
    std::string text;
    text.reserve(24);
    appendPadded(text, time.m_hours, 2);
    text.push_back(':');
    appendPadded(text, time.m_minutes, 2);
    text.push_back(':');
    appendPadded(text, micro / 1000000, 2);
    if (const long long fraction = micro % 1000000; fraction != 0)
    {
        text.push_back('.');
        // The zeros in front are significant: 0.05 s leaves a fraction of 50000, padded to
        // "050000" and trimmed to ".05"; without padding it would read ".5".
        appendPadded(text, fraction, 6);
        // The fraction is not zero here, so a non-zero digit is found after the point and neither
        // the point nor the whole seconds are trimmed.
        text.erase(text.find_last_not_of('0') + 1);
    }
    return text;
}

// Writes an indented document as it is built, element after element, in the layout of
// pugixml's indented output: one tab per level, an element holding only text on one line, an
// element without content as "<name />". Attributes come before an element's content.
class XmlStream
{
public:
    // Keeps a reference to the caller's string, which must outlive the stream, and writes the XML
    // declaration at once.
    explicit XmlStream(std::string& out) : m_out(out)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }

    // Starts an element inside the current one.
    void open(const char* name)
    {
        // The parent's start tag stays unfinished until its first child arrives, which is what
        // lets attribute() add to it and close() shorten it to " />". Opening a, then b with text
        // x, and closing both gives "<a>", a tab and "<b>x</b>", then "</a>", on three lines.
        if (!m_open.empty() && m_open.back().startTagOpen)
        {
            m_out += ">\n";
            m_open.back().startTagOpen = false;
        }
        m_out.append(m_open.size(), '\t');
        m_out += '<';
        m_out += name;
        m_open.push_back({name, true, false});
    }

    void attribute(const char* name, std::string_view value)
    {
        // Just appends, so it is valid only between open() and the first child or text of the same
        // element; later the output would land outside the start tag.
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
        escape(value, true);
        m_out += '"';
    }

    // The text of the current element, which then holds nothing else.
    void text(std::string_view value)
    {
        // Ends the start tag without a line break, so the text is not padded with white space. An
        // empty value still counts as text and gives "<name></name>", not "<name />". Call it at
        // most once per element, after its attributes.
        m_out += '>';
        escape(value, false);
        m_open.back().startTagOpen = false;
        m_open.back().hasText = true;
    }

    void close()
    {
        // Copied, because pop_back() destroys the entry. Every close() needs a matching open(), as
        // back() on an empty stack is undefined.
        const Level level = m_open.back();
        m_open.pop_back();
        if (level.startTagOpen)
        {
            m_out += " />\n";
            return;
        }
        // With the level already popped, the stack size equals the depth at which the start tag
        // was indented, so both tags line up. After text the end tag must follow on the same line.
        if (!level.hasText)
            m_out.append(m_open.size(), '\t');
        m_out += "</";
        m_out += level.name;
        m_out += ">\n";
    }

    // An element with only text.
    void element(const char* name, std::string_view value)
    {
        open(name);
        text(value);
        close();
    }

private:
    struct Level
    {
        // The pointer is kept, not the characters, so a name has to stay valid until close(); the
        // callers pass string literals.
        const char* name;
        bool startTagOpen;
        bool hasText;
    };

    // Character data escapes &, < and >, attribute values &, < and the quote; control
    // characters become character references (in text all but tab, line feed and return).
    void escape(std::string_view value, bool inAttribute)
    {
        for (const char c : value)
        {
            // Unsigned, so that the bytes of multi-byte UTF-8 characters, which are 0x80 and
            // above, do not appear negative and get caught by the control character test below.
            const auto u = static_cast<unsigned char>(c);
            if (c == '&')
                m_out += "&amp;";
            else if (c == '<')
                m_out += "&lt;";
            else if (c == '>' && !inAttribute)
                m_out += "&gt;";
            else if (c == '"' && inAttribute)
                m_out += "&quot;";
            else if (u < 32 && (inAttribute || (c != '\t' && c != '\n' && c != '\r')))
            {
                // Two digits are enough for values below 32: a tab in an attribute becomes
                // "&#09;". Written raw, a parser would normalise it, like a line break, to a
                // space.
                m_out += "&#";
                m_out += static_cast<char>('0' + u / 10);
                m_out += static_cast<char>('0' + u % 10);
                m_out += ';';
            }
            else
                m_out += c;
        }
    }

    std::string& m_out;
    std::vector<Level> m_open;
};

// Writes a metadata record in schema order. Keeps the numbering of time periods, whose gml:id
// must be unique in the document, and the first value that cannot be written.
class MetadataWriter
{
public:
    explicit MetadataWriter(std::string& out) : m_xml(out) {}

    // Meant for one call per writer, since the period counter and the error carry on. Writing
    // continues after a bad value; the caller learns of it from the result and must then discard
    // the string.
    lmx::elmx_error write(const c_MD_Metadata_Type& metadata)
    {
        m_xml.open("gmd:MD_Metadata");
        m_xml.attribute("xmlns:gmd", NS_GMD);
        m_xml.attribute("xmlns:gco", NS_GCO);
        m_xml.attribute("xmlns:gts", NS_GTS);
        m_xml.attribute("xmlns:gml", NS_GML);
        m_xml.attribute("xmlns:xlink", NS_XLINK);
        m_xml.attribute("xmlns:xsi", NS_XSI);

        // Contact, date stamp and identification are mandatory and get a placeholder when empty;
        // the standard name and content information are simply left out.
        if (metadata.size_contact() == 0)
            missing("gmd:contact");
        for (std::size_t i = 0; i < metadata.size_contact(); ++i)
        {
            m_xml.open("gmd:contact");
            responsibleParty(metadata.get_contact(i));
            m_xml.close();
        }
        date("gmd:dateStamp", metadata.get_dateStamp());
        characterString("gmd:metadataStandardName", metadata.get_metadataStandardName(), false);
        if (metadata.size_identificationInfo() == 0)
            missing("gmd:identificationInfo");
        for (std::size_t i = 0; i < metadata.size_identificationInfo(); ++i)
        {
            // The record is const, so this picks the overload that returns the optional; the
            // non-const one would create an empty identification instead of reporting that there
            // is none.
            const auto& entry = metadata.get_identificationInfo(i).get_MD_DataIdentification();
            if (entry)
            {
                m_xml.open("gmd:identificationInfo");
                dataIdentification(*entry);
                m_xml.close();
            }
            else
                missing("gmd:identificationInfo");
        }
        for (std::size_t i = 0; i < metadata.size_contentInfo(); ++i)
        {
            m_xml.open("gmd:contentInfo");
            imageDescription(metadata.get_contentInfo(i));
            m_xml.close();
        }
        m_xml.close();
        return m_error;
    }

private:
    XmlStream m_xml;
    // Counts across all identifications and extents of the document, not per extent, which is what
    // keeps the ids distinct.
    int m_timePeriods = 0;
    // Set by decimal() and never reset, so a later good value cannot hide an earlier failure.
    lmx::elmx_error m_error = lmx::ELMX_OK;

    void missing(const char* name)
    {
        // Gives, for example, <gmd:contact gco:nilReason="missing" />, an element with a reason in
        // place of content.
        m_xml.open(name);
        m_xml.attribute("gco:nilReason", NIL_MISSING);
        m_xml.close();
    }

    void characterString(const char* name, const UTILITIES::String& value)
    {
        m_xml.open(name);
        m_xml.element("gco:CharacterString", toXml(value));
        m_xml.close();
    }

    void characterString(const char* name, const std::optional<UTILITIES::String>& value,
                         bool mandatory)
    {
        // What counts is whether the value was set: a string that is set but empty is written as
        // an empty gco:CharacterString, not as missing.
        if (value)
            characterString(name, *value);
        else if (mandatory)
            missing(name);
    }

    void characterStrings(const char* name, const UTILITIES::StringList& values, bool mandatory)
    {
        // An empty mandatory list yields one placeholder; otherwise every value gets its own
        // element of the same name, in list order.
        if (values.empty() && mandatory)
            missing(name);
        for (const auto& value : values)
            characterString(name, value);
    }

    void decimal(const char* name, const std::optional<double>& value)
    {
        if (!value)
        {
            missing(name);
            return;
        }
        // xs:decimal has no notation for NaN or infinity. The placeholder keeps the tags balanced,
        // while the error makes marshal() give up the document.
        if (!std::isfinite(*value))
        {
            m_error = lmx::ELMX_BAD_VALUE_FORMAT;
            missing(name);
            return;
        }
        // Fixed notation is what xs:decimal accepts; to_chars never uses the user's locale.
        char buffer[400];
        // Fifteen digits always follow the point, so -7.25 becomes "-7.250000000000000". The
        // largest double has 309 digits before the point, which with sign, point and fraction
        // stays well within the 400 characters.
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 15);
        if (result.ec != std::errc())
        {
            m_error = lmx::ELMX_BAD_VALUE_FORMAT;
            missing(name);
            return;
        }
        m_xml.open(name);
        m_xml.element("gco:Decimal", std::string_view(buffer, result.ptr - buffer));
        m_xml.close();
    }

    void date(const char* name, const gco::c_Date_PropertyType& value)
    {
        using Choice = gco::c_Date_PropertyType::Choice;
        // NONE marks the outer element as missing, whereas NIL_DATE writes the outer element
        // normally and puts xsi:nil on the gco:Date inside it.
        switch (value.get_choice())
        {
        case Choice::NONE:
            missing(name);
            break;
        case Choice::DATE:
            m_xml.open(name);
            m_xml.element("gco:Date", formatDate(value.get_Date()));
            m_xml.close();
            break;
        case Choice::DATE_TIME:
            m_xml.open(name);
            // No zone is appended here, unlike in timePosition(), which marks its times as UTC.
            m_xml.element("gco:DateTime",
                          formatDate(value.get_Date()) + "T" + formatTime(value.get_Time()));
            m_xml.close();
            break;
        case Choice::NIL_DATE:
            m_xml.open(name);
            m_xml.open("gco:Date");
            m_xml.attribute("xsi:nil", "true");
            m_xml.close();
            m_xml.close();
            break;
        }
    }

    void codeListValue(const char* name, const char* element,
                       const gco::c_CodeListValue_Type& value)
    {
        // Tested before anything is opened, so an unset code gives just the outer element marked
        // missing, without an empty code element inside.
        if (!value.isSet())
        {
            missing(name);
            return;
        }
        m_xml.open(name);
        m_xml.open(element);
        m_xml.attribute("codeList", toXml(value.get_codeList()));
        m_xml.attribute("codeListValue", toXml(value.get_codeListValue()));
        // The text comes last because it ends the start tag that the two attributes belong to.
        m_xml.text(toXml(value.get_value()));
        m_xml.close();
        m_xml.close();
    }

    void responsibleParty(const c_CI_ResponsibleParty_Type& party)
    {
        // The calls follow the element sequence the schema prescribes; reordering them would make
        // the document invalid even though its content stayed the same.
        m_xml.open("gmd:CI_ResponsibleParty");
        characterString("gmd:individualName", party.get_individualName(), false);
        characterString("gmd:organisationName", party.get_organisationName(), false);
        characterString("gmd:positionName", party.get_positionName(), false);
        // Contact, phone and address are each written if they exist, even when nothing was filled
        // in; an empty part then shows up as an element without content.
        if (const auto& contact = party.get_contactInfo())
        {
            m_xml.open("gmd:contactInfo");
            m_xml.open("gmd:CI_Contact");
            if (const auto& phone = contact->get_phone())
            {
                m_xml.open("gmd:phone");
                m_xml.open("gmd:CI_Telephone");
                characterStrings("gmd:voice", phone->get_voice(), false);
                characterStrings("gmd:facsimile", phone->get_facsimile(), false);
                m_xml.close();
                m_xml.close();
            }
            if (const auto& address = contact->get_address())
            {
                m_xml.open("gmd:address");
                m_xml.open("gmd:CI_Address");
                characterStrings("gmd:deliveryPoint", address->get_deliveryPoint(), false);
                characterString("gmd:city", address->get_city(), false);
                characterString("gmd:postalCode", address->get_postalCode(), false);
                characterString("gmd:country", address->get_country(), false);
                characterStrings("gmd:electronicMailAddress", address->get_electronicMailAddress(),
                                 false);
                m_xml.close();
                m_xml.close();
            }
            m_xml.close();
            m_xml.close();
        }
        codeListValue("gmd:role", "gmd:CI_RoleCode", party.get_role());
        m_xml.close();
    }

    void citation(const c_CI_Citation_Type& citation)
    {
        m_xml.open("gmd:CI_Citation");
        characterString("gmd:title", citation.get_title(), true);
        characterStrings("gmd:alternateTitle", citation.get_alternateTitle(), false);
        if (citation.size_date() == 0)
            missing("gmd:date");
        for (std::size_t i = 0; i < citation.size_date(); ++i)
        {
            const auto& entry = citation.get_date(i);
            m_xml.open("gmd:date");
            m_xml.open("gmd:CI_Date");
            // This gmd:date is nested inside the one opened above: the outer wraps the CI_Date,
            // the inner holds the value itself.
            date("gmd:date", entry.get_date());
            codeListValue("gmd:dateType", "gmd:CI_DateTypeCode", entry.get_dateType());
            m_xml.close();
            m_xml.close();
        }
        m_xml.close();
    }

    void resourceFormat(const c_MD_Format_PropertyType& format)
    {
        m_xml.open("gmd:resourceFormat");
        // Has to happen before gmd:MD_Format is opened, otherwise the title would become an
        // attribute of that child.
        if (const auto& title = format.get_title())
            m_xml.attribute("xlink:title", toXml(*title));
        m_xml.open("gmd:MD_Format");
        characterString("gmd:name", format.get_MD_Format().get_name(), true);
        characterString("gmd:version", format.get_MD_Format().get_version(), true);
        m_xml.close();
        m_xml.close();
    }

    void keywords(const c_MD_Keywords_Type& keywords)
    {
        m_xml.open("gmd:descriptiveKeywords");
        m_xml.open("gmd:MD_Keywords");
        characterStrings("gmd:keyword", keywords.get_keyword(), true);
        m_xml.close();
        m_xml.close();
    }

    void geographicElement(const c_EX_GeographicExtent_PropertyType& element)
    {
        // Without a box and without a reason of its own the element is marked missing. Adding the
        // attribute that late is still possible because no child has been opened in that case.
        m_xml.open("gmd:geographicElement");
        if (const auto& reason = element.get_nilReason())
            m_xml.attribute("gco:nilReason", toXml(*reason));
        if (const auto& box = element.get_EX_GeographicBoundingBox())
        {
            m_xml.open("gmd:EX_GeographicBoundingBox");
            decimal("gmd:westBoundLongitude", box->get_westBoundLongitude());
            decimal("gmd:eastBoundLongitude", box->get_eastBoundLongitude());
            decimal("gmd:southBoundLatitude", box->get_southBoundLatitude());
            decimal("gmd:northBoundLatitude", box->get_northBoundLatitude());
            m_xml.close();
        }
        else if (!element.get_nilReason())
            m_xml.attribute("gco:nilReason", NIL_MISSING);
        m_xml.close();
    }

    void timePosition(const char* name, const UTILITIES::DateTime& position)
    {
        m_xml.open(name);
        // Without a date the position is indeterminate, and a time that may be set is ignored, as
        // it means nothing alone.
        if (!position.m_date.m_isSet)
        {
            m_xml.attribute("indeterminatePosition", "unknown");
            m_xml.close();
            return;
        }
        std::string value = formatDate(position.m_date.m_value);
        // With a time the value reads like "2024-03-07T12:30:05.25Z"; with only a date it stays
        // "2024-03-07".
        if (position.m_time.m_isSet)
            value += "T" + formatTime(position.m_time.m_value) + "Z";
        m_xml.text(value);
        m_xml.close();
    }

    void temporalElement(const c_EX_TemporalExtent_Type& element)
    {
        m_xml.open("gmd:temporalElement");
        m_xml.open("gmd:EX_TemporalExtent");
        m_xml.open("gmd:extent");
        m_xml.open("gml:TimePeriod");
        // Incremented before use, so the first period gets "TimePeriod_1". The prefix is needed
        // because an XML id may not start with a digit.
        m_xml.attribute("gml:id", "TimePeriod_" + std::to_string(++m_timePeriods));
        timePosition("gml:beginPosition", element.get_extent().get_beginPosition());
        timePosition("gml:endPosition", element.get_extent().get_endPosition());
        m_xml.close();
        m_xml.close();
        m_xml.close();
        m_xml.close();
    }

    void extent(const c_EX_Extent_Type& extent)
    {
        m_xml.open("gmd:extent");
        m_xml.open("gmd:EX_Extent");
        for (std::size_t i = 0; i < extent.size_geographicElement(); ++i)
            geographicElement(extent.get_geographicElement(i));
        for (std::size_t i = 0; i < extent.size_temporalElement(); ++i)
            temporalElement(extent.get_temporalElement(i));
        m_xml.close();
        m_xml.close();
    }

    void dataIdentification(const c_MD_DataIdentification_Type& identification)
    {
        m_xml.open("gmd:MD_DataIdentification");
        // The citation wrapper is opened here because citation() writes only the inner
        // gmd:CI_Citation, whereas resourceFormat(), keywords() and extent() open their own outer
        // element.
        m_xml.open("gmd:citation");
        citation(identification.get_citation());
        m_xml.close();
        characterString("gmd:abstract", identification.get_abstract(), true);
        for (std::size_t i = 0; i < identification.size_resourceFormat(); ++i)
            resourceFormat(identification.get_resourceFormat(i));
        for (std::size_t i = 0; i < identification.size_descriptiveKeywords(); ++i)
            keywords(identification.get_descriptiveKeywords(i));
        characterStrings("gmd:language", identification.get_language(), true);
        for (std::size_t i = 0; i < identification.size_extent(); ++i)
            extent(identification.get_extent(i));
        m_xml.close();
    }

    void imageDescription(const c_MD_ImageDescription_Type& description)
    {
        m_xml.open("gmd:MD_ImageDescription");
        // The schema requires both elements ahead of the optional quality code, and the record has
        // no fields for them.
        missing("gmd:attributeDescription");
        missing("gmd:contentType");
        if (const auto& quality = description.get_imageQualityCode())
        {
            m_xml.open("gmd:imageQualityCode");
            m_xml.open("gmd:MD_Identifier");
            characterString("gmd:code", quality->get_code(), true);
            m_xml.close();
            m_xml.close();
        }
        m_xml.close();
    }
};

// A temporary file beside the target; removed again unless it was renamed into place.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string& target)
    {
        // Both members already have their initial values when this runs, so m_name can be filled
        // here and a negative descriptor means that no file was opened.
        m_fd = UTILITIES::createTemporaryFor(target, m_name);
    }
    // A copy would close the same descriptor and remove the same file a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        // Reached with an open descriptor when write() was not called; the name is still set
        // unless renameTo() succeeded, so an abandoned file is removed on every early return.
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }

    bool isOpen() const { return m_fd >= 0; }

    // Writes the document into the file and closes it; false when any write failed.
    bool write(const std::string& document)
    {
        bool ok = true;
        // ::write may take only part of the data: of 10000 bytes it might accept 4096, and the
        // next round offers the remaining 5904. An interruption by a signal is retried, while zero
        // or any other error ends the loop as a failure.
        for (std::size_t written = 0; ok && written < document.size();)
        {
            const ssize_t n = ::write(m_fd, document.data() + written, document.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                written += static_cast<std::size_t>(n);
        }
        const int fd = m_fd;
        // Cleared before closing, so the destructor cannot close the number again after it may
        // have been given to another file. This also means write() can be used only once.
        m_fd = -1;
        // Closes even after a failed write, and counts a failing close as well, since some file
        // systems report write errors only then.
        return ::close(fd) == 0 && ok;
    }

    bool renameTo(const std::string& target)
    {
        // On POSIX this replaces an existing target in one step, so readers see either the old or
        // the new file. If it fails, the name is kept and the destructor removes the temporary
        // file.
        if (std::rename(m_name.c_str(), target.c_str()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    int m_fd = -1;
    std::string m_name;
};
} // namespace

c_MD_Metadata_Type& c_ApolloImageManagerXML::select_MD_Metadata()
{
    // Later calls return the same record with its contents, so it can be filled in several steps.
    return m_metadata ? *m_metadata : m_metadata.emplace();
}

lmx::elmx_error c_ApolloImageManagerXML::marshal(const UTILITIES::String& fileName) const
{
    if (!m_metadata)
        return lmx::ELMX_TYPE_NOT_SET;

    // The whole document is made in memory, then written with one call.
    std::string document;
    // Runs before the file system is touched: running out of memory or a value that cannot be
    // written returns an error without creating a file.
    try
    {
        // A starting capacity that spares early reallocations, not a limit.
        document.reserve(16384);
        MetadataWriter writer(document);
        if (const auto error = writer.write(*m_metadata); error != lmx::ELMX_OK)
            return error;
    }
    catch (const std::exception&)
    {
        return lmx::ELMX_UNDEFINED_ERROR;
    }

    std::string path;
    // An empty name or one that cannot be converted is reported like a file that cannot be
    // created.
    if (fileName.empty() || !UTILITIES::tryWideToNarrow(fileName, path))
        return lmx::ELMX_NO_FILE;
    TemporaryFile file(path);
    if (!file.isOpen())
        return lmx::ELMX_NO_FILE;
    if (!file.write(document))
        return lmx::ELMX_UNDEFINED_ERROR;
    // Comes after write() has closed the file, so the target name never refers to a half-written
    // document.
    if (!file.renameTo(path))
        return lmx::ELMX_NO_FILE;
    return lmx::ELMX_OK;
}
} // namespace gmd
