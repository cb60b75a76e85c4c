/*
 * Reads and writes a format definition whose columns have a start position and a width. The column
 * list handles the file and its root element and calls each column to read or write its own
 * element. A column reads through its own setters, which store the value and mark the member as
 * present. Writing then follows those marks, so only members that were set appear, in the order
 * recorded. Positions and widths are kept as decimal text, although they are checked as numbers on
 * the way in.
 */
#include "importers/FixedColumnXML.h"

#include "utilities/StringHelpers.h"

#include <cstdint>
#include <limits>

namespace
{
constexpr const char* TAG_ROOT = "FixedColumnXML";
constexpr const char* TAG_SPALTE = "spalte";
constexpr const char* TAG_NAME = "name";
constexpr const char* TAG_OPTIONAL = "optional";
constexpr const char* TAG_SPALTEN_BEGINN = "spaltenBeginn";
constexpr const char* TAG_SPALTEN_LAENGE = "spaltenLaenge";
constexpr const char* TAG_DATENTYP = "datentyp";

// Positions and widths count from 1; the importer keeps them as 32-bit numbers.
constexpr long long MAX_POSITION = std::numeric_limits<std::int32_t>::max();

// Accepts 1 to 2147483647, so a position of 0 is an error. The number is turned back into text
// because the column's setters take strings.
lmx::elmx_error readPosition(const lmx::c_xml_element& element, UTILITIES::String& text)
{
    if (const auto code = element.check_attributes())
        return code;
    long long value = 0;
    if (const auto code = element.get_integer(value, 1, MAX_POSITION))
        return code;
    text = UTILITIES::toString(value);
    return lmx::ELMX_OK;
}

// The decimal text of a whole number; false for anything else.
bool normaliseInteger(const UTILITIES::String& value, UTILITIES::String& text)
{
    long long number = 0;
    // On failure text is not touched, which lets the setters pass their member directly and keep
    // its former value.
    if (lmx::parse_integer(UTILITIES::wideToNarrow(value), number) != lmx::ELMX_OK)
        return false;
    text = UTILITIES::toString(number);
    return true;
}
} // namespace

using c_spalte = c_FixedColumnXML::c_spalte;

