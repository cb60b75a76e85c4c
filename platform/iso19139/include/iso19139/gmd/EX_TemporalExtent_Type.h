#pragma once

#include "iso19139/gml/TimePeriod.h"

namespace gmd
{
// The time span of a resource; only periods are supported.
class c_EX_TemporalExtent_Type
{
public:
    gml::c_TimePeriod& get_extent() { return m_extent; }
    const gml::c_TimePeriod& get_extent() const { return m_extent; }

private:
    gml::c_TimePeriod m_extent;
};
} // namespace gmd
