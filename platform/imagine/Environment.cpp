#include "Environment.h"

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <ogrsf_frmts.h>
#include <proj.h>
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
const char* const NEEDED_DRIVERS[] = {"HFA", "ESRI Shapefile"};

std::vector<std::string> driversNotRegistered()
{
    std::vector<std::string> missing;
    for (const char* driver : NEEDED_DRIVERS)
        if (GDALGetDriverByName(driver) == nullptr)
            missing.push_back(std::string("GDAL driver ") + driver);
    return missing;
}

// Registering all of GDAL's drivers costs a start more than the rest of the look. On a GDAL that
// has none yet, only the needed ones are registered, GDAL_SKIP applied to them as a full
// registration would, and removed again: a later full registration then gives every driver its
// usual place in GDAL's order, which decides the driver that opens a file. Whatever is missing
// then is looked for again after a full registration, which may bring drivers from plug-ins.
std::vector<std::string> missingDrivers()
{
    GDALDriverManager* manager = GetGDALDriverManager();
    if (manager->GetDriverCount() == 0)
    {
        GDALRegister_HFA();
        RegisterOGRShape();
        // Quiet: it would remark on every other driver GDAL_SKIP names as not registered.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        manager->AutoSkipDrivers();
        CPLPopErrorHandler();
        const bool complete = driversNotRegistered().empty();
        for (const char* name : NEEDED_DRIVERS)
            if (GDALDriverH driver = GDALGetDriverByName(name))
            {
                GDALDeregisterDriver(driver);
                GDALDestroyDriver(driver);
            }
        if (complete)
            return {};
    }
    ensureGdal();
    return driversNotRegistered();
}

// PROJ opens the first "proj.db" along its search path that it can read. Finding that file spares
// the start an EPSG lookup, which reads the whole schema of the database first and costs more than
// the rest of a start; a file that is no SQLite database is refused, as PROJ refuses it. When no
// file is found, the lookup decides.
bool projDatabaseFound()
{
    const char* const searchPath = proj_info().searchpath;
    const std::string folders = searchPath != nullptr ? searchPath : "";
    for (std::size_t from = 0; from < folders.size();)
    {
        std::size_t end = folders.find(':', from);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(from, end - from);
        from = end + 1;
        std::ifstream database(folder + "/proj.db", std::ios::binary);
        if (folder.empty() || !database)
            continue;
        static const char SQLITE_HEADER[] = "SQLite format 3"; // with its closing zero: 16 bytes
        char header[sizeof SQLITE_HEADER] = {};
        database.read(header, sizeof header);
        return database.gcount() == sizeof header &&
               std::memcmp(header, SQLITE_HEADER, sizeof header) == 0;
    }
    return false;
}

bool epsgLookupWorks()
{
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    const bool works = reference != nullptr && OSRImportFromEPSG(reference, 4326) == OGRERR_NONE;
    if (reference != nullptr)
        OSRDestroySpatialReference(reference);
    return works;
}

std::vector<std::string> lookForMissingPieces()
{
    std::vector<std::string> missing = missingDrivers();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    if (!projDatabaseFound() && !epsgLookupWorks())
        missing.push_back("PROJ EPSG database");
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
