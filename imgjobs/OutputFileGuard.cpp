#include "OutputFileGuard.h"

#include "ImagineHelper.h"
#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/ImageFiles.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace IMGJOBS
{
namespace
{
const char* const SOURCE = "OutputFileGuard";
const char* const TEMPORARY_SUFFIX = "_tmpFile_";

bool exists(const std::string& path)
{
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0;
}

// The file that a path names, through every symbolic link; the normalised path when it does
// not exist.
std::string resolved(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (!error)
        return canonical.string();
    return IMAGINE::toInternalFileName(path);
}
} // namespace

std::string OutputFileGuard::temporaryName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return path + TEMPORARY_SUFFIX;
    return path.substr(0, dot) + TEMPORARY_SUFFIX + path.substr(dot);
}

bool OutputFileGuard::isSameFile(const std::string& first, const std::string& second)
{
    // Identity catches links and other spellings of existing files; the lexical comparison
    // catches spellings that the file system cannot resolve.
    std::error_code error;
    if (std::filesystem::equivalent(first, second, error) && !error)
        return true;
    return IMAGINE::toInternalFileName(first) == IMAGINE::toInternalFileName(second);
}

OutputFileGuard::OutputFileGuard(UTILITIES::FileName& output, const UTILITIES::FileName& input)
{
    done = false;
    const std::string outputPath = output.getFullPath();
    if (outputPath.empty())
    {
        done = true;
        return;
    }
    // The image is always written under the temporary name and moved over the requested one only
    // after success, so that a failed run keeps what was there. A symbolic link is followed, so
    // that it keeps pointing at the new image; a hard link is a name of its own and is replaced
    // by the new image, while the file's other names keep the old one.
    const std::string target = resolved(outputPath);
    requestedOutput = UTILITIES::FileName(target);
    effectiveOutput = UTILITIES::FileName(temporaryName(target));
    output = effectiveOutput;
    // A temporary image of an earlier run is cleared away; the input is never named here.
    const std::string path = effectiveOutput.getFullPath();
    if (exists(path) && !isSameFile(path, input.getFullPath()))
        ImagineHelper::deleteExistingImageFile(effectiveOutput);
}

OutputFileGuard::~OutputFileGuard() { replaceOutput(); }

void OutputFileGuard::setSucceeded(bool succeeded)
{
    if (!done && !succeeded)
    {
        done = true;
        // What the failed run began under the temporary name is no result.
        const std::string path = effectiveOutput.getFullPath();
        if (exists(path) && !ImagineHelper::deleteExistingImageFile(effectiveOutput))
            ::unlink(path.c_str());
    }
}

bool OutputFileGuard::replaceOutput()
{
    if (done)
        return true;
    done = true;
    IMAGINE::ErrorScope scope(SOURCE, "OutputFileGuard::replaceOutput");
    const bool replaced = IMAGINE::runInScope(scope,
                                              [&]
                                              {
                                                  return IMAGINE::replaceImageFile(
                                                      requestedOutput.getFullPath(),
                                                      effectiveOutput.getFullPath(), scope);
                                              });
    if (!replaced)
        setErrorMessage("Cannot replace '" + requestedOutput.getFullPath() + "' by '" +
                        effectiveOutput.getFullPath() + "'.");
    return replaced;
}
} // namespace IMGJOBS
