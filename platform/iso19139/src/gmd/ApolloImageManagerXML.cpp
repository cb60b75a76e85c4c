#include "iso19139/gmd/ApolloImageManagerXML.h"

#include "utilities/StringHelpers.h"

#include <pugixml.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace gmd
{
namespace
{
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
    const auto u = static_cast<std::uint32_t>(c);
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
           (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
}

// UTF-8 for the document. Characters that XML 1.0 cannot carry at all (control characters,
// lone surrogates) would make the whole document unreadable, so they become U+FFFD.
std::string toXml(const UTILITIES::String& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text)
    {
        const auto u = static_cast<std::uint32_t>(isXmlChar(c) ? c : wchar_t(0xFFFD));
        if (u < 0x80)
            out.push_back(static_cast<char>(u));
        else if (u < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        else if (u < 0x10000)
        {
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
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const int length = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
    if (value < 0)
        out.push_back('-');
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, end);
}

// xs:date: four-digit year, two-digit month and day.
std::string formatDate(const UTILITIES::Date& date)
{
    std::string text;
    text.reserve(16);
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
        appendPadded(text, fraction, 6);
        text.erase(text.find_last_not_of('0') + 1);
    }
    return text;
}

// Builds the XML tree of a metadata record in schema order. Keeps the numbering of time periods,
// whose gml:id must be unique in the document, and the first value that cannot be written.
class MetadataWriter
{
public:
    lmx::elmx_error write(const c_MD_Metadata_Type& metadata, pugi::xml_document& document)
    {
        auto declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";

        auto root = document.append_child("gmd:MD_Metadata");
        root.append_attribute("xmlns:gmd") = NS_GMD;
        root.append_attribute("xmlns:gco") = NS_GCO;
        root.append_attribute("xmlns:gts") = NS_GTS;
        root.append_attribute("xmlns:gml") = NS_GML;
        root.append_attribute("xmlns:xlink") = NS_XLINK;
        root.append_attribute("xmlns:xsi") = NS_XSI;

        if (metadata.size_contact() == 0)
            missing(root, "gmd:contact");
        for (std::size_t i = 0; i < metadata.size_contact(); ++i)
            responsibleParty(root.append_child("gmd:contact"), metadata.get_contact(i));
        date(root, "gmd:dateStamp", metadata.get_dateStamp());
        characterString(root, "gmd:metadataStandardName", metadata.get_metadataStandardName(),
                        false);
        if (metadata.size_identificationInfo() == 0)
            missing(root, "gmd:identificationInfo");
        for (std::size_t i = 0; i < metadata.size_identificationInfo(); ++i)
        {
            const auto& entry = metadata.get_identificationInfo(i).get_MD_DataIdentification();
            if (entry)
                dataIdentification(root.append_child("gmd:identificationInfo"), *entry);
            else
                missing(root, "gmd:identificationInfo");
        }
        for (std::size_t i = 0; i < metadata.size_contentInfo(); ++i)
            imageDescription(root.append_child("gmd:contentInfo"), metadata.get_contentInfo(i));
        return m_error;
    }

private:
    int m_timePeriods = 0;
    lmx::elmx_error m_error = lmx::ELMX_OK;

    static void missing(pugi::xml_node parent, const char* name)
    {
        parent.append_child(name).append_attribute("gco:nilReason") = NIL_MISSING;
    }

    static void text(pugi::xml_node node, const UTILITIES::String& value)
    {
        node.text().set(toXml(value).c_str());
    }

    static void characterString(pugi::xml_node parent, const char* name,
                                const UTILITIES::String& value)
    {
        text(parent.append_child(name).append_child("gco:CharacterString"), value);
    }

    static void characterString(pugi::xml_node parent, const char* name,
                                const std::optional<UTILITIES::String>& value, bool mandatory)
    {
        if (value)
            characterString(parent, name, *value);
        else if (mandatory)
            missing(parent, name);
    }

    static void characterStrings(pugi::xml_node parent, const char* name,
                                 const UTILITIES::StringList& values, bool mandatory)
    {
        if (values.empty() && mandatory)
            missing(parent, name);
        for (const auto& value : values)
            characterString(parent, name, value);
    }

    void decimal(pugi::xml_node parent, const char* name, const std::optional<double>& value)
    {
        if (!value)
        {
            missing(parent, name);
            return;
        }
        if (!std::isfinite(*value))
        {
            m_error = lmx::ELMX_BAD_VALUE_FORMAT;
            missing(parent, name);
            return;
        }
        // Fixed notation is what xs:decimal accepts; to_chars never uses the user's locale.
        char buffer[400];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 15);
        if (result.ec != std::errc())
        {
            m_error = lmx::ELMX_BAD_VALUE_FORMAT;
            missing(parent, name);
            return;
        }
        *result.ptr = '\0';
        parent.append_child(name).append_child("gco:Decimal").text().set(buffer);
    }

    static void date(pugi::xml_node parent, const char* name, const gco::c_Date_PropertyType& value)
    {
        using Choice = gco::c_Date_PropertyType::Choice;
        switch (value.get_choice())
        {
        case Choice::NONE:
            missing(parent, name);
            break;
        case Choice::DATE:
            parent.append_child(name)
                .append_child("gco:Date")
                .text()
                .set(formatDate(value.get_Date()).c_str());
            break;
        case Choice::DATE_TIME:
            parent.append_child(name)
                .append_child("gco:DateTime")
                .text()
                .set((formatDate(value.get_Date()) + "T" + formatTime(value.get_Time())).c_str());
            break;
        case Choice::NIL_DATE:
            parent.append_child(name).append_child("gco:Date").append_attribute("xsi:nil") = "true";
            break;
        }
    }

    static void codeListValue(pugi::xml_node parent, const char* name, const char* element,
                              const gco::c_CodeListValue_Type& value)
    {
        if (!value.isSet())
        {
            missing(parent, name);
            return;
        }
        auto node = parent.append_child(name).append_child(element);
        node.append_attribute("codeList") = toXml(value.get_codeList()).c_str();
        node.append_attribute("codeListValue") = toXml(value.get_codeListValue()).c_str();
        text(node, value.get_value());
    }

    static void responsibleParty(pugi::xml_node property, const c_CI_ResponsibleParty_Type& party)
    {
        auto node = property.append_child("gmd:CI_ResponsibleParty");
        characterString(node, "gmd:individualName", party.get_individualName(), false);
        characterString(node, "gmd:organisationName", party.get_organisationName(), false);
        characterString(node, "gmd:positionName", party.get_positionName(), false);
        if (const auto& contact = party.get_contactInfo())
        {
            auto contactNode = node.append_child("gmd:contactInfo").append_child("gmd:CI_Contact");
            if (const auto& phone = contact->get_phone())
            {
                auto phoneNode =
                    contactNode.append_child("gmd:phone").append_child("gmd:CI_Telephone");
                characterStrings(phoneNode, "gmd:voice", phone->get_voice(), false);
                characterStrings(phoneNode, "gmd:facsimile", phone->get_facsimile(), false);
            }
            if (const auto& address = contact->get_address())
            {
                auto addressNode =
                    contactNode.append_child("gmd:address").append_child("gmd:CI_Address");
                characterStrings(addressNode, "gmd:deliveryPoint", address->get_deliveryPoint(),
                                 false);
                characterString(addressNode, "gmd:city", address->get_city(), false);
                characterString(addressNode, "gmd:postalCode", address->get_postalCode(), false);
                characterString(addressNode, "gmd:country", address->get_country(), false);
                characterStrings(addressNode, "gmd:electronicMailAddress",
                                 address->get_electronicMailAddress(), false);
            }
        }
        codeListValue(node, "gmd:role", "gmd:CI_RoleCode", party.get_role());
    }

    static void citation(pugi::xml_node property, const c_CI_Citation_Type& citation)
    {
        auto node = property.append_child("gmd:CI_Citation");
        characterString(node, "gmd:title", citation.get_title(), true);
        characterStrings(node, "gmd:alternateTitle", citation.get_alternateTitle(), false);
        if (citation.size_date() == 0)
            missing(node, "gmd:date");
        for (std::size_t i = 0; i < citation.size_date(); ++i)
        {
            const auto& entry = citation.get_date(i);
            auto dateNode = node.append_child("gmd:date").append_child("gmd:CI_Date");
            date(dateNode, "gmd:date", entry.get_date());
            codeListValue(dateNode, "gmd:dateType", "gmd:CI_DateTypeCode", entry.get_dateType());
        }
    }

    static void resourceFormat(pugi::xml_node parent, const c_MD_Format_PropertyType& format)
    {
        auto property = parent.append_child("gmd:resourceFormat");
        if (const auto& title = format.get_title())
            property.append_attribute("xlink:title") = toXml(*title).c_str();
        auto node = property.append_child("gmd:MD_Format");
        characterString(node, "gmd:name", format.get_MD_Format().get_name(), true);
        characterString(node, "gmd:version", format.get_MD_Format().get_version(), true);
    }

    static void keywords(pugi::xml_node parent, const c_MD_Keywords_Type& keywords)
    {
        auto node = parent.append_child("gmd:descriptiveKeywords").append_child("gmd:MD_Keywords");
        characterStrings(node, "gmd:keyword", keywords.get_keyword(), true);
    }

    void geographicElement(pugi::xml_node parent, const c_EX_GeographicExtent_PropertyType& element)
    {
        auto property = parent.append_child("gmd:geographicElement");
        if (const auto& reason = element.get_nilReason())
            property.append_attribute("gco:nilReason") = toXml(*reason).c_str();
        if (const auto& box = element.get_EX_GeographicBoundingBox())
        {
            auto node = property.append_child("gmd:EX_GeographicBoundingBox");
            decimal(node, "gmd:westBoundLongitude", box->get_westBoundLongitude());
            decimal(node, "gmd:eastBoundLongitude", box->get_eastBoundLongitude());
            decimal(node, "gmd:southBoundLatitude", box->get_southBoundLatitude());
            decimal(node, "gmd:northBoundLatitude", box->get_northBoundLatitude());
        }
        else if (!element.get_nilReason())
            property.append_attribute("gco:nilReason") = NIL_MISSING;
    }

    static void timePosition(pugi::xml_node parent, const char* name,
                             const UTILITIES::DateTime& position)
    {
        auto node = parent.append_child(name);
        if (!position.m_date.m_isSet)
        {
            node.append_attribute("indeterminatePosition") = "unknown";
            return;
        }
        std::string value = formatDate(position.m_date.m_value);
        if (position.m_time.m_isSet)
            value += "T" + formatTime(position.m_time.m_value) + "Z";
        node.text().set(value.c_str());
    }

    void temporalElement(pugi::xml_node parent, const c_EX_TemporalExtent_Type& element)
    {
        auto period = parent.append_child("gmd:temporalElement")
                          .append_child("gmd:EX_TemporalExtent")
                          .append_child("gmd:extent")
                          .append_child("gml:TimePeriod");
        period.append_attribute("gml:id") =
            ("TimePeriod_" + std::to_string(++m_timePeriods)).c_str();
        timePosition(period, "gml:beginPosition", element.get_extent().get_beginPosition());
        timePosition(period, "gml:endPosition", element.get_extent().get_endPosition());
    }

    void extent(pugi::xml_node parent, const c_EX_Extent_Type& extent)
    {
        auto node = parent.append_child("gmd:extent").append_child("gmd:EX_Extent");
        for (std::size_t i = 0; i < extent.size_geographicElement(); ++i)
            geographicElement(node, extent.get_geographicElement(i));
        for (std::size_t i = 0; i < extent.size_temporalElement(); ++i)
            temporalElement(node, extent.get_temporalElement(i));
    }

    void dataIdentification(pugi::xml_node property,
                            const c_MD_DataIdentification_Type& identification)
    {
        auto node = property.append_child("gmd:MD_DataIdentification");
        citation(node.append_child("gmd:citation"), identification.get_citation());
        characterString(node, "gmd:abstract", identification.get_abstract(), true);
        for (std::size_t i = 0; i < identification.size_resourceFormat(); ++i)
            resourceFormat(node, identification.get_resourceFormat(i));
        for (std::size_t i = 0; i < identification.size_descriptiveKeywords(); ++i)
            keywords(node, identification.get_descriptiveKeywords(i));
        characterStrings(node, "gmd:language", identification.get_language(), true);
        for (std::size_t i = 0; i < identification.size_extent(); ++i)
            extent(node, identification.get_extent(i));
    }

    static void imageDescription(pugi::xml_node property,
                                 const c_MD_ImageDescription_Type& description)
    {
        auto node = property.append_child("gmd:MD_ImageDescription");
        missing(node, "gmd:attributeDescription");
        missing(node, "gmd:contentType");
        if (const auto& quality = description.get_imageQualityCode())
        {
            auto identifier =
                node.append_child("gmd:imageQualityCode").append_child("gmd:MD_Identifier");
            characterString(identifier, "gmd:code", quality->get_code(), true);
        }
    }
};

// A temporary file beside the target; removed again unless it was renamed into place.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string& target)
    {
        static std::atomic<unsigned> counter{0};
        static const std::string pid = std::to_string(::getpid());
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const std::string name = target + "." + pid + "-" + std::to_string(counter++) + ".tmp";
            m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0)
            {
                if (errno == EEXIST)
                    continue;
                return;
            }
            m_name = name;
            return;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }

    bool isOpen() const { return m_fd >= 0; }

    // Writes the document into the file and closes it; false when any write failed. The
    // document is gathered in memory first: one write for the whole document.
    bool write(const pugi::xml_document& document)
    {
        struct BufferWriter : pugi::xml_writer
        {
            void write(const void* data, size_t size) override
            {
                m_buffer.append(static_cast<const char*>(data), size);
            }
            std::string m_buffer;
        };
        BufferWriter writer;
        writer.m_buffer.reserve(16384);
        document.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
        bool ok = true;
        for (std::size_t written = 0; ok && written < writer.m_buffer.size();)
        {
            const ssize_t n =
                ::write(m_fd, writer.m_buffer.data() + written, writer.m_buffer.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                written += static_cast<std::size_t>(n);
        }
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 && ok;
    }

    bool renameTo(const std::string& target)
    {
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
    return m_metadata ? *m_metadata : m_metadata.emplace();
}

lmx::elmx_error c_ApolloImageManagerXML::marshal(const UTILITIES::String& fileName) const
{
    if (!m_metadata)
        return lmx::ELMX_TYPE_NOT_SET;

    pugi::xml_document document;
    try
    {
        MetadataWriter writer;
        if (const auto error = writer.write(*m_metadata, document); error != lmx::ELMX_OK)
            return error;
    }
    catch (const std::exception&)
    {
        return lmx::ELMX_UNDEFINED_ERROR;
    }

    std::string path;
    if (fileName.empty() || !UTILITIES::tryWideToNarrow(fileName, path))
        return lmx::ELMX_NO_FILE;
    TemporaryFile file(path);
    if (!file.isOpen())
        return lmx::ELMX_NO_FILE;
    try
    {
        if (!file.write(document))
            return lmx::ELMX_UNDEFINED_ERROR;
    }
    catch (const std::exception&)
    {
        return lmx::ELMX_UNDEFINED_ERROR;
    }
    if (!file.renameTo(path))
        return lmx::ELMX_NO_FILE;
    return lmx::ELMX_OK;
}
} // namespace gmd
