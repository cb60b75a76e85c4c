/*
 * Builds validators from a type name and holds what they share. createValidator compares the type
 * text with the constants below and returns the matching validator, owned by the caller. The base
 * class keeps the type and the optional flag and supplies number reading, number formatting and
 * the common description lines.
 */
#include "Validator.h"

#include "NumberText.h"
#include "StringHelpers.h"
#include "Translation.h"
#include "ValidatorBoolean.h"
#include "ValidatorDate.h"
#include "ValidatorDouble.h"
#include "ValidatorInt.h"
#include "ValidatorPath.h"
#include "ValidatorString.h"
#include "ValidatorTime.h"

#include <locale>
#include <sstream>

namespace UTILITIES
{
// createValidator matches these texts exactly, case included.
const String Validator::STRING_TYPE = UTXT("eStringValidator");
const String Validator::DOUBLE_TYPE = UTXT("eDoubleValidator");
const String Validator::INTEGER_TYPE = UTXT("eIntegerValidator");
const String Validator::PATH_TYPE = UTXT("ePathValidator");
const String Validator::DATE_TYPE = UTXT("eDateValidator");
const String Validator::TIME_TYPE = UTXT("eTimeValidator");
const String Validator::BOOLEAN_TYPE = UTXT("eBooleanValidator");

namespace
{
// A value is a number only when the whole text is one (blanks around it allowed): "48.15abc"
// is no double, "85.9" no integer.
template <typename T> bool readNumber(const String& text, T& value)
{
    return readWholeNumber(text, value);
}
} // namespace

Validator::Validator(const String& type, bool optional) : m_optional(optional), m_type(type) {}

Validator::PropertyMap Validator::getProperties() const { return {}; }

bool Validator::isCheckRequired(const String& text) const
{
    // A mandatory value is checked even when it is empty. An optional one is checked only when it
    // holds something other than spaces, so "   " is skipped while a tab is not.
    if (!m_optional)
        return true;
    return text.find_first_not_of(Char(' ')) != String::npos;
}

StringList Validator::describeHeader(const char* kindWord) const
{
    return {translate("Datatype:") + UTXT(" ") + translate(kindWord),
            UTXT("Optional: ") + toString(m_optional)};
}

bool Validator::readInt(const String& text, int& value) { return readNumber(text, value); }

bool Validator::readDouble(const String& text, double& value) { return readNumber(text, value); }

String Validator::formatNumber(double value)
{
    std::basic_ostringstream<Char> stream;
    // A new stream starts with the global locale, so the classic one is set explicitly. The
    // default precision keeps six significant digits: 0.5 gives "0.5", 1234567 gives
    // "1.23457e+06".
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

std::unique_ptr<Validator> createValidator(const String& type, bool optional,
                                           const StringList& parameters)
{
    if (type == Validator::DOUBLE_TYPE)
    {
        // Parameters count only when there are exactly two; with any other number they are dropped
        // and the validator is made without them.
        if (parameters.size() == 2)
            return std::make_unique<ValidatorDouble>(type, parameters[0], parameters[1], optional);
        return std::make_unique<ValidatorDouble>(type, optional);
    }
    if (type == Validator::INTEGER_TYPE)
    {
        if (parameters.size() == 2)
            return std::make_unique<ValidatorInt>(type, parameters[0], parameters[1], optional);
        return std::make_unique<ValidatorInt>(type, optional);
    }
    if (type == Validator::STRING_TYPE)
        return std::make_unique<ValidatorString>(type, parameters, optional);
    if (type == Validator::PATH_TYPE)
    {
        if (parameters.size() == 3)
            return std::make_unique<ValidatorPath>(type, parameters[0], parameters[1],
                                                   parameters[2], optional);
        return std::make_unique<ValidatorPath>(type, optional);
    }
    if (type == Validator::DATE_TYPE)
        return std::make_unique<ValidatorDate>(type, optional);
    if (type == Validator::TIME_TYPE)
        return std::make_unique<ValidatorTime>(type, optional);
    // The optional flag is not passed on for this type.
    if (type == Validator::BOOLEAN_TYPE)
        return std::make_unique<ValidatorBoolean>(type);
    // An unknown type gives a null pointer, which the caller has to test for before use.
    return nullptr;
}

StringList getValidatorTypes()
{
    // This list is not derived from createValidator: a type added there has to be added here as
    // well.
    return {Validator::STRING_TYPE, Validator::DOUBLE_TYPE, Validator::INTEGER_TYPE,
            Validator::PATH_TYPE,   Validator::DATE_TYPE,   Validator::TIME_TYPE,
            Validator::BOOLEAN_TYPE};
}
} // namespace UTILITIES
