/*
 * Keeps the first failure of one operation and turns it into an Exception on request. The
 * constructor pushes a handler and the destructor pops it, so scopes must end on their own thread,
 * in reverse order of creation. Library failures reach fail through the handler, and the layer's
 * own failures and caught exceptions end there too.
 */
#include "ErrorScope.h"

#include <cpl_error.h>

namespace IMAGINE
{
ErrorScope::ErrorScope(std::string source, std::string operation)
    : m_source(std::move(source)), m_operation(std::move(operation))
{
    // The handler stack is per thread, so scopes of different threads never see each other.
    CPLPushErrorHandlerEx([](CPLErr errorClass, CPLErrorNum number, const char* message)
                          { handler(static_cast<int>(errorClass), number, message); },
                          this);
}

ErrorScope::~ErrorScope() { CPLPopErrorHandler(); }

void ErrorScope::handler(int errorClass, int /*errorNumber*/, const char* message)
{
    if (errorClass != CE_Failure && errorClass != CE_Fatal)
        return;
    auto* scope = static_cast<ErrorScope*>(CPLGetErrorHandlerUserData());
    if (scope != nullptr)
        scope->fail(message != nullptr ? message : "");
}

void ErrorScope::check(int line)
{
    if (m_failed)
        throw Exception(m_what, line);
}

void ErrorScope::fail(const std::string& text)
{
    // The flag, not the text, decides which failure is first. An empty text still yields a
    // message: operation "Warp" gives "Warp failed."
    if (!m_failed)
        m_what = text.empty() ? m_operation + " failed." : text;
    m_failed = true;
}

void ErrorScope::raise(const std::string& text, int line)
{
    fail(text);
    throw Exception(m_what, line);
}

void ErrorScope::logCaught(int /*line*/, const std::exception* exception)
{
    if (exception == nullptr)
        fail(m_operation + ": unknown failure.");
    else if (dynamic_cast<const Exception*>(exception) != nullptr)
        fail(exception->what()); // the first text is kept already
    else
        fail(m_operation + ": " + exception->what());
}
} // namespace IMAGINE
