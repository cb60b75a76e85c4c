#pragma once

namespace ORVANE
{
// Whether the image-processing environment can be used; the exporters that need it are only
// created when it is true. Set once at start-up.
extern bool imagineAvailable;

// Creates one prototype of every generic exporter, which registers it under its type key. Called
// once at start-up, before the program settings and the command line are created.
void createExporterPrototypes(bool withImagine = false);
} // namespace ORVANE
