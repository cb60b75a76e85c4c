#pragma once

#include "sqlapi/SAValueRead.h"

class SACommand;

// One parameter of a command (":NAME" or ":1" in the statement text). Its value is set through
// the reference that a setAs... operation returns, for instance
// command.Param("ID").setAsLong() = 5; it keeps that value for later executions until it is set
// again. A parameter never set is NULL. Values travel to the database as bound parameters, never
// as part of the statement text.
class SAParam : public SAValueRead
{
public:
    SAParam(const SAParam&) = delete;
    SAParam& operator=(const SAParam&) = delete;

    SAString Name() const { return m_name; }

    SAString& setAsString();
    long& setAsLong();
    unsigned long& setAsULong();
    short& setAsShort();
    unsigned short& setAsUShort();
    double& setAsDouble();
    bool& setAsBool();
    SADateTime& setAsDateTime();
    void setAsNull();

private:
    friend class SACommand;
    explicit SAParam(const SAString& name);
    // Takes the value (type and content) of another parameter.
    void assignValue(const SAParam& other) { SAValueRead::operator=(other); }
    void select(SADataType_t type);
};
