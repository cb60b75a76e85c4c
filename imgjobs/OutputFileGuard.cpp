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

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

std::string OutputFileGuard::temporaryName(const std::string& path)
{
    return IMAGINE::temporaryImageName(path);
}

bool OutputFileGuard::isSameFile(const std::string& first, const std::string& second)
{
    return IMAGINE::isSameFile(first, second);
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
    // What killed runs left in the output's folder goes before a new image is written there.
    IMAGINE::removeStaleTemporaryImages(folderOf(target));
    // A temporary image of an earlier run is cleared away; the input is never named here.
    const std::string path = effectiveOutput.getFullPath();
    if (exists(path) && !isSameFile(path, input.getFullPath()))
        ImagineHelper::deleteExistingImageFile(effectiveOutput);
}

OutputFileGuard::~OutputFileGuard()
{
    // Only a run that reported success is published; one that ended otherwise (an early return,
    // an exception) is no result.
    if (reportedSuccess)
        replaceOutput();
    else if (!done)
    {
        done = true;
        discard();
    }
}

void OutputFileGuard::setSucceeded(bool succeeded)
{
    if (done)
        return;
    reportedSuccess = succeeded;
    if (!succeeded)
    {
        done = true;
        discard();
    }
}

void OutputFileGuard::discard()
{
    // What the failed run began under the temporary name is no result.
    IMAGINE::removeUnfinishedImage(effectiveOutput.getFullPath());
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
    {
        // A temporary image that does not open (the writer ended well but left half an image)
        // or cannot take the output's place is no result either.
        discard();
        setErrorMessage("Cannot replace '" + requestedOutput.getFullPath() + "' by '" +
                        effectiveOutput.getFullPath() + "'" +
                        (scope.getWhat().empty() ? std::string(".") : ": " + scope.getWhat()));
    }
    return replaced;
}
} // namespace IMGJOBS
