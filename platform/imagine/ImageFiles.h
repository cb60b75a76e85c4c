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
// source must open as an image and read to its last pixel first; on any failure before the
// rename both images are kept.
bool replaceImageFile(const std::string& target, const std::string& source, ErrorScope& scope);

// True when both paths name the same file: by device and inode when both exist (another
// spelling, a symbolic or a hard link), else by their internal file names. Programs use it to
// refuse an output that would overwrite one of their inputs.
bool isSameFile(const std::string& first, const std::string& second);

// A temporary name beside path for an image that is to replace it:
// "<dir>/<base>_tmpFile_.<ext>.<host>.<pid>.tmp". It ends in no image extension, so that no
// pattern of the user's images lists it, and it names the process writing it, so that a later
// run can tell the leftover of a process that no longer runs.
std::string temporaryImageName(const std::string& path);

// The lower-case extension of path, or of the image that a temporary image name stands for
// ("a_tmpFile_.img.host.12.tmp" gives "img"); empty when there is none. Writers choose the
// image format by it.
std::string imageExtension(const std::string& path);

// Deletes, with their companion files, the temporary images in folder that a process of this
// machine wrote and that no longer runs. Temporaries of running processes and of other machines
// (a shared folder) are left alone. Returns the number of images removed.
int removeStaleTemporaryImages(const std::string& folder);

// Deletes what a failed write left at path: through the GDAL driver when it still recognises
// the file, else the file itself; then the companion files. Never fails; reports nothing.
void removeUnfinishedImage(const std::string& path);

// The layer's internal form of a file name: absolute and lexically normalised ("a/./b/../c.img"
// in the working folder "/w" becomes "/w/a/c.img"). Empty for an empty name.
std::string toInternalFileName(const std::string& path);
} // namespace IMAGINE
