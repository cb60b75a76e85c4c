/*
 * Reads and writes the XML form of a column definition as a tree of small classes, one for each
 * kind of element. The root hands the file to its column list; a column reads its name, optional
 * flag and data type, and the data type passes its single child to the class for that kind.
 * Reading returns the first error code and stops there, while writing walks the same tree with a
 * shared writer. Bounds and column members record when they are set, and only recorded ones are
 * written, in that order. Setters are therefore the way in for both parsed and programmatic
 * values.
 */
#include "importers/CSVInputXML.h"

#include "utilities/StringHelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
// Reading and writing share these names, so changing one also makes existing files with the old
// name unreadable.
constexpr const char* TAG_ROOT = "CSVInputXML";
constexpr const char* TAG_SPALTE = "spalte";
constexpr const char* TAG_NAME = "name";
constexpr const char* TAG_OPTIONAL = "optional";
constexpr const char* TAG_DATENTYP = "datentyp";
constexpr const char* TAG_DOUBLE = "double";
constexpr const char* TAG_INTEGER = "integer";
constexpr const char* TAG_STRING = "string";
constexpr const char* TAG_PFAD = "pfad";
constexpr const char* TAG_DATUM = "datum";
constexpr const char* TAG_ZEIT = "zeit";
constexpr const char* TAG_MIN_WERT = "minWert";
constexpr const char* TAG_MAX_WERT = "maxWert";
constexpr const char* TAG_GUELTIGER_WERT = "gueltigerWert";

// The XML Schema form of a double with at most 14 significant digits, independent of the locale.
std::string formatDouble(double value)
{
    // These values are handled before to_chars, which would write them as "nan" and "inf", forms
    // that XML Schema does not accept.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // The longest result has 21 characters, as in "-1.7976931348623e+308", so the buffer cannot
    // run out and the error code of to_chars needs no test.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 14);
    std::string text(buffer, result.ptr);
    // A plain whole number gets a fraction: 5 becomes "5.0". Texts such as "0.25" and "1e+20"
    // already hold a point or an exponent and stay as they are.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The integer content of an element as its decimal text.
lmx::elmx_error readIntegerText(const lmx::c_xml_element& element, UTILITIES::String& text)
{
    // The content passes through a number, so what is kept is the plain decimal form and not the
    // spelling in the file. On an error text is left unchanged.
    long long value = 0;
    if (const auto code = element.get_integer(value))
        return code;
    text = UTILITIES::toString(value);
    return lmx::ELMX_OK;
}

// A text element without child elements (the content of pfad, datum and zeit).
lmx::elmx_error readTextElement(const lmx::c_xml_element& element, UTILITIES::String& text)
{
    // Attributes are checked before the content is fetched; either failure leaves text as the
    // caller passed it.
    if (const auto code = element.check_attributes())
        return code;
    std::wstring value;
    if (const auto code = element.get_text(value))
        return code;
    text = value;
    return lmx::ELMX_OK;
}
// An integer text in its plain decimal form ("+07" gives "7"); false, target untouched, when the
// text is no integer.
bool normaliseInteger(const UTILITIES::String& value, UTILITIES::String& target)
{
    // Parsing goes into a local number first, which is what keeps target unchanged when the text
    // is refused.
    long long number = 0;
    if (lmx::parse_integer(UTILITIES::wideToNarrow(value), number) != lmx::ELMX_OK)
        return false;
    target = UTILITIES::toString(number);
    return true;
}
} // namespace

using c_spalte = c_CSVInputXML::c_spalte;
using c_datentyp = c_CSVInputXML::c_spalte::c_datentyp;

// c_double

lmx::elmx_error c_datentyp::c_double::set_minWert(double value)
{
    m_minWert = value;
    // The mark, not the value, tells that a bound exists: a bound of 0.0 equals the initial value
    // of the member and could not be told from a missing one.
    m_present.mark(MIN_WERT);
    return lmx::ELMX_OK;
}

bool c_datentyp::c_double::isset_minWert() const { return m_present.contains(MIN_WERT); }

lmx::elmx_error c_datentyp::c_double::set_maxWert(double value)
{
    m_maxWert = value;
    m_present.mark(MAX_WERT);
    return lmx::ELMX_OK;
}

bool c_datentyp::c_double::isset_maxWert() const { return m_present.contains(MAX_WERT); }

