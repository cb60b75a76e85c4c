#pragma once

#include "utilities/Settings.h"
#include "utilities/String.h"

#include <functional>

namespace ORVANE
{
class Importer;
class ProjectSettings;

// The settings group stored for an exporter type key, or null when there is none.
using ExporterSettingsLookup = std::function<const UTILITIES::Settings*(const UTILITIES::String&)>;

// The type keys of the registered exporters whose mapping the importer's columns satisfy. Each
// exporter is tried on a fresh instance with its stored settings; nothing is reported.
UTILITIES::StringList getCompatibleExporters(const ExporterSettingsLookup& exporterSettings,
                                             Importer* importer);
// The same with the exporter groups of the program settings.
UTILITIES::StringList getCompatibleExporters(const ProjectSettings& settings, Importer* importer);
} // namespace ORVANE
