#include "sqlapi/SAParam.h"

SAParam::SAParam(const SAString& name) : SAValueRead(name) {}

void SAParam::select(SADataType_t type)
{
    m_type = type;
    m_null = false;
    m_textual = false;
}

SAString& SAParam::setAsString()
{
    select(SA_dtString);
    return m_string;
}

long& SAParam::setAsLong()
{
    select(SA_dtLong);
    return m_long;
}

unsigned long& SAParam::setAsULong()
{
    select(SA_dtULong);
    return m_ulong;
}

short& SAParam::setAsShort()
{
    select(SA_dtShort);
    return m_short;
}

unsigned short& SAParam::setAsUShort()
{
    select(SA_dtUShort);
    return m_ushort;
}

double& SAParam::setAsDouble()
{
    select(SA_dtDouble);
    return m_double;
}

bool& SAParam::setAsBool()
{
    select(SA_dtBool);
    return m_bool;
}

SADateTime& SAParam::setAsDateTime()
{
    select(SA_dtDateTime);
    return m_dateTime;
}

void SAParam::setAsNull()
{
    m_type = SA_dtUnknown;
    m_null = true;
    m_textual = false;
}
