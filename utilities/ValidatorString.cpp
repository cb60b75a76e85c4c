/*
 * Checks a text against a list of allowed values, or only for being filled when there is no list.
 * setValues turns the entries into the map m_values, whose keys validate looks up and whose labels
 * getDescription shows. An empty map stands for "no restriction" and switches the rule in both
 * methods.
 */
#include "ValidatorString.h"

#include "StringHelpers.h"
#include "Translation.h"

namespace UTILITIES
{
ValidatorString::ValidatorString(const String& type, bool optional) : Validator(type, optional) {}

ValidatorString::ValidatorString(const String& type, const StringList& entries, bool optional)
    : Validator(type, optional)
{
    setValues(entries);
}

std::unique_ptr<Validator> ValidatorString::clone() const
{
    auto copy = std::make_unique<ValidatorString>(getType(), isOptional());
    // The map is copied whole, because the labels are already split off and need no second pass
    // through setValues.
    copy->m_values = m_values;
    return copy;
}

void ValidatorString::setValues(const StringList& entries)
{
    m_values.clear();
    for (const String& entry : entries)
    {
        StringList fields;
        split(entry, fields, UTXT("#"));
        // "1#Ja" stores the key "1" with the label "Ja". A repeated value keeps the label of its
        // last entry.
        if (fields.size() == 1)
            m_values[fields[0]] = fields[0];
        else if (fields.size() == 2)
            m_values[fields[0]] = fields[1];
    }
}

bool ValidatorString::validate(const String& text)
{
    if (!isCheckRequired(text))
        return true;
    if (!m_values.empty())
    {
        // The value has to match, not its label: with "1#Ja", "1" passes and "Ja" is refused.
        if (m_values.count(text) != 0)
            return true;
        String message = UTXT("Variable '") + text +
                         UTXT("' entspricht keinem der gültigen Werte!\nGültige Werte: ");
        for (const auto& [value, label] : m_values)
            message += value + UTXT(", ");
        setErrorMessage(message);
        return false;
    }
    if (text.find_first_not_of(Char(' ')) != String::npos)
        return true;
    setErrorMessage(UTXT("Variable '") + text +
                    UTXT("' ist nicht optional und darf daher nicht leer sein!"));
    return false;
}

Validator::PropertyMap ValidatorString::getProperties() const { return m_values; }

StringList ValidatorString::getDescription() const
{
    StringList lines = describeHeader("String");
    if (m_values.empty())
        lines.push_back(translate("No data restriction"));
    for (const auto& [value, label] : m_values)
        lines.push_back(translate("Possible value:") + UTXT(" ") + label);
    return lines;
}
} // namespace UTILITIES
