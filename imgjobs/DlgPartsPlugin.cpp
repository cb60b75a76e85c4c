/*
 * Loads a shared library once per process and calls one function of it. A static Plugin holds the
 * function pointer or the error text, and later load calls only read that stored outcome, so a
 * failed load is not tried again. load has to succeed before setFromXML, which loads nothing
 * itself.
 */
#include "imgjobs/DlgPartsPlugin.h"

#include <dlfcn.h>
#include <functional>
#include <mutex>

namespace IMGJOBS
{
namespace
{
constexpr const char* PLUGIN_FILE = "libdlgparts.so";
constexpr const char* FUNCTION = "gms_SetFromXML";

using SetFromXML = int (*)(const char*);

struct Plugin
{
    std::once_flag once;
    SetFromXML function = nullptr;
    std::string error;
};

Plugin& plugin()
{
    static Plugin instance;
    return instance;
}

// The folder of the binary that holds this code (the library, or a test linking it).
std::string ownFolder()
{
    // "/a/b/libx.so" gives "/a/b/". A path without a slash gives an empty folder, and dlopen then
    // uses its own search path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void loadOnce(Plugin& p)
{
    const std::string path = ownFolder() + PLUGIN_FILE;
    // The handle is not closed, because the function pointer is valid only while the library stays
    // loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        p.error = reason ? reason : path;
        return;
    }
    p.function = reinterpret_cast<SetFromXML>(dlsym(handle, FUNCTION));
    if (p.function == nullptr)
    {
        const char* reason = dlerror();
        p.error = reason ? reason : std::string(FUNCTION) + " not found in " + path;
    }
}
} // namespace

bool DlgPartsPlugin::load(std::string& error)
{
    Plugin& p = plugin();
    std::call_once(p.once, loadOnce, std::ref(p));
    if (p.function)
        return true;
    error = "Plug-in dlgparts could not be loaded: " + p.error;
    return false;
}

int DlgPartsPlugin::setFromXML(const std::string& componentFile)
{
    Plugin& p = plugin();
    // Without a loaded function the result is -1, distinct from the 0 of success.
    return p.function ? p.function(componentFile.c_str()) : -1;
}
} // namespace IMGJOBS
