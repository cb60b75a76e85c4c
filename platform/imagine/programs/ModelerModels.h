#pragma once

#include "ToolkitProgram.h"

#include <map>
#include <string>

namespace IMAGINE
{
// The models that the program "modeler" runs, by the file name of the model (for example
// "mergeall.pmdl"). Each model's work gets the argument list with the program name first, then
// the model as given (options in front of it left out), then the model's own arguments.
const std::map<std::string, ToolkitMain>& getModelerModels();
} // namespace IMAGINE
