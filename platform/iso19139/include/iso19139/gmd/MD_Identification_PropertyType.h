#pragma once

#include "iso19139/gmd/MD_DataIdentification_Type.h"

#include <optional>

namespace gmd
{
// An identification entry of a metadata record. It may stay empty, for example while the
// identification is still being built; an empty entry is written as missing.
class c_MD_Identification_PropertyType
{
public:
    void set_MD_DataIdentification(c_MD_DataIdentification_Type identification)
    {
        m_identification = std::move(identification);
    }
    // Creates the data identification on first use.
    c_MD_DataIdentification_Type& get_MD_DataIdentification()
    {
        return m_identification ? *m_identification : m_identification.emplace();
    }
    const std::optional<c_MD_DataIdentification_Type>& get_MD_DataIdentification() const
    {
        return m_identification;
    }

private:
    std::optional<c_MD_DataIdentification_Type> m_identification;
};
} // namespace gmd
