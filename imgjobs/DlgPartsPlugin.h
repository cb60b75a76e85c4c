#pragma once

#include <string>

namespace IMGJOBS
{
// The dlgparts plug-in, loaded from the library's own folder at its first use and kept loaded.
class DlgPartsPlugin
{
public:
    DlgPartsPlugin() = delete;

    // False with "Plug-in dlgparts could not be loaded: <reason>" when it cannot be loaded.
    static bool load(std::string& error);
    // Sets the dialog parts from a component description file; 0 when every part was set.
    // The plug-in must be loaded.
    static int setFromXML(const std::string& componentFile);
};
} // namespace IMGJOBS
