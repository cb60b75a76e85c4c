/*
 * Turns the bytes of an XML document into a pugixml tree and hands out its root element. The bytes
 * pass an encoding check, then load and checkProlog, then a walk over the references; Latin-1 text
 * is converted and loaded a second time. The first failure is kept in m_error, and from then on
 * expect_root and get_root return it.
 */
#include "lmx/c_xml_reader.h"

#include "node_helpers.h"
#include "references.h"
#include "utilities/StringHelpers.h"

#include <pugixml.hpp>

#include <string_view>

namespace lmx
{
namespace
{
// Entity references are resolved by the element reader, so that unknown entities can be
// reported; comments and processing instructions are skipped by the parser.
constexpr unsigned int PARSE_OPTIONS = pugi::parse_cdata | pugi::parse_wconv_attribute |
                                       pugi::parse_eol | pugi::parse_ws_pcdata |
                                       pugi::parse_declaration;

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

enum class Encoding
{
    Utf8,
    Latin1,
    Unsupported
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// ASCII names count as UTF-8 because ASCII text is already valid UTF-8. A name in neither list is
// refused rather than read with wrong characters.
Encoding encodingNamed(std::string_view name)
{
    for (const char* utf8 : {"UTF-8", "UTF8", "US-ASCII", "ASCII"})
        if (equalsIgnoringCase(name, utf8))
            return Encoding::Utf8;
    for (const char* latin1 :
         {"ISO-8859-1", "ISO_8859-1", "ISO8859-1", "LATIN1", "WINDOWS-1252", "CP1252"})
        if (equalsIgnoringCase(name, latin1))
            return Encoding::Latin1;
    return Encoding::Unsupported;
}

// Byte-order marks and the zero bytes of UTF-16 and UTF-32 text, which the parser would take for
// 8-bit text.
bool looksLikeWideEncoding(const std::string& bytes)
{
    // UTF-32 marks are caught too: little-endian FF FE 00 00 starts like UTF-16, and big-endian 00
    // 00 FE FF has a zero first byte.
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE')))
        return true;
    // Without a mark, the leading '<' gives it away: 3C 00 in little-endian UTF-16, 00 3C in
    // big-endian.
    return (!bytes.empty() && bytes[0] == '\0') || (bytes.size() >= 2 && bytes[1] == '\0');
}

// Windows-1252 is a superset of the printable ISO-8859-1 characters, so one conversion serves both.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char byte : bytes)
    {
        if (static_cast<unsigned char>(byte) < 0x80)
        {
            out += byte;
            continue;
        }
        // Each high byte is converted by itself, so two neighbours such as C3 A9 are not taken for
        // one UTF-8 character.
        std::string encoded;
        UTILITIES::encodeUtf8(UTILITIES::decodeUtf8(std::string(1, byte)), encoded);
        out += encoded;
    }
    return out;
}

// A position at or past the end counts as blank, which codeOfParseResult relies on when it adds 1
// to the offset.
bool isBlankFrom(const std::string& text, std::size_t pos)
{
    for (; pos < text.size(); ++pos)
        if (!detail::isXmlSpace(text[pos]))
            return false;
    return true;
}

// Checks every reference of the document once, so that a broken one fails the document even
// where no binding reads the text.
struct ReferenceCheck : pugi::xml_tree_walker
{
    elmx_error code = ELMX_OK;
    std::string item;
    std::string scratch;

    // Returning false stops the walk, so code and item stay those of the first broken reference.
    // CDATA sections are passed over, since an ampersand is plain text there.
    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_element)
        {
            for (const pugi::xml_attribute& attribute : node.attributes())
                if (fails(attribute.value(), attribute.name()))
                    return false;
        }
        else if (node.type() == pugi::node_pcdata)
            return !fails(node.value(), node.parent().name());
        return true;
    }

    bool fails(const char* text, const char* name)
    {
        code = detail::resolveReferences(text, scratch);
        if (code != ELMX_OK)
            item = name;
        return code != ELMX_OK;
    }
};

elmx_error codeOfParseResult(const pugi::xml_parse_result& result, const std::string& text)
{
    switch (result.status)
    {
    case pugi::status_ok:
        return ELMX_OK;
    case pugi::status_file_not_found:
    case pugi::status_io_error:
        return ELMX_NO_FILE;
    case pugi::status_bad_comment:
        return ELMX_BAD_COMMENT;
    case pugi::status_bad_doctype:
        return ELMX_BAD_DTD;
    case pugi::status_bad_start_element:
        return ELMX_BAD_START_TAG_END;
    case pugi::status_bad_end_element:
        return ELMX_BAD_END_TAG;
    // Only white space after the reported character means that the text ran out. When an end tag
    // names another element, its '>' still follows, so the result is ELMX_NOT_WELL_FORMED.
    case pugi::status_end_element_mismatch:
        // The parser reports an unclosed element at the end of the text as a mismatch too.
        return isBlankFrom(text, static_cast<std::size_t>(result.offset) + 1)
                   ? ELMX_UNEXPECTED_END_OF_MESSAGE
                   : ELMX_NOT_WELL_FORMED;
    case pugi::status_no_document_element:
        return ELMX_UNEXPECTED_END_OF_MESSAGE;
    case pugi::status_unrecognized_tag:
    case pugi::status_bad_pi:
    case pugi::status_bad_cdata:
    case pugi::status_bad_pcdata:
    case pugi::status_bad_attribute:
        return ELMX_BADLY_FORMED;
    default:
        return ELMX_UNDEFINED_ERROR;
    }
}
} // namespace

