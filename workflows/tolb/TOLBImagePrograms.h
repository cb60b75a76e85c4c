#pragma once

#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileName.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"
#include "utilities/Settings.h"
#include "utilities/String.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace ORVANE
{
namespace TOLB
{
// What the image-preparation and historic-map components of TOLB share.
// An image-processing program of the batch library, released through its factory.
using ProgramHandle = IMGJOBS::BatchProgramHandle;

// Null when the library does not offer the program here.
inline ProgramHandle createProgram(const char* name) { return IMGJOBS::makeBatchProgram(name); }

// Declares "Project_DB_ParameterGroup" (200, only "Projektdatenbank-Verbindung") and its
// connection items from 201 on, the project database both historic-map stages write.
void declareProjectDatabaseGroup(UTILITIES::Settings& settings);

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

// "Geokodierung wird durchgeführt...", the status of both stages' geocoding.
extern const char* const GEOCODING_STATUS;

// The translated message with {1} filled.
UTILITIES::String formatMessage(const char* message, const UTILITIES::String& argument);
// Fixed notation with six decimals and a point whatever the user's locale: 2.5 gives "2.500000".
std::string sixDecimals(double value);
// The files (not folders) beside the image whose name is its base name, a dot and anything:
// what a writer of the image may have made.
std::set<UTILITIES::String> filesOfImage(const UTILITIES::FileName& image);
} // namespace TOLB
} // namespace ORVANE
