/*
 * Turns an error code into its English text. Codes from 0 up are positions in DESCRIPTIONS, so the
 * order of the table must follow the enumeration, and its declared size must match the number of
 * entries: a slot without an initialiser would be a null pointer. User-defined codes get a
 * numbered text instead.
 */
#include "lmx/elmx_error.h"

#include <array>

namespace lmx
{
namespace
{
// Indexed by code. Users' scripts and support staff match these texts, so they stay as they are.
constexpr std::array<const char*, 47> DESCRIPTIONS = {
    "No Error",
    "Unable to open file",
    "Violation of xs:all cardinality constraints",
    "Attribute has already been read",
    "Attributes found in anonymous compositor",
    "XML badly formed",
    "XML character encoding not supported",
    "Inappropriate choice option selected",
    "Badly formed comment",
    "Badly formed DTD",
    "Bad end of element",
    "Bad start tag end",
    "Syntax error in end tag",
    "Bad XML Decl spec",
    "Unsupported XML version",
    "Mis-match between specified char encoding and read bytes",
    "Element not found",
    "Reference to external entity",
    "Fraction digits exceeded",
    "Length too long",
    "Length too short",
    "Mandatory element missing",
    "No pattern matched",
    "Not well formed",
    "Recursive entity definition",
    "Required attribute(s) missing",
    "Element instances exceeds maxOccurs",
    "Total digits exceeded",
    "Unable to read attribute value",
    "Unable to read element value",
    "Unknown element in xs:all",
    "Unknown element in complexContent",
    "Unexpected empty element",
    "Unexpected entity",
    "Unexpected end of message",
    "Invalid value format for this type",
    "Value greater than specified maximum",
    "Value less than specified minimum",
    "Value does not match enumerations",
    "Unexpected attribute",
    "Nilled element body not empty",
    "Entity not found",
    "Undefined error",
    "Value does not match specified fixed constraint",
    "Unknown xsi:type",
    "Type not set",
    "min/max occurs error on marshaling",
};
} // namespace

std::string get_error_description(elmx_error code)
{
    // The comparison runs on int so that a code outside the enumeration, even a negative one, does
    // not index the table. Code 5, for example, gives "XML badly formed".
    const int value = static_cast<int>(code);
    if (value >= 0 && value < static_cast<int>(DESCRIPTIONS.size()))
        return DESCRIPTIONS[static_cast<std::size_t>(value)];
    // The digit is counted up from '1', so ELMX_USER_DEFINED_1 + 2 gives "User defined error 3".
    if (value >= ELMX_USER_DEFINED_1 && value <= ELMX_USER_DEFINED_9)
        return std::string("User defined error ") +
               static_cast<char>('1' + value - ELMX_USER_DEFINED_1);
    // Unknown codes give an empty string.
    return {};
}
} // namespace lmx
