#include "ImageFiles.h"

#include "Environment.h"
#include "ErrorScope.h"

#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace
{
// The image's own files as GDAL lists them, plus the companions that may lie beside it.
std::vector<std::string> imageFiles(const std::string& path)
{
    std::vector<std::string> files;
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (dataset != nullptr)
    {
        char** list = GDALGetFileList(dataset);
        for (char** entry = list; entry != nullptr && *entry != nullptr; ++entry)
            files.emplace_back(*entry);
        CSLDestroy(list);
        GDALClose(dataset);
    }
    for (const char* extension : COMPANION_EXTENSIONS)
        files.push_back(withExtension(path, extension));
    files.push_back(path + ".aux.xml");
    return files;
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string baseOf(const std::string& path)
{
    const std::string name = fileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
} // namespace

bool replaceImageFile(const std::string& target, const std::string& source, ErrorScope& scope)
{
    GDALDriverH driver = identify(source, scope);
    if (driver == nullptr)
        return false;
    GDALDatasetH opened = GDALOpenEx(source.c_str(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (opened == nullptr)
    {
        scope.fail("Image file '" + source + "' cannot be opened.");
        return false;
    }
    GDALClose(opened);

    // What the new image will consist of under the target's name.
    const std::string sourceBase = baseOf(source);
    const std::string targetBase = baseOf(target);
    std::vector<std::string> kept;
    for (const std::string& file : imageFiles(source))
    {
        if (!exists(file))
            continue;
        std::string name = fileNameOf(file);
        if (name.compare(0, sourceBase.size(), sourceBase) == 0)
            name = targetBase + name.substr(sourceBase.size());
        kept.push_back(std::filesystem::path(target).parent_path().string() + "/" + name);
    }
    std::vector<std::string> old;
    for (const std::string& file : imageFiles(target))
        if (file != target && exists(file) &&
            std::find(kept.begin(), kept.end(), file) == kept.end())
            old.push_back(file);

    if (GDALRenameDataset(driver, target.c_str(), source.c_str()) != CE_None)
    {
        scope.fail("Image file '" + source + "' could not be renamed to '" + target + "'.");
        return false;
    }
    for (const std::string& file : old)
        ::unlink(file.c_str());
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
