#include "sqlapi/SAField.h"

SAField::SAField(const SAString& name, SADataType_t type) : SAValueRead(name)
{
    m_type = type;
    m_textual = true;
}
