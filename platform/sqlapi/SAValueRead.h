#pragma once

#include "sqlapi/SADateTime.h"
#include "sqlapi/SAEnums.h"
#include "sqlapi/SAString.h"

#include <string>

// A value read from the database (a field of the current row) or set by the caller (a
// parameter). The as... operations convert between the forms; a value that cannot be converted
// (text that is no number, a number out of range) raises SAException rather than giving a
// made-up result. A NULL reads as the empty text, 0, 0.0, false and the default date-time.
class SAValueRead
{
public:
    virtual ~SAValueRead() = default;

    bool isNull() const { return m_null; }
    SADataType_t DataType() const { return m_type; }

    SAString asString() const;
    // The value as asString gives it, decoded straight into a wide text (no copy between).
    std::wstring asWideString() const;
    // The same into out, reusing its storage.
    void readWideString(std::wstring& out) const;
    long asLong() const;
    unsigned long asULong() const;
    short asShort() const;
    unsigned short asUShort() const;
    double asDouble() const;
    bool asBool() const;
    SADateTime asDateTime() const;

protected:
    explicit SAValueRead(const SAString& name) : m_name(name) {}
    SAValueRead(const SAValueRead&) = default;
    SAValueRead& operator=(const SAValueRead&) = default;

    // The value as the database's text form (numbers in the classic locale).
    std::string text() const;
    [[noreturn]] void throwConversionError(const char* target) const;
    long long readInteger(const char* target, long long minimum, long long maximum) const;

    SAString m_name;
    SADataType_t m_type = SA_dtUnknown;
    bool m_null = true;

    // Fields hold the database's text; parameters hold the typed value they were given.
    bool m_textual = false;
    std::string m_text;

    long m_long = 0;
    unsigned long m_ulong = 0;
    short m_short = 0;
    unsigned short m_ushort = 0;
    double m_double = 0.0;
    bool m_bool = false;
    SADateTime m_dateTime;
    SAString m_string;
};
