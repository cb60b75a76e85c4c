/*
 * Keeps notification values in a map: reading a missing key adds no entry, setting an existing key
 * replaces its value.
 */
#include "UpdateParameters.h"

namespace UTILITIES
{
String UpdateParameters::getParameter(const String& key) const
{
    const auto it = m_parameters.find(key);
    return it == m_parameters.end() ? String() : it->second;
}

void UpdateParameters::setParameter(const String& key, const String& value)
{
    m_parameters[key] = value;
}
} // namespace UTILITIES
