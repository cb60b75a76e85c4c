#pragma once

#include "sqlapi/SAEnums.h"
#include "sqlapi/SAString.h"

#include <exception>

// An error of the database client or of the database: the client's text (for database errors
// the server's message), the native code (0 where the database gives none) and its class.
// Every operation of the client layer reports failure by throwing it.
class SAException : public std::exception
{
public:
    SAException(SAErrorClass_t errorClass, int nativeCode, int position, const SAString& text);

    SAErrorClass_t ErrClass() const { return m_class; }
    int ErrNativeCode() const { return m_nativeCode; }
    // Position of the error in the statement text, 0 when unknown.
    int ErrPos() const { return m_position; }
    SAString ErrText() const { return m_text; }
    SAString ErrMessage() const { return m_text; }

    // UTF-8 text of ErrText.
    const char* what() const noexcept override { return m_text.GetMultiByteChars(); }

    // Raises an error of the caller's own, for instance a data problem found while writing.
    [[noreturn]] static void throwUserException(int nativeCode, const SAString& text);

private:
    SAErrorClass_t m_class;
    int m_nativeCode;
    int m_position;
    SAString m_text;
};
