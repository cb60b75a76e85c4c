#pragma once

#include "iso19139/gmd/MD_Format_Type.h"

#include <optional>

namespace gmd
{
// A resource-format entry: the format and the xlink:title attribute that labels the entry.
class c_MD_Format_PropertyType
{
public:
    void set_title(const UTILITIES::String& text) { m_title = text; }
    const std::optional<UTILITIES::String>& get_title() const { return m_title; }

    c_MD_Format_Type& get_MD_Format() { return m_format; }
    const c_MD_Format_Type& get_MD_Format() const { return m_format; }

private:
    std::optional<UTILITIES::String> m_title;
    c_MD_Format_Type m_format;
};
} // namespace gmd
