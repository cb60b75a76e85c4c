#pragma once

#include "iso19139/gmd/MD_Identifier_Type.h"

#include <optional>

namespace gmd
{
// Content information of an image. Its mandatory attribute description and content type are not
// filled by the program and are written as missing.
class c_MD_ImageDescription_Type
{
public:
    // Creates the image-quality code on first use.
    c_MD_Identifier_Type& get_imageQualityCode()
    {
        return m_imageQualityCode ? *m_imageQualityCode : m_imageQualityCode.emplace();
    }
    const std::optional<c_MD_Identifier_Type>& get_imageQualityCode() const
    {
        return m_imageQualityCode;
    }

private:
    std::optional<c_MD_Identifier_Type> m_imageQualityCode;
};
} // namespace gmd
