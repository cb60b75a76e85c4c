/*
 * Holds the geographic and temporal elements of an extent in two independent lists. The XML writer
 * emits the geographic ones first, whatever order they were appended in, and an extent with
 * neither becomes an empty gmd:EX_Extent.
 */
#pragma once

#include "iso19139/gmd/EX_GeographicExtent_PropertyType.h"
#include "iso19139/gmd/EX_TemporalExtent_Type.h"

#include <deque>

namespace gmd
{
// Where and when the resource lies.
class c_EX_Extent_Type
{
public:
    // The new last element; references stay valid when further elements are appended.
    c_EX_GeographicExtent_PropertyType& append_geographicElement()
    {
        return m_geographicElement.emplace_back();
    }
    std::size_t size_geographicElement() const { return m_geographicElement.size(); }
    const c_EX_GeographicExtent_PropertyType& get_geographicElement(std::size_t index) const
    {
        // Throws std::out_of_range for an index at or beyond size_geographicElement(), so callers
        // loop up to that size.
        return m_geographicElement.at(index);
    }

    c_EX_TemporalExtent_Type& append_temporalElement() { return m_temporalElement.emplace_back(); }
    std::size_t size_temporalElement() const { return m_temporalElement.size(); }
    const c_EX_TemporalExtent_Type& get_temporalElement(std::size_t index) const
    {
        return m_temporalElement.at(index);
    }

private:
    std::deque<c_EX_GeographicExtent_PropertyType> m_geographicElement;
    std::deque<c_EX_TemporalExtent_Type> m_temporalElement;
};
} // namespace gmd