lmx::elmx_error c_spalte::set_name(const UTILITIES::String& value)
{
    m_name = value;
    // Without this mark marshal() would leave the name out, even though m_name holds it.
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

// Text that is no whole number changes neither the stored value nor the presence mark. The limits
// for a position are not tested here; for a file, readPosition() has applied them beforehand.
lmx::elmx_error c_spalte::set_spaltenBeginn(const UTILITIES::String& value)
{
    if (!normaliseInteger(value, m_spaltenBeginn))
        return lmx::ELMX_BAD_VALUE_FORMAT;
    m_present.mark(SPALTEN_BEGINN);
    return lmx::ELMX_OK;
}

bool c_spalte::isset_spaltenBeginn() const { return m_present.contains(SPALTEN_BEGINN); }

lmx::elmx_error c_spalte::set_spaltenLaenge(const UTILITIES::String& value)
{
    if (!normaliseInteger(value, m_spaltenLaenge))
        return lmx::ELMX_BAD_VALUE_FORMAT;
    m_present.mark(SPALTEN_LAENGE);
    return lmx::ELMX_OK;
}

// Tells a width that was set from the empty string that a new column starts with.
bool c_spalte::isset_spaltenLaenge() const { return m_present.contains(SPALTEN_LAENGE); }

lmx::elmx_error c_spalte::set_datentyp(const c_datentyp& value)
{
    m_datentyp = value;
    m_present.mark(DATENTYP);
    return lmx::ELMX_OK;
}

bool c_spalte::isset_datentyp() const { return m_present.contains(DATENTYP); }

// Fills the column from its element by way of the setters, so reading leaves the same marks as
// setting the members in code. Members stored before an error stay in the column.
lmx::elmx_error c_spalte::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    if (const auto code = element.expect_content())
        return code;
    lmx::c_xml_children children(element);
    // The callback receives the position of the matching entry in this list. The order here and
    // the case labels below must therefore be changed together.
    const auto code = children.read_all({{TAG_NAME, true},
                                         {TAG_OPTIONAL, true},
                                         {TAG_SPALTEN_BEGINN, true},
                                         {TAG_SPALTEN_LAENGE, true},
                                         {TAG_DATENTYP, true}},
                                        [this](std::size_t index, const lmx::c_xml_element& child)
                                        {
                                            if (const auto code = child.check_attributes())
                                                return code;
                                            switch (index)
                                            {
                                            case 0:
                                            {
                                                std::wstring text;
                                                if (const auto code = child.get_text(text))
                                                    return code;
                                                return set_name(text);
                                            }
                                            case 1:
                                            {
                                                bool value = false;
                                                if (const auto code = child.get_boolean(value))
                                                    return code;
                                                return set_optional(value);
                                            }
                                            // Both numbers share the same checks, and the index
                                            // only picks the setter. A spaltenLaenge of 10 arrives
                                            // with index 3, becomes the text "10" and goes to
                                            // set_spaltenLaenge().
                                            case 2:
                                            case 3:
                                            {
                                                UTILITIES::String text;
                                                if (const auto code = readPosition(child, text))
                                                    return code;
                                                return index == 2 ? set_spaltenBeginn(text)
                                                                  : set_spaltenLaenge(text);
                                            }
                                            // Index 4, the data type, is what remains here.
                                            default:
                                            {
                                                c_datentyp value;
                                                const auto code = value.unmarshal(child);
                                                // Stored and marked before the code is returned, so
                                                // a data type that fails to read still leaves its
                                                // partial content in the column.
                                                set_datentyp(value);
                                                return code;
                                            }
                                            }
                                        });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

void c_spalte::marshal(lmx::c_xml_writer& writer) const
{
    writer.start_element(TAG_SPALTE);
    // Walks the marks instead of a fixed sequence, which keeps the order of a file that was read.
    // A member that was never set is skipped, so an unset optional is not written as false.
    for (const e_member member : m_present)
    {
        switch (member)
        {
        case NAME:
            writer.element(TAG_NAME, m_name);
            break;
        case OPTIONAL:
            writer.element(TAG_OPTIONAL, lmx::format_boolean(m_optional));
            break;
        case SPALTEN_BEGINN:
            writer.element(TAG_SPALTEN_BEGINN, m_spaltenBeginn);
            break;
        case SPALTEN_LAENGE:
            writer.element(TAG_SPALTEN_LAENGE, m_spaltenLaenge);
            break;
        case DATENTYP:
            // The data type writes its own element; TAG_DATENTYP serves only for reading.
            m_datentyp.marshal(writer);
            break;
        }
    }
    writer.end_element();
}

c_FixedColumnXML::c_FixedColumnXML() = default;

// The caller must look at errorCode before using the columns, because a failed read can leave some
// behind. An error inside the third column leaves three: two complete ones and the third as far as
// it was read.
c_FixedColumnXML::c_FixedColumnXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode)
{
    errorCode = unmarshal(fileName);
}

// The column list copies each column, so the two definitions share none and can be edited
// independently.
c_FixedColumnXML::c_FixedColumnXML(const c_FixedColumnXML& other) = default;

c_FixedColumnXML& c_FixedColumnXML::operator=(const c_FixedColumnXML& other) = default;

c_FixedColumnXML::~c_FixedColumnXML() = default;

lmx::elmx_error c_FixedColumnXML::marshal(const UTILITIES::String& fileName) const
{
    return m_spalte.write(fileName, TAG_ROOT);
}

// The old columns are dropped before the file is opened, so even a file that cannot be read leaves
// the definition without them.
lmx::elmx_error c_FixedColumnXML::unmarshal(const UTILITIES::String& fileName)
{
    return m_spalte.read(fileName, TAG_ROOT);
}
