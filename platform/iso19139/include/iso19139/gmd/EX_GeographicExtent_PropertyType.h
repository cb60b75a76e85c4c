#pragma once

#include "iso19139/gmd/EX_GeographicBoundingBox_Type.h"
#include "utilities/String.h"

#include <optional>

namespace gmd
{
// A geographic element of an extent: a bounding box, or no content with a reason why
// (gco:nilReason, such as "unknown").
class c_EX_GeographicExtent_PropertyType
{
public:
    // Creates the bounding box on first use.
    c_EX_GeographicBoundingBox_Type& select_EX_GeographicBoundingBox()
    {
        return m_box ? *m_box : m_box.emplace();
    }
    const std::optional<c_EX_GeographicBoundingBox_Type>& get_EX_GeographicBoundingBox() const
    {
        return m_box;
    }

    // Drops a bounding box selected before: an element with a nil reason has no content.
    void set_nilReason(const UTILITIES::String& reason)
    {
        m_nilReason = reason;
        m_box.reset();
    }
    const std::optional<UTILITIES::String>& get_nilReason() const { return m_nilReason; }

private:
    std::optional<c_EX_GeographicBoundingBox_Type> m_box;
    std::optional<UTILITIES::String> m_nilReason;
};
} // namespace gmd
