#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"

namespace IMGJOBS
{
// Lets a program write its output image over its input image. When the output names the input
// (the same file by identity: another spelling, a symbolic or a hard link), the caller's output
// name is changed to a temporary image beside the output's real file (see
// IMAGINE::temporaryImageName), which replaces that file when the guard ends, only after the
// caller reported success and only when the temporary image opens: a hard link thus gets the new
// image while the input keeps its own. Otherwise an existing image at the output path is deleted
// at construction. Temporaries that killed runs left in the output's folder are removed first.
// An empty output makes the guard inert.
class OutputFileGuard : public UTILITIES::ErrorHandler
{
public:
    OutputFileGuard(UTILITIES::FileName& output, const UTILITIES::FileName& input);
    OutputFileGuard(const OutputFileGuard&) = delete;
    OutputFileGuard& operator=(const OutputFileGuard&) = delete;
    ~OutputFileGuard();

    // False cancels a pending replacement and deletes the temporary image; the input is
    // untouched.
    void setSucceeded(bool succeeded);
    // Performs a pending replacement once; true when nothing was pending. A failed replacement
    // keeps both images and leaves its reason as the error text.
    bool replaceOutput();

    bool isReplacementPending() const { return !done; }
    const UTILITIES::FileName& getRequestedOutput() const { return requestedOutput; }
    const UTILITIES::FileName& getEffectiveOutput() const { return effectiveOutput; }

    // IMAGINE::temporaryImageName: "scene.copy.img" gives
    // "scene.copy_tmpFile_.img.<host>.<pid>.tmp".
    static std::string temporaryName(const std::string& path);
    // IMAGINE::isSameFile: by identity when both exist, else by their absolute, normalised
    // spellings.
    static bool isSameFile(const std::string& first, const std::string& second);

private:
    UTILITIES::FileName requestedOutput;
    UTILITIES::FileName effectiveOutput;
    bool done = false;
};
} // namespace IMGJOBS
