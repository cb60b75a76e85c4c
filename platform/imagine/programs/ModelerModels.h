#pragma once

#include "ToolkitProgram.h"

#include <map>
#include <string>

namespace IMAGINE
{
// The models that the program "modeler" runs, by the file name of the model (for example
// "pansharp.pmdl"). Each model's work gets the whole argument list, model included.
const std::map<std::string, ToolkitMain>& getModelerModels();
} // namespace IMAGINE
