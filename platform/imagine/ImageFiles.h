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

// Replaces the image at target by the image at source: the main file is renamed over the target
// in one step through the source's GDAL driver (references to ".rrd" and ".ige" rewritten), then
// the companion files of the old target that the new image does not have are deleted. The
// source must open as an image first; on any failure before the rename both images are kept.
bool replaceImageFile(const std::string& target, const std::string& source, ErrorScope& scope);

// The layer's internal form of a file name: absolute and lexically normalised ("a/./b/../c.img"
// in the working folder "/w" becomes "/w/a/c.img"). Empty for an empty name.
std::string toInternalFileName(const std::string& path);
} // namespace IMAGINE
