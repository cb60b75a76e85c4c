#pragma once

namespace ORVANE
{
// Creates one prototype of every importer, which registers it under its type key. Called once
// at start-up, before the program settings and the command line are created.
void createImporterPrototypes();
} // namespace ORVANE