c_xml_reader::c_xml_reader() : m_document(std::make_unique<pugi::xml_document>()) {}

c_xml_reader::~c_xml_reader() = default;

void c_xml_reader::parse(std::string bytes)
{
    // The mark is dropped before anything is loaded, because checkProlog measures the position of
    // the declaration from the first byte.
    if (bytes.compare(0, UTF8_BYTE_ORDER_MARK.size(), UTF8_BYTE_ORDER_MARK) == 0)
        bytes.erase(0, UTF8_BYTE_ORDER_MARK.size());
    else if (looksLikeWideEncoding(bytes))
    {
        capture_error(ELMX_ENCODING_NOT_SUPPORTED, {});
        return;
    }
    m_text = std::move(bytes);
    elmx_error code = load();
    bool needsLatin1Conversion = false;
    if (code == ELMX_OK)
        code = checkProlog(needsLatin1Conversion);
    if (code == ELMX_OK && needsLatin1Conversion)
    {
        // The loaded tree holds unconverted characters, so the whole text is converted and parsed
        // again. The declaration still names Latin-1 and checkProlog sets the flag once more, but
        // nothing reads it after this.
        m_text = latin1ToUtf8(m_text);
        code = load();
        if (code == ELMX_OK)
            code = checkProlog(needsLatin1Conversion);
    }
    std::string item;
    if (code == ELMX_OK)
    {
        ReferenceCheck check;
        m_document->traverse(check);
        code = check.code;
        item = check.item;
    }
    if (code != ELMX_OK)
    {
        m_document->reset();
        capture_error(code, item);
    }
}

elmx_error c_xml_reader::load()
{
    try
    {
        // The encoding is stated as UTF-8 so that pugixml does not guess it; a Latin-1 declaration
        // is only found by checkProlog after this first load.
        const pugi::xml_parse_result result = m_document->load_buffer(
            m_text.data(), m_text.size(), PARSE_OPTIONS, pugi::encoding_utf8);
        return codeOfParseResult(result, m_text);
    }
    catch (const std::exception&)
    {
        return ELMX_UNDEFINED_ERROR;
    }
}

elmx_error c_xml_reader::checkProlog(bool& needsLatin1Conversion)
{
    needsLatin1Conversion = false;
    pugi::xml_node declaration;
    int elements = 0;
    for (pugi::xml_node node = m_document->first_child(); node; node = node.next_sibling())
    {
        // offset_debug gives the position of the node's name, which follows the two characters
        // that open the declaration. A value of 2 thus means that not even a blank comes before
        // it.
        if (node.type() == pugi::node_declaration)
        {
            // Only allowed as the very first characters of the document.
            if (declaration || node != m_document->first_child() || node.offset_debug() != 2)
                return ELMX_BAD_XML_DECL;
            declaration = node;
        }
        else if (node.type() == pugi::node_element)
            ++elements;
    }
    if (elements != 1)
        return elements == 0 ? ELMX_UNEXPECTED_END_OF_MESSAGE : ELMX_NOT_WELL_FORMED;
    if (!declaration)
        return ELMX_OK;

    // XML fixes the order version, encoding, standalone. Each step moves on only past an attribute
    // it recognised, so an encoding placed after standalone is left over and ends in
    // ELMX_BAD_XML_DECL.
    pugi::xml_attribute attribute = declaration.first_attribute();
    if (!attribute || std::string_view(attribute.name()) != "version")
        return ELMX_BAD_XML_DECL;
    if (std::string_view(attribute.value()) != "1.0")
        return ELMX_UNSUPPORTED_XML_VERSION;
    attribute = attribute.next_attribute();
    if (attribute && std::string_view(attribute.name()) == "encoding")
    {
        switch (encodingNamed(attribute.value()))
        {
        case Encoding::Utf8:
            break;
        case Encoding::Latin1:
            needsLatin1Conversion = true;
            break;
        case Encoding::Unsupported:
            return ELMX_ENCODING_NOT_SUPPORTED;
        }
        attribute = attribute.next_attribute();
    }
    if (attribute && std::string_view(attribute.name()) == "standalone")
    {
        const std::string_view value = attribute.value();
        if (value != "yes" && value != "no")
            return ELMX_BAD_XML_DECL;
        attribute = attribute.next_attribute();
    }
    return attribute ? ELMX_BAD_XML_DECL : ELMX_OK;
}

// The name matches only an element in no namespace. On failure root is left as it was and the
// error sticks, so a later get_root fails as well.
elmx_error c_xml_reader::expect_root(const char* name, c_xml_element& root)
{
    if (m_error != ELMX_OK)
        return m_error;
    const pugi::xml_node element = m_document->document_element();
    if (!detail::isElementNamed(element, name))
        return capture_error(ELMX_ELEMENT_NOT_FOUND, name);
    // The element points into m_document, so the reader must outlive it.
    root = c_xml_element(this, element.internal_object());
    return ELMX_OK;
}

elmx_error c_xml_reader::get_root(c_xml_element& root)
{
    if (m_error != ELMX_OK)
        return m_error;
    root = c_xml_element(this, m_document->document_element().internal_object());
    return ELMX_OK;
}

// Keeps the first error and its item; later ones are only passed back. The return value is the
// given code, not the stored one, so the two can differ.
elmx_error c_xml_reader::capture_error(elmx_error code, const std::string& item)
{
    if (code != ELMX_OK && m_error == ELMX_OK)
    {
        m_error = code;
        m_errorItem = item;
    }
    return code;
}
} // namespace lmx