lmx::elmx_error c_datentyp::c_double::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    // The index given to the lambda is the position in this list, 0 for minWert and 1 for maxWert,
    // so list and lambda must be changed together. The false flags let either bound be absent.
    const auto code =
        children.read_all({{TAG_MIN_WERT, false}, {TAG_MAX_WERT, false}},
                          [this](std::size_t index, const lmx::c_xml_element& child)
                          {
                              if (const auto code = child.check_attributes())
                                  return code;
                              double value = 0.0;
                              if (const auto code = child.get_double(value))
                                  return code;
                              // Going through the setters also marks the bound as present, which a
                              // direct assignment to the member would miss.
                              return index == 0 ? set_minWert(value) : set_maxWert(value);
                          });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

void c_datentyp::c_double::marshal(lmx::c_xml_writer& writer) const
{
    writer.start_element(TAG_DOUBLE);
    // Visits only the bounds that were set. With none set, the element is written without
    // children, which unmarshal accepts as an unbounded type.
    for (const e_member member : m_present)
    {
        if (member == MIN_WERT)
            writer.element(TAG_MIN_WERT, formatDouble(m_minWert));
        else
            writer.element(TAG_MAX_WERT, formatDouble(m_maxWert));
    }
    writer.end_element();
}

// c_integer

lmx::elmx_error c_datentyp::c_integer::set_minWert(const UTILITIES::String& value)
{
    // The mark follows only after a successful parse. A text such as "abc" therefore changes
    // neither the stored bound nor whether it counts as present.
    if (!normaliseInteger(value, m_minWert))
        return lmx::ELMX_BAD_VALUE_FORMAT;
    m_present.mark(MIN_WERT);
    return lmx::ELMX_OK;
}

bool c_datentyp::c_integer::isset_minWert() const { return m_present.contains(MIN_WERT); }

lmx::elmx_error c_datentyp::c_integer::set_maxWert(const UTILITIES::String& value)
{
    if (!normaliseInteger(value, m_maxWert))
        return lmx::ELMX_BAD_VALUE_FORMAT;
    m_present.mark(MAX_WERT);
    return lmx::ELMX_OK;
}

bool c_datentyp::c_integer::isset_maxWert() const { return m_present.contains(MAX_WERT); }

lmx::elmx_error c_datentyp::c_integer::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    // Uses the same positions as c_double: index 0 is minWert, every other index maxWert.
    const auto code =
        children.read_all({{TAG_MIN_WERT, false}, {TAG_MAX_WERT, false}},
                          [this](std::size_t index, const lmx::c_xml_element& child)
                          {
                              if (const auto code = child.check_attributes())
                                  return code;
                              UTILITIES::String text;
                              if (const auto code = readIntegerText(child, text))
                                  return code;
                              // The text is already in decimal form, so the setter's own parse
                              // leaves it unchanged; the call is needed for the mark.
                              return index == 0 ? set_minWert(text) : set_maxWert(text);
                          });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

void c_datentyp::c_integer::marshal(lmx::c_xml_writer& writer) const
{
    writer.start_element(TAG_INTEGER);
    // Tag and value are picked by the same test, so a bound cannot end up under the other one's
    // name.
    for (const e_member member : m_present)
        writer.element(member == MIN_WERT ? TAG_MIN_WERT : TAG_MAX_WERT,
                       member == MIN_WERT ? m_minWert : m_maxWert);
    writer.end_element();
}

// c_string

const UTILITIES::String& c_datentyp::c_string::get_gueltigerWert(std::size_t index) const
{
    // An index past the end throws std::out_of_range.
    return m_gueltigerWert.at(index);
}

