#pragma once

#include "utilities/Protocol.h"

#include <string>

namespace IMAGING
{
// GDAL's process-wide set-up, made once: drivers registered, the block cache limited to
// 1,000,000,000 bytes unless GDAL_CACHEMAX is in the environment, auxiliary ".aux.xml" files
// switched off (opening a user's image never writes beside it, and existing ones are not read),
// and a message handler that never writes to standard error.
void initGdal();
// The call that registers GDAL's drivers in initGdal; GDALAllRegister unless set. A program whose
// image programs register the drivers themselves, once, names their registration here, so that
// the two never register at the same time on two threads. Set before the first initGdal.
void setGdalDriverRegistration(void (*registration)());

// While a scope lives, GDAL's messages of the calling thread go to its protocol: failures at
// level 2, warnings at level 3. Without a protocol they are only collected. Scopes nest; the
// innermost one of a thread receives the messages.
class GdalMessageScope
{
public:
    explicit GdalMessageScope(UTILITIES::Protocol* protocol);
    GdalMessageScope(const GdalMessageScope&) = delete;
    GdalMessageScope& operator=(const GdalMessageScope&) = delete;
    ~GdalMessageScope();

    // The text of the last failure GDAL reported in this scope; empty when there was none.
    const std::string& getLastError() const { return m_lastError; }

    // Called by the process-wide handler.
    void receive(bool isFailure, const char* message);

private:
    UTILITIES::Protocol* m_protocol;
    GdalMessageScope* m_outer;
    std::string m_lastError;
};
} // namespace IMAGING
