#pragma once

#include "iso19139/gco/CodeListValue_Type.h"

namespace gmd
{
// What a citation date stands for, from the code list CI_DateTypeCode ("creation", "publication",
// "revision").
class c_CI_DateTypeCode : public gco::c_CodeListValue_Type
{
public:
    c_CI_DateTypeCode() : c_CodeListValue_Type(UTXT("CI_DateTypeCode")) {}
};
} // namespace gmd