lmx::elmx_error c_datentyp::c_string::set_gueltigerWert(std::size_t index,
                                                        const UTILITIES::String& value)
{
    // Writing past the end fills the gap with empty texts: with two values, index 4 makes five,
    // and entries 2 and 3 are empty. marshal writes those as elements too.
    if (index >= m_gueltigerWert.size())
        m_gueltigerWert.resize(index + 1);
    m_gueltigerWert[index] = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::c_string::append_gueltigerWert(const UTILITIES::String& value)
{
    // Values are not compared with those already held, so duplicates stay and the order is that of
    // the calls.
    m_gueltigerWert.push_back(value);
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::c_string::insert_gueltigerWert(std::size_t index,
                                                           const UTILITIES::String& value)
{
    // The index is limited first, because an iterator beyond end() would be undefined: with three
    // values, index 9 inserts at position 3.
    m_gueltigerWert.insert(m_gueltigerWert.begin() +
                               static_cast<std::ptrdiff_t>(std::min(index, m_gueltigerWert.size())),
                           value);
    return lmx::ELMX_OK;
}

void c_datentyp::c_string::delete_gueltigerWert(std::size_t index)
{
    // An index past the end is ignored, as erase needs an existing element.
    if (index < m_gueltigerWert.size())
        m_gueltigerWert.erase(m_gueltigerWert.begin() + static_cast<std::ptrdiff_t>(index));
}

lmx::elmx_error c_datentyp::c_string::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    // No value at all is valid, hence the lower limit 0. Values are appended to those already
    // held, so a caller that wants only the file's values starts with a fresh object, as
    // c_datentyp::unmarshal does.
    const auto code = children.repeated(TAG_GUELTIGER_WERT, 0, lmx::c_xml_children::UNBOUNDED,
                                        [this](const lmx::c_xml_element& child)
                                        {
                                            UTILITIES::String text;
                                            if (const auto code = readTextElement(child, text))
                                                return code;
                                            return append_gueltigerWert(text);
                                        });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

void c_datentyp::c_string::marshal(lmx::c_xml_writer& writer) const
{
    writer.start_element(TAG_STRING);
    for (const UTILITIES::String& value : m_gueltigerWert)
        writer.element(TAG_GUELTIGER_WERT, value);
    writer.end_element();
}

// c_datentyp

void c_datentyp::choose(e_choice choice)
{
    // Resets every kind, not just the previous one, so at most one member holds a value after a
    // setter has run. The setters call this before they store their value; the other way round it
    // would be wiped.
    m_choice = choice;
    m_double = c_double();
    m_integer = c_integer();
    m_string = c_string();
    m_text.clear();
}

lmx::elmx_error c_datentyp::set_double(const c_double& value)
{
    choose(CHOICE_DOUBLE);
    m_double = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::set_integer(const c_integer& value)
{
    choose(CHOICE_INTEGER);
    m_integer = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::set_string(const c_string& value)
{
    choose(CHOICE_STRING);
    m_string = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::set_pfad(const UTILITIES::String& value)
{
    choose(CHOICE_PFAD);
    // Path, date and time share m_text; only m_choice tells which of the three the text belongs
    // to.
    m_text = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::set_datum(const UTILITIES::String& value)
{
    choose(CHOICE_DATUM);
    m_text = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::set_zeit(const UTILITIES::String& value)
{
    choose(CHOICE_ZEIT);
    m_text = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_datentyp::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    // The element must hold something, since a data type without a kind has no meaning in the
    // file.
    if (const auto code = element.expect_content())
        return code;
    lmx::c_xml_children children(element);
    lmx::c_xml_element child;
    // Exactly one child names the kind. This takes it, and the check at the end deals with any
    // further one.
    if (!children.take(child))
        return element.error(lmx::ELMX_MANDATORY_ELEMENT_MISSING);
    const std::string kind = child.get_name();
    lmx::elmx_error code = lmx::ELMX_OK;
    if (kind == TAG_DOUBLE)
    {
        c_double value;
        code = value.unmarshal(child);
        // The value is stored before code is examined, so after a failed read the kind is already
        // chosen and holds what was read up to the error. Callers have to go by the returned code.
        set_double(value);
    }
    else if (kind == TAG_INTEGER)
    {
        c_integer value;
        code = value.unmarshal(child);
        set_integer(value);
    }
    else if (kind == TAG_STRING)
    {
        c_string value;
        code = value.unmarshal(child);
        set_string(value);
    }
    else if (kind == TAG_PFAD || kind == TAG_DATUM || kind == TAG_ZEIT)
    {
        // Stays empty when reading fails, and the kind is still set before the code is returned.
        UTILITIES::String text;
        code = readTextElement(child, text);
        if (kind == TAG_PFAD)
            set_pfad(text);
        else if (kind == TAG_DATUM)
            set_datum(text);
        else
            set_zeit(text);
    }
    else
        return child.error(lmx::ELMX_UNKNOWN_ELEMENT_IN_COMPLEX_CONTENT);
    // One test serves all the branches above; an unknown element name has already returned its own
    // error.
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

void c_datentyp::marshal(lmx::c_xml_writer& writer) const
{
    writer.start_element(TAG_DATENTYP);
    switch (m_choice)
    {
    case CHOICE_DOUBLE:
        m_double.marshal(writer);
        break;
    case CHOICE_INTEGER:
        m_integer.marshal(writer);
        break;
    case CHOICE_STRING:
        m_string.marshal(writer);
        break;
    case CHOICE_PFAD:
        writer.element(TAG_PFAD, m_text);
        break;
    case CHOICE_DATUM:
        writer.element(TAG_DATUM, m_text);
        break;
    case CHOICE_ZEIT:
        writer.element(TAG_ZEIT, m_text);
        break;
    case CHOICE_NONE:
        // Without a kind the element is written empty. unmarshal does not take that back, as it
        // demands a child.
        break;
    }
    writer.end_element();
}

// c_spalte

lmx::elmx_error c_spalte::set_name(const UTILITIES::String& value)
{
    m_name = value;
    // Presence does not depend on the value: a column given an empty name still writes its name
    // element.
    m_present.mark(NAME);
    return lmx::ELMX_OK;
}

bool c_spalte::isset_name() const { return m_present.contains(NAME); }

lmx::elmx_error c_spalte::set_optional(bool value)
{
    m_optional = value;
    m_present.mark(OPTIONAL);
    return lmx::ELMX_OK;
}

bool c_spalte::isset_optional() const { return m_present.contains(OPTIONAL); }

lmx::elmx_error c_spalte::set_datentyp(const c_datentyp& value)
{
    m_datentyp = value;
    m_present.mark(DATENTYP);
    return lmx::ELMX_OK;
}

bool c_spalte::isset_datentyp() const { return m_present.contains(DATENTYP); }

lmx::elmx_error c_spalte::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    if (const auto code = element.expect_content())
        return code;
    lmx::c_xml_children children(element);
    // All three members are required here, unlike the bounds of a number. The lambda tells them
    // apart by their position in this list: 0 name, 1 optional, 2 datentyp.
    const auto code =
        children.read_all({{TAG_NAME, true}, {TAG_OPTIONAL, true}, {TAG_DATENTYP, true}},
                          [this](std::size_t index, const lmx::c_xml_element& child)
                          {
                              if (index == 1)
                              {
                                  if (const auto code = child.check_attributes())
                                      return code;
                                  // Parsed into a local first, so a text that is no boolean leaves
                                  // the column's flag and its mark alone.
                                  bool value = false;
                                  if (const auto code = child.get_boolean(value))
                                      return code;
                                  return set_optional(value);
                              }
                              if (index == 2)
                              {
                                  c_datentyp value;
                                  const auto code = value.unmarshal(child);
                                  // Stored before the code is returned, so a failed data type
                                  // leaves its partly read value in the column while the error
                                  // still ends the read.
                                  set_datentyp(value);
                                  return code;
                              }
                              // Only index 0, the name, gets this far.
                              UTILITIES::String text;
                              if (const auto code = readTextElement(child, text))
                                  return code;
                              return set_name(text);
                          });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

void c_spalte::marshal(lmx::c_xml_writer& writer) const
{
    writer.start_element(TAG_SPALTE);
    // Follows the order in which the members were set. The last branch stands for DATENTYP and
    // passes no tag, because the data type writes its own enclosing element.
    for (const e_member member : m_present)
    {
        if (member == NAME)
            writer.element(TAG_NAME, m_name);
        else if (member == OPTIONAL)
            writer.element(TAG_OPTIONAL, lmx::format_boolean(m_optional));
        else
            m_datentyp.marshal(writer);
    }
    writer.end_element();
}

// c_CSVInputXML

c_CSVInputXML::c_CSVInputXML() = default;

c_CSVInputXML::c_CSVInputXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode)
{
    // A constructor has no return value, so the code goes out through the parameter. The object
    // exists even after a failure, and the caller must test the code before using the columns.
    errorCode = unmarshal(fileName);
}

c_CSVInputXML::c_CSVInputXML(const c_CSVInputXML& other) = default;

c_CSVInputXML& c_CSVInputXML::operator=(const c_CSVInputXML& other) = default;

c_CSVInputXML::~c_CSVInputXML() = default;

lmx::elmx_error c_CSVInputXML::marshal(const UTILITIES::String& fileName) const
{
    // The column list does the file work and is told the root name; unmarshal has to pass the same
    // one for the file to be recognised again.
    return m_spalte.write(fileName, TAG_ROOT);
}

lmx::elmx_error c_CSVInputXML::unmarshal(const UTILITIES::String& fileName)
{
    return m_spalte.read(fileName, TAG_ROOT);
}
