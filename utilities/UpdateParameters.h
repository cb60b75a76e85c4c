#pragma once

#include "String.h"

#include <map>

namespace UTILITIES
{
// The payload of an observer notification: text keys to text values.
class UpdateParameters
{
public:
    UpdateParameters() = default;
    UpdateParameters(const UpdateParameters&) = default;
    UpdateParameters& operator=(const UpdateParameters&) = default;
    virtual ~UpdateParameters() = default;

    // The value of key, or the empty text when the key is missing.
    String getParameter(const String& key) const;
    void setParameter(const String& key, const String& value);

private:
    std::map<String, String> m_parameters;
};
} // namespace UTILITIES
