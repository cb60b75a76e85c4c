#pragma once

#include <string>
#include <vector>

namespace IMAGINE
{
// The value of an environment variable; empty when unset.
std::string getEnvironment(const std::string& name);
// Sets an environment variable of the process (inherited by the programs it starts).
bool setEnvironment(const std::string& name, const std::string& value);
bool unsetEnvironment(const std::string& name);

// The folder of the shared library or executable that holds this layer, without a trailing "/".
std::string getModuleFolder();

// The imaging installation folder: "IMAGINE_HOME" when set, else the folder "imagine" beside the
// module when it exists; empty when neither.
std::string findImagineHome();

// Registers GDAL's drivers once per process (GDAL_SKIP is honoured).
void ensureGdal();

// The pieces the imaging layer needs that are missing, by name ("GDAL driver HFA",
// "GDAL driver ESRI Shapefile", "PROJ EPSG database"); empty when everything is there. Silent.
// Looked for once per process. When everything is there, GDAL's drivers are left as they were
// (none registered on a GDAL not used before): ensureGdal must come before any other GDAL use.
std::vector<std::string> findMissingPieces();
} // namespace IMAGINE
