#pragma once

#include "iso19139/gco/CodeListValue_Type.h"

namespace gmd
{
// The role of a responsible party, from the code list CI_RoleCode ("pointOfContact", "author",
// ...).
class c_CI_RoleCode : public gco::c_CodeListValue_Type
{
public:
    c_CI_RoleCode() : c_CodeListValue_Type(UTXT("CI_RoleCode")) {}
};
} // namespace gmd
