#include "ModelerModels.h"

namespace IMAGINE
{
const std::map<std::string, ToolkitMain>& getModelerModels()
{
    static const std::map<std::string, ToolkitMain> models;
    return models;
}
} // namespace IMAGINE
