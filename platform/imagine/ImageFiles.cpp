#include "ImageFiles.h"

#include "Environment.h"
#include "ErrorScope.h"
#include "utilities/ProcessMark.h"

#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace IMAGINE
{
namespace
{
const char* const COMPANION_EXTENSIONS[] = {"j2i", "ige", "aux", "rrd", "rge"};
const char* const TEMPORARY_MARK = "_tmpFile_.";
const char* const TEMPORARY_END = ".tmp";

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

// Deletes the companion files of an image and GDAL's "<path>.aux.xml".
void removeCompanions(const std::string& path)
{
    for (const char* extension : COMPANION_EXTENSIONS)
    {
        const std::string companion = withExtension(path, extension);
        if (companion != path && exists(companion))
            ::unlink(companion.c_str());
    }
    const std::string statistics = path + ".aux.xml";
    if (exists(statistics))
        ::unlink(statistics.c_str());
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

namespace
{
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The parts of a temporary image's file name: "<base>_tmpFile_.<ext>.<host>.<pid>.tmp".
struct TemporaryName
{
    std::string extension;
    std::string host;
    long pid = 0;
};

bool parseTemporaryName(const std::string& fileName, TemporaryName& parts)
{
    const std::size_t mark = fileName.rfind(TEMPORARY_MARK);
    const std::size_t endSize = std::char_traits<char>::length(TEMPORARY_END);
    if (mark == std::string::npos || fileName.size() < endSize ||
        fileName.compare(fileName.size() - endSize, endSize, TEMPORARY_END) != 0)
        return false;
    const std::size_t first = mark + std::char_traits<char>::length(TEMPORARY_MARK);
    const std::string rest = fileName.substr(first, fileName.size() - endSize - first);
    const std::size_t extensionEnd = rest.find('.');
    const std::size_t pidStart = rest.rfind('.');
    if (extensionEnd == std::string::npos || pidStart == extensionEnd ||
        pidStart + 1 >= rest.size())
        return false;
    const std::string pid = rest.substr(pidStart + 1);
    if (pid.size() > 9 ||
        !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    parts.extension = lower(rest.substr(0, extensionEnd));
    parts.host = rest.substr(extensionEnd + 1, pidStart - extensionEnd - 1);
    parts.pid = std::stol(pid);
    return !parts.extension.empty() && !parts.host.empty() && parts.pid > 0;
}
} // namespace

bool isSameFile(const std::string& first, const std::string& second)
{
    // Identity catches links and other spellings of existing files; the lexical comparison
    // catches spellings that the file system cannot resolve.
    struct stat a
    {
    };
    struct stat b
    {
    };
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return toInternalFileName(first) == toInternalFileName(second);
}

std::string temporaryImageName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot + 1 < path.size() &&
                              dot != (slash == std::string::npos ? 0 : slash + 1) &&
                              (slash == std::string::npos || dot > slash);
    const std::string base = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot + 1) : "img";
    return base + TEMPORARY_MARK + extension + "." + UTILITIES::processHostName() + "." +
           std::to_string(::getpid()) + TEMPORARY_END;
}

std::string imageExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    TemporaryName parts;
    if (parseTemporaryName(fileName, parts))
        return parts.extension;
    const std::size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos ? std::string() : lower(fileName.substr(dot + 1));
}

void removeUnfinishedImage(const std::string& path)
{
    ensureGdal();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    if (exists(path))
    {
        GDALDriverH driver = GDALIdentifyDriver(path.c_str(), nullptr);
        if (driver == nullptr || GDALDeleteDataset(driver, path.c_str()) != CE_None)
            ::unlink(path.c_str());
    }
    CPLPopErrorHandler();
    removeCompanions(path);
}

int removeStaleTemporaryImages(const std::string& folder)
{
    const std::string& host = UTILITIES::processHostName();
    int removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    std::vector<std::string> stale;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    {
        TemporaryName parts;
        const std::string fileName = entries->path().filename().string();
        std::error_code typeError;
        if (parseTemporaryName(fileName, parts) && parts.host == host &&
            UTILITIES::processHasEnded(parts.pid) && !entries->is_symlink(typeError) &&
            entries->is_regular_file(typeError))
            stale.push_back(entries->path().string());
    }
    for (const std::string& path : stale)
    {
        removeUnfinishedImage(path);
        ++removed;
    }
    return removed;
}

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
    removeCompanions(path);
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

// True when the last pixel of every band reads. A writer that stopped early (and still ended
// well) can leave an image whose header opens but whose last blocks are missing.
bool readsToItsEnd(GDALDatasetH dataset)
{
    const int columns = GDALGetRasterXSize(dataset);
    const int rows = GDALGetRasterYSize(dataset);
    const int bands = GDALGetRasterCount(dataset);
    if (columns <= 0 || rows <= 0 || bands <= 0)
        return true;
    std::vector<double> last(static_cast<std::size_t>(bands));
    // The failure itself is no error of the caller's: it is reported as the image's end.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const CPLErr read =
        GDALDatasetRasterIO(dataset, GF_Read, columns - 1, rows - 1, 1, 1, last.data(), 1, 1,
                            GDT_Float64, bands, nullptr, 0, 0, 0);
    CPLPopErrorHandler();
    return read == CE_None;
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
    const bool complete = readsToItsEnd(opened);
    GDALClose(opened);
    if (!complete)
    {
        scope.fail("Image file '" + source + "' ends before its last pixel.");
        return false;
    }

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
    // Only files named after the target: a hard link's image may refer to the companions of
    // the image it shares its data with, and those stay.
    for (const std::string& file : imageFiles(target))
        if (file != target && exists(file) &&
            fileNameOf(file).compare(0, targetBase.size() + 1, targetBase + ".") == 0 &&
            std::find(kept.begin(), kept.end(), file) == kept.end())
            old.push_back(file);

    // GDAL renames a set of files only when the main file keeps its extension. A temporary
    // image ends in a mark of its own, so where it has companions (pyramids in ".rrd", ".aux")
    // its main file first takes the target's extension; the companions keep their names, and so
    // the main file's references to them stay valid until GDAL renames the whole set.
    std::string from = source;
    const std::size_t sourceDot = fileNameOf(source).find_last_of('.');
    const std::size_t targetDot = fileNameOf(target).find_last_of('.');
    const std::string sourceExtension =
        sourceDot == std::string::npos ? std::string() : fileNameOf(source).substr(sourceDot);
    const std::string targetExtension =
        targetDot == std::string::npos ? std::string() : fileNameOf(target).substr(targetDot);
    if (sourceExtension != targetExtension && kept.size() > 1)
    {
        from = source.substr(0, source.size() - sourceExtension.size()) + targetExtension;
        if (exists(from) || ::rename(source.c_str(), from.c_str()) != 0)
        {
            scope.fail("Image file '" + source + "' could not be renamed to '" + from + "'.");
            return false;
        }
        // GDAL's side-car (georeference of formats without room for it, such as JPEG) is named
        // after the whole file name and must follow the main file to be moved with it.
        const std::string sideCar = source + ".aux.xml";
        if (exists(sideCar))
            ::rename(sideCar.c_str(), (from + ".aux.xml").c_str());
    }
    if (GDALRenameDataset(driver, target.c_str(), from.c_str()) != CE_None)
    {
        if (from != source)
            ::rename(from.c_str(), source.c_str());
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
