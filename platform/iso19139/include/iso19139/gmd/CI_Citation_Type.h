#pragma once

#include "iso19139/gmd/CI_Date_Type.h"

#include <deque>
#include <optional>

namespace gmd
{
// The citation of a resource: title, alternate titles and dates. A citation without a date is
// written with a date marked missing, as the schema demands at least one.
class c_CI_Citation_Type
{
public:
    void set_title(const UTILITIES::String& text) { m_title = text; }
    const std::optional<UTILITIES::String>& get_title() const { return m_title; }

    void append_alternateTitle(const UTILITIES::String& text) { m_alternateTitle.push_back(text); }
    const UTILITIES::StringList& get_alternateTitle() const { return m_alternateTitle; }

    // The new last date; references stay valid when further dates are appended.
    c_CI_Date_Type& append_date() { return m_date.emplace_back(); }
    std::size_t size_date() const { return m_date.size(); }
    const c_CI_Date_Type& get_date(std::size_t index) const { return m_date.at(index); }

private:
    std::optional<UTILITIES::String> m_title;
    UTILITIES::StringList m_alternateTitle;
    std::deque<c_CI_Date_Type> m_date;
};
} // namespace gmd
