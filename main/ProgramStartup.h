#pragma once

#include "exporters/ExporterPrototypes.h"
#include "utilities/String.h"

namespace ORVANE
{

// Records the program folder (ending with a separator). The working folder is left alone, so
// that relative paths given by the user keep their meaning.
void initProgramFolder(const UTILITIES::String& folder);
// Copies message catalogues that a pool run delivered flattened ("a#b#c#d.mo" beside the
// executable) to a/b/c/d.mo below the program folder. Names whose pieces are empty, "." or ".."
// are refused, so nothing is written outside the program folder.
void unpackMessageCatalogues();
// Creates every importer and exporter prototype.
void registerPrototypes();
} // namespace ORVANE
