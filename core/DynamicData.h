#pragma once

#include "utilities/String.h"
#include "utilities/Validator.h"

#include <map>
#include <memory>

namespace ORVANE
{
// The run's parameter map: several values per key, in the order given.
using RunParameters = std::multimap<UTILITIES::String, UTILITIES::String>;

// The run-time parameters an importer or exporter declares ("sourceFile", ...), and the values
// they received for the current run.
class DynamicData
{
public:
    // One declared run-time parameter.
    class Element
    {
    public:
        Element() = default;
        Element(const Element& other);
        Element& operator=(const Element& other);

        UTILITIES::String m_label;
        UTILITIES::String m_description;
        std::unique_ptr<UTILITIES::Validator> m_validator;
        UTILITIES::String m_defaultValue;
        bool m_severalValues = false;
    };

    DynamicData() = default;
    DynamicData(const DynamicData&) = default;
    DynamicData& operator=(const DynamicData&) = default;

    // Declares or redeclares a parameter; takes the validator (null: a non-optional string
    // validator). False, declaring nothing, when the number belongs to another name.
    bool declare(const UTILITIES::String& name, int number, const UTILITIES::String& label,
                 const UTILITIES::String& description, bool severalValues,
                 const UTILITIES::String& defaultValue,
                 std::unique_ptr<UTILITIES::Validator> validator);

    UTILITIES::StringList getNames() const;
    const Element& getElement(const UTILITIES::String& name) const;
    bool isDeclared(const UTILITIES::String& name) const;

    // Takes this run's values from the map; every declared parameter needs at least one valid
    // value. False with the reason in getErrorMessage.
    bool initialise(const RunParameters& parameters);
    UTILITIES::StringList getValues(const UTILITIES::String& name) const;
    UTILITIES::String getFirstValue(const UTILITIES::String& name) const;
    UTILITIES::String getErrorMessage() const { return m_errorMessage; }

private:
    UTILITIES::String m_errorMessage;
    std::map<UTILITIES::String, Element> m_elements;
    std::map<int, UTILITIES::String> m_numbers;
    RunParameters m_values;
    Element m_emptyElement;
};

using DynamicDataElement = DynamicData::Element;
} // namespace ORVANE
