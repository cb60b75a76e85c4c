#include "sqlapi/SAException.h"

SAException::SAException(SAErrorClass_t errorClass, int nativeCode, int position,
                         const SAString& text)
    : m_class(errorClass), m_nativeCode(nativeCode), m_position(position), m_text(text)
{
}

void SAException::throwUserException(int nativeCode, const SAString& text)
{
    throw SAException(SA_UserGenerated_Error, nativeCode, 0, text);
}
