#pragma once

#include "Validator.h"

#include <map>

namespace UTILITIES
{
// Accepts one of the allowed values or, without allowed values, any text that is not blank.
class ValidatorString : public Validator
{
public:
    // Allowed value to the label the dialogs show for it.
    using ValueMap = std::map<String, String>;

    ValidatorString(const String& type, bool optional);
    // Each entry is a value or "value#label"; see setValues.
    ValidatorString(const String& type, const StringList& entries, bool optional);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    // The allowed values (value to label).
    PropertyMap getProperties() const override;
    StringList getDescription() const override;

    // Replaces the allowed values. An entry "value#label" gives the value a label; an entry
    // without "#" is its own label; an entry with more than one "#" is skipped. An empty list
    // allows any text.
    void setValues(const StringList& entries);

private:
    ValueMap m_values;
};
} // namespace UTILITIES
