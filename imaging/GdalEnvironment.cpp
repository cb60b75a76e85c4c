/*
 * Sets GDAL up once per process and routes its messages to the scope that is current on the
 * calling thread. Constructing a scope runs the set-up first, so code that opens one needs no
 * separate call to initGdal. The handler finds the scope through a thread-local pointer, which the
 * scopes save and restore like a stack.
 */
#include "GdalEnvironment.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace IMAGING
{
namespace
{
thread_local GdalMessageScope* t_currentScope = nullptr;

void CPL_STDCALL routeMessage(CPLErr errorClass, CPLErrorNum, const char* message)
{
    GdalMessageScope* scope = t_currentScope;
    if (scope == nullptr || message == nullptr)
        return;
    // Debug messages match neither branch and are dropped.
    if (errorClass == CE_Failure || errorClass == CE_Fatal)
        scope->receive(true, message);
    else if (errorClass == CE_Warning)
        scope->receive(false, message);
}

void (*g_registerDrivers)() = &GDALAllRegister;
} // namespace

void setGdalDriverRegistration(void (*registration)())
{
    g_registerDrivers = registration != nullptr ? registration : &GDALAllRegister;
}

void initGdal()
{
    static std::once_flag once;
    // A thread that arrives during the set-up waits here until it is finished.
    std::call_once(once,
                   []
                   {
                       CPLSetErrorHandler(routeMessage);
                       // Statistics and other side information would otherwise be stored in
                       // ".aux.xml" files beside the user's images.
                       CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
                       if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr)
                           GDALSetCacheMax64(1000000000);
                       g_registerDrivers();
                   });
}

GdalMessageScope::GdalMessageScope(UTILITIES::Protocol* protocol)
    : m_protocol(protocol), m_outer(t_currentScope)
{
    initGdal();
    t_currentScope = this;
}

// Scopes must end in reverse order of construction, on the thread that made them, or the pointer
// would name a dead scope.
GdalMessageScope::~GdalMessageScope() { t_currentScope = m_outer; }

void GdalMessageScope::receive(bool isFailure, const char* message)
{
    // A later warning leaves the text of the last failure in place.
    if (isFailure)
        m_lastError = message;
    if (m_protocol != nullptr)
        m_protocol->writeLine(std::string(message), isFailure ? UTILITIES::Protocol::EXTENDED_OUTPUT
                                                              : UTILITIES::Protocol::DEBUG_OUTPUT);
}
} // namespace IMAGING
