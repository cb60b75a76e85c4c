#include "ImageFiles.h"

#include "Environment.h"
#include "ErrorScope.h"

#include <gdal.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace IMAGINE
{
namespace
{
const char* const COMPANION_EXTENSIONS[] = {"j2i", "ige", "aux", "rrd", "rge"};

bool exists(const std::string& path)
{
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0;
}

std::string withExtension(const std::string& path, const std::string& extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + "." + extension;
}

GDALDriverH identify(const std::string& path, ErrorScope& scope)
{
    ensureGdal();
    if (!exists(path))
    {
        scope.fail("Image file '" + path + "' does not exist.");
        return nullptr;
    }
    GDALDriverH driver = GDALIdentifyDriver(path.c_str(), nullptr);
    if (driver == nullptr)
        scope.fail("File '" + path + "' is no image file.");
    return driver;
}
} // namespace

bool deleteImageFile(const std::string& path, ErrorScope& scope)
{
    GDALDriverH driver = identify(path, scope);
    if (driver == nullptr)
        return false;
    if (GDALDeleteDataset(driver, path.c_str()) != CE_None)
    {
        scope.fail("Image file '" + path + "' could not be deleted.");
        return false;
    }
    for (const char* extension : COMPANION_EXTENSIONS)
    {
        const std::string companion = withExtension(path, extension);
        if (companion != path && exists(companion))
            ::unlink(companion.c_str());
    }
    const std::string statistics = path + ".aux.xml";
    if (exists(statistics))
        ::unlink(statistics.c_str());
    return true;
}

bool renameImageFile(const std::string& target, const std::string& source, ErrorScope& scope)
{
    GDALDriverH driver = identify(source, scope);
    if (driver == nullptr)
        return false;
    if (exists(target))
    {
        scope.fail("Image file '" + source + "' cannot be renamed: '" + target +
                   "' exists already.");
        return false;
    }
    if (GDALRenameDataset(driver, target.c_str(), source.c_str()) != CE_None)
    {
        scope.fail("Image file '" + source + "' could not be renamed to '" + target + "'.");
        return false;
    }
    return true;
}

std::string toInternalFileName(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    return absolute.lexically_normal().string();
}
} // namespace IMAGINE
