#include "ModelerModels.h"

#include "SubsetModel.h"

namespace IMAGINE
{
const std::map<std::string, ToolkitMain>& getModelerModels()
{
    static const std::map<std::string, ToolkitMain> models = {
        {"subset.pmdl", &runSubsetModel},
    };
    return models;
}
} // namespace IMAGINE
