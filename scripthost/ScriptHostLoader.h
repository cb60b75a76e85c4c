#pragma once

#include <string>

namespace SCRIPTHOST
{
// Orvane does not load the script host (and with it Python) at start-up: its calls into the
// library are bound when first made. This loads the library, once per process, so that they can
// be; where the program was linked with the library as usual, it finds it already there. False,
// with the loader's reason in error, when the library cannot be loaded: the caller must then not
// call into it.
bool loadScriptHost(std::string& error);
} // namespace SCRIPTHOST
