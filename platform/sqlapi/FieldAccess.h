#pragma once

#include "sqlapi/SAField.h"

#include <memory>
#include <string>

namespace SQLAPI
{
// Lets the client implementations make fields and fill them with the values of a row.
class FieldAccess
{
public:
    static std::unique_ptr<SAField> create(const SAString& name, SADataType_t type);
    static void setNull(SAField& field);
    // The field's text buffer, to be filled with the value (UTF-8); the field is then not NULL.
    static std::string& text(SAField& field);
};
} // namespace SQLAPI
