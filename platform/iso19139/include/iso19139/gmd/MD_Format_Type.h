#pragma once

#include "utilities/String.h"

#include <optional>

namespace gmd
{
// A format in which the resource is available: name and version.
class c_MD_Format_Type
{
public:
    void set_name(const UTILITIES::String& text) { m_name = text; }
    const std::optional<UTILITIES::String>& get_name() const { return m_name; }

    void set_version(const UTILITIES::String& text) { m_version = text; }
    const std::optional<UTILITIES::String>& get_version() const { return m_version; }

private:
    std::optional<UTILITIES::String> m_name;
    std::optional<UTILITIES::String> m_version;
};
} // namespace gmd
