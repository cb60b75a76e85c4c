#pragma once

#include "sqlapi/SAValueRead.h"

namespace SQLAPI
{
class FieldAccess;
}

// One column of a command's result; its value is that of the row last fetched.
class SAField : public SAValueRead
{
public:
    SAField(const SAField&) = delete;
    SAField& operator=(const SAField&) = delete;

    SAString Name() const { return m_name; }
    SADataType_t FieldType() const { return m_type; }

private:
    friend class SQLAPI::FieldAccess;
    SAField(const SAString& name, SADataType_t type);
};
