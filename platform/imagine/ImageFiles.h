#pragma once

#include <string>

namespace IMAGINE
{
class ErrorScope;

// Deletes an image file through the GDAL driver that recognises it, then its companion files:
// the same path with the extensions "j2i", "ige", "aux", "rrd" and "rge", and "<path>.aux.xml"
// (GDAL's side-car statistics). False, with the failure recorded in the scope and nothing
// deleted, when no driver recognises the file or the driver fails.
bool deleteImageFile(const std::string& path, ErrorScope& scope);

// Renames an image file through its GDAL driver, which also renames its companion files and
// rewrites the references to them inside the image (an ".img" keeps its ".rrd" pyramids and
// ".ige" spill file). An existing target is never overwritten.
bool renameImageFile(const std::string& target, const std::string& source, ErrorScope& scope);

// The layer's internal form of a file name: absolute and lexically normalised ("a/./b/../c.img"
// in the working folder "/w" becomes "/w/a/c.img"). Empty for an empty name.
std::string toInternalFileName(const std::string& path);
} // namespace IMAGINE
