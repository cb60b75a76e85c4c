#pragma once

namespace ORVANE
{
// Creates one prototype of every customer workflow importer and exporter, which registers it
// under its type key. Those that need the image-processing environment only when withImagine is true. Called
// once at start-up, with the generic exporters.
void createWorkflowPrototypes(bool withImagine = false);
} // namespace ORVANE
