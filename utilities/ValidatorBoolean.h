#pragma once

#include "Validator.h"

namespace UTILITIES
{
// Accepts exactly "true" and "false". Always optional, yet an empty text is rejected: the flag
// is not consulted.
class ValidatorBoolean : public Validator
{
public:
    explicit ValidatorBoolean(const String& type);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    StringList getDescription() const override;
};
} // namespace UTILITIES
