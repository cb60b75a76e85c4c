#pragma once

#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <map>
#include <memory>
#include <string>

namespace IMGJOBS
{
class BatchProgram;
}

namespace ORVANE
{
namespace TOLB
{
struct ProgramDeleter
{
    void operator()(IMGJOBS::BatchProgram* program) const;
};
// An image-processing program of the batch library, released through its factory.
using ProgramHandle = std::unique_ptr<IMGJOBS::BatchProgram, ProgramDeleter>;

// Null when the library does not offer the program here.
ProgramHandle createProgram(const char* name);

// Declares "interpolationMethod" (403, hidden, the methods that "queryImagine" offers, the first
// as default) and "EPSGCode" (404, hidden, 0 to 100000, "31468"). Without offered methods the
// first item is not declared, and reading it later gives an empty text.
void declareResampleSettings(UTILITIES::Settings& settings);

// Runs "resampleProgram" with the parameters; its messages go to the protocol, its progress to
// the handler. False when the program is missing (writing "Komponente zur Geokodierung der
// Bilddaten konnte nicht initialisiert werden.") or its run fails ("Geokodierung des Bildes {1}
// fehlgeschlagen."); success writes "Geokodiertes Bild {1} erstellt." at level 2.
bool runResample(const std::map<std::string, std::string>& parameters,
                 const UTILITIES::String& outputImage, UTILITIES::Protocol& protocol,
                 UTILITIES::ProgressHandler* progress);

// "Geokodierung wird durchgeführt..." and the other texts the stages share.
extern const char* const GEOCODING_STATUS;
} // namespace TOLB
} // namespace ORVANE
