#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"

namespace IMGJOBS
{
// Lets a program write its output image without losing what was there before, also when the
// output names its input. The caller's output name is changed to a temporary image beside the
// output (beside the file a symbolic link leads to; see IMAGINE::temporaryImageName), and the
// image at the requested path is replaced by it when the guard ends, only after the caller
// reported success and only when the temporary image opens. Whatever else ends the run (a
// failure reported, a replacement that fails, a guard that ends without a report) removes what
// the run wrote under the temporary name at once. A hard link to the input is a name of its
// own: it receives the new image, the input keeps the old one. Temporaries that killed runs
// left in the output's folder are removed first. An empty output makes the guard inert.
class OutputFileGuard : public UTILITIES::ErrorHandler
{
public:
    OutputFileGuard(UTILITIES::FileName& output, const UTILITIES::FileName& input);
    OutputFileGuard(const OutputFileGuard&) = delete;
    OutputFileGuard& operator=(const OutputFileGuard&) = delete;
    ~OutputFileGuard();

    // False cancels a pending replacement and removes what the run wrote under the temporary
    // name; the image at the requested path is untouched. True lets the guard's end perform the
    // replacement.
    void setSucceeded(bool succeeded);
    // Performs a pending replacement once; true when nothing was pending. A failed replacement
    // keeps the image at the requested path, removes the temporary image and leaves its reason
    // as the error text.
    bool replaceOutput();

    bool isReplacementPending() const { return !done; }
    const UTILITIES::FileName& getRequestedOutput() const { return requestedOutput; }
    const UTILITIES::FileName& getEffectiveOutput() const { return effectiveOutput; }

    // IMAGINE::temporaryImageName: "scene.copy.img" gives
    // "scene.copy_tmpFile_.img.<host>.<pid>.tmp".
    static std::string temporaryName(const std::string& path);
    // IMAGINE::isSameFile: by identity when both exist (hard links included), else by their
    // absolute, normalised spellings.
    static bool isSameFile(const std::string& first, const std::string& second);

private:
    // Removes what the run wrote under the temporary name.
    void discard();

    UTILITIES::FileName requestedOutput;
    UTILITIES::FileName effectiveOutput;
    bool done = false;
    bool reportedSuccess = false;
};
} // namespace IMGJOBS
