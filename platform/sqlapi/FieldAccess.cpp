/*
 * Builds fields and writes their null flag and text together, so that a field marked NULL keeps no
 * earlier text.
 */
#include "sqlapi/FieldAccess.h"

namespace SQLAPI
{
std::unique_ptr<SAField> FieldAccess::create(const SAString& name, SADataType_t type)
{
    return std::unique_ptr<SAField>(new SAField(name, type));
}

void FieldAccess::setNull(SAField& field)
{
    field.m_null = true;
    field.m_text.clear();
}

std::string& FieldAccess::text(SAField& field)
{
    field.m_null = false;
    return field.m_text;
}
} // namespace SQLAPI
