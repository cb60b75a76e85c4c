#pragma once

#include "String.h"

namespace UTILITIES
{
// Keeps the text of an object's last error; operations report failure by returning false
// and leave the reason here.
class ErrorHandler
{
public:
    ErrorHandler() = default;
    ErrorHandler(const ErrorHandler&) = default;
    ErrorHandler& operator=(const ErrorHandler&) = default;
    ErrorHandler(ErrorHandler&&) = default;
    ErrorHandler& operator=(ErrorHandler&&) = default;
    ~ErrorHandler() = default;

    String getErrorMessage() const { return m_errorMessage; }
    void setErrorMessage(const String& message) { m_errorMessage = message; }
    void clearErrorMessage() { m_errorMessage.clear(); }

protected:
    String m_errorMessage;
};
} // namespace UTILITIES
