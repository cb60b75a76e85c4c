#include "Environment.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace IMAGINE
{
namespace
{
const char* const HOME_VARIABLE = "IMAGINE_HOME";
const char* const DEFAULT_HOME_FOLDER = "imagine";

bool isDirectory(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
} // namespace

std::string getEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : std::string();
}

bool setEnvironment(const std::string& name, const std::string& value)
{
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unsetEnvironment(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

std::string getModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&getModuleFolder), &info) == 0 ||
        info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    if (path.find('/') == std::string::npos)
    {
        // The main executable reports the name it was started with.
        char resolved[4096];
        const ssize_t length = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (length <= 0)
            return std::string();
        path.assign(resolved, static_cast<std::size_t>(length));
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real != nullptr)
    {
        path = real;
        std::free(real);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string findImagineHome()
{
    const std::string home = getEnvironment(HOME_VARIABLE);
    if (!home.empty())
        return home;
    const std::string module = getModuleFolder();
    if (module.empty())
        return std::string();
    const std::string beside = module + "/" + DEFAULT_HOME_FOLDER;
    return isDirectory(beside) ? beside : std::string();
}

void ensureGdal()
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

namespace
{
std::vector<std::string> lookForMissingPieces()
{
    ensureGdal();
    std::vector<std::string> missing;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    for (const char* driver : {"HFA", "ESRI Shapefile"})
        if (GDALGetDriverByName(driver) == nullptr)
            missing.push_back(std::string("GDAL driver ") + driver);
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    if (reference == nullptr || OSRImportFromEPSG(reference, 4326) != OGRERR_NONE)
        missing.push_back("PROJ EPSG database");
    if (reference != nullptr)
        OSRDestroySpatialReference(reference);
    CPLPopErrorHandler();
    return missing;
}
} // namespace

std::vector<std::string> findMissingPieces()
{
    // Drivers and the EPSG database do not come or go while the process runs.
    static const std::vector<std::string> missing = lookForMissingPieces();
    return missing;
}
} // namespace IMAGINE
