#pragma once

namespace ORVANE
{
// Creates one prototype of every generic exporter, which registers it under its type key. Called
// once at start-up, before the program settings and the command line are created.
void createExporterPrototypes(bool imagineAvailable = false);
} // namespace ORVANE
