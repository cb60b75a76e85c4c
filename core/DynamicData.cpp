/*
 * Holds the run-time parameters declared for an import or export, and the values one run supplies
 * for them. declare keeps two maps in step, one from name to element and one from number to name.
 * initialise then walks the elements, validates what the run's parameter map holds under each name
 * and copies it into m_values, which getValues and getFirstValue read. The value getters therefore
 * reflect the latest initialise, while the declarations stay from run to run.
 */
#include "DynamicData.h"

#include "utilities/Translation.h"

namespace ORVANE
{
using UTILITIES::String;

namespace
{
String fill(const char* format, const String& value)
{
    return (UTILITIES::Format(UTILITIES::translate(format)) % value).str();
}
} // namespace

// Clones the validator because a unique_ptr cannot be copied. This deep copy is what makes the
// defaulted copying of DynamicData, with its map of elements, possible.
DynamicData::Element::Element(const Element& other)
    : m_label(other.m_label), m_description(other.m_description),
      m_validator(other.m_validator ? other.m_validator->clone() : nullptr),
      m_defaultValue(other.m_defaultValue), m_severalValues(other.m_severalValues)
{
}

DynamicData::Element& DynamicData::Element::operator=(const Element& other)
{
    if (this != &other)
    {
        m_label = other.m_label;
        m_description = other.m_description;
        m_validator = other.m_validator ? other.m_validator->clone() : nullptr;
        m_defaultValue = other.m_defaultValue;
        m_severalValues = other.m_severalValues;
    }
    return *this;
}

bool DynamicData::declare(const String& name, int number, const String& label,
                          const String& description, bool severalValues,
                          const String& defaultValue,
                          std::unique_ptr<UTILITIES::Validator> owned)
{
    // The number is looked at only for a new name: a redeclaration updates the element's fields
    // and keeps the number it first got.
    if (m_elements.find(name) == m_elements.end())
    {
        const auto used = m_numbers.find(number);
        if (used != m_numbers.end() && used->second != name)
            return false;
        m_numbers[number] = name;
        m_elements[name] = Element();
    }
    Element& element = m_elements[name];
    element.m_label = label;
    element.m_description = description;
    element.m_severalValues = severalValues;
    element.m_defaultValue = defaultValue;
    if (!owned)
        owned = UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {});
    element.m_validator = std::move(owned);
    return true;
}

UTILITIES::StringList DynamicData::getNames() const
{
    UTILITIES::StringList names;
    // The map is sorted by number, so names declared with 2 and then 1 come back in the order 1,
    // 2.
    for (const auto& [number, name] : m_numbers)
        names.push_back(name);
    return names;
}

const DynamicData::Element& DynamicData::getElement(const String& name) const
{
    const auto found = m_elements.find(name);
    return found == m_elements.end() ? m_emptyElement : found->second;
}

bool DynamicData::isDeclared(const String& name) const
{
    return m_elements.find(name) != m_elements.end();
}

bool DynamicData::initialise(const RunParameters& parameters)
{
    m_values.clear();
    for (const auto& [name, element] : m_elements)
    {
        int count = 0;
        const auto range = parameters.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
        {
            const String& value = it->second;
            if (element.m_validator && !element.m_validator->validate(value))
            {
                m_errorMessage =
                    fill("The value for the dynamic data element {1} is not valid.", name) +
                    UTXT("\n") + element.m_validator->getErrorMessage();
                return false;
            }
            ++count;
            // Validation comes first, so a surplus value that is also invalid gets the validator's
            // message. A valid second value makes count 2 and stops here.
            if (!element.m_severalValues && count > 1)
            {
                m_errorMessage =
                    fill("For dynamic data element {1} only one value is allowed.", name);
                return false;
            }
            m_values.emplace(name, value);
        }
        // The default value is not consulted: a parameter missing from the map fails the run even
        // if its element has one.
        if (count == 0)
        {
            m_errorMessage = fill("Dynamic data {1} not found.", name);
            return false;
        }
    }
    return true;
}

UTILITIES::StringList DynamicData::getValues(const String& name) const
{
    UTILITIES::StringList values;
    const auto range = m_values.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second);
    return values;
}

String DynamicData::getFirstValue(const String& name) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? String() : found->second;
}
} // namespace ORVANE
