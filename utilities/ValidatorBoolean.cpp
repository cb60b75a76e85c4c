#include "ValidatorBoolean.h"

#include "StringHelpers.h"

namespace UTILITIES
{
ValidatorBoolean::ValidatorBoolean(const String& type) : Validator(type, true) {}

std::unique_ptr<Validator> ValidatorBoolean::clone() const
{
    return std::make_unique<ValidatorBoolean>(getType());
}

bool ValidatorBoolean::validate(const String& text)
{
    if (text == TRUE_TEXT || text == FALSE_TEXT)
        return true;
    // Callers show the validator's error text as the reason of a rejection, so leave one.
    setErrorMessage(UTXT("Variable '") + text +
                    UTXT("' ist kein gültiger Wahrheitswert! (Gültige Werte: true, false)"));
    return false;
}

StringList ValidatorBoolean::getDescription() const { return describeHeader("Boolean"); }
} // namespace UTILITIES
