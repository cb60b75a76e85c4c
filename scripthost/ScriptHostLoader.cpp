#include "ScriptHostLoader.h"

#include <dlfcn.h>
#include <mutex>

namespace SCRIPTHOST
{
bool loadScriptHost(std::string& error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once,
                   []
                   {
                       // Global, so that the calls bound lazily find the library's functions.
                       // Found along the caller's run path: beside the executable.
                       if (::dlopen("libscripthost.so", RTLD_NOW | RTLD_GLOBAL) == nullptr)
                       {
                           const char* reason = ::dlerror();
                           failure = reason ? reason : "libscripthost.so cannot be loaded";
                       }
                   });
    error = failure;
    return failure.empty();
}
} // namespace SCRIPTHOST
