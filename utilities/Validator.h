#pragma once

#include "ErrorHandler.h"
#include "String.h"

#include <map>
#include <memory>

namespace UTILITIES
{
// Checks one text value and, when it rejects it, leaves a German message saying why in the error
// text. Every settings item, data-storage column, run-time parameter and export element has one;
// the settings dialogs choose their input component by the type name.
class Validator : public ErrorHandler
{
public:
    using PropertyMap = std::map<String, String>;

    // The seven type names.
    static const String STRING_TYPE;  // "eStringValidator"
    static const String DOUBLE_TYPE;  // "eDoubleValidator"
    static const String INTEGER_TYPE; // "eIntegerValidator"
    static const String PATH_TYPE;    // "ePathValidator"
    static const String DATE_TYPE;    // "eDateValidator"
    static const String TIME_TYPE;    // "eTimeValidator"
    static const String BOOLEAN_TYPE; // "eBooleanValidator"

    Validator(const String& type, bool optional);
    virtual ~Validator() = default;

    // A new validator of the same kind, type name, optional flag and settings.
    virtual std::unique_ptr<Validator> clone() const = 0;
    // False leaves the reason in the error text; success leaves the error text as it was.
    virtual bool validate(const String& text) = 0;
    virtual PropertyMap getProperties() const;
    // A few lines describing the validator for the settings dialogs.
    virtual StringList getDescription() const = 0;

    String getType() const { return m_type; }
    bool isOptional() const { return m_optional; }
    void setOptional(bool optional) { m_optional = optional; }
    // False exactly when the validator is optional and the text is empty or blanks only (a tab
    // counts as content).
    bool isCheckRequired(const String& text) const;

protected:
    Validator(const Validator&) = default;
    Validator& operator=(const Validator&) = default;

    // The first two lines of every description: data type and optional flag.
    StringList describeHeader(const char* kindWord) const;

    // Numbers in the classic forms (decimal point, optional sign and exponent). False unless the
    // whole text, white space around it allowed, is one number that fits the type.
    static bool readInt(const String& text, int& value);
    static bool readDouble(const String& text, double& value);
    // A double as a stream writes it by default: six significant digits, exponent form for large
    // numbers (1e10 gives "1e+10").
    static String formatNumber(double value);

private:
    bool m_optional;
    String m_type;
};

// A new validator of the named type, or null for an unknown name. Bounds, allowed values or path
// flags come from parameters as each kind expects them; a wrong number of them leaves the
// defaults. A boolean validator is always optional.
std::unique_ptr<Validator> createValidator(const String& type, bool optional,
                                           const StringList& parameters);
// The seven type names in the order the format dialogs offer them.
StringList getValidatorTypes();
} // namespace UTILITIES
