// The toolkit's model runner: "modeler <model> <arguments of the model>", or the same items in a
// parameter file. The model is chosen by its file name.
#include "ModelerModels.h"
#include "ToolkitProgram.h"

namespace
{
const char* const PROGRAM_NAME = "modeler";

int runModel(const std::vector<std::string>& arguments)
{
    // Options such as "-nq" may come before the model.
    std::size_t position = 1;
    while (position < arguments.size() && arguments[position].size() > 1 &&
           arguments[position][0] == '-')
        ++position;
    if (position >= arguments.size() || arguments[position].empty())
    {
        IMAGINE::reportError(PROGRAM_NAME, "no model given");
        return IMAGINE::TOOLKIT_BAD_ARGUMENTS;
    }
    const std::string& model = arguments[position];
    const std::size_t slash = model.find_last_of('/');
    const std::string modelName = slash == std::string::npos ? model : model.substr(slash + 1);
    const auto& models = IMAGINE::getModelerModels();
    const auto found = models.find(modelName);
    if (found == models.end())
    {
        IMAGINE::reportError(PROGRAM_NAME, "unknown model '" + model + "'");
        return IMAGINE::TOOLKIT_BAD_ARGUMENTS;
    }
    return found->second(arguments);
}
} // namespace

int main(int argc, char** argv)
{
    return IMAGINE::runToolkitProgram(argc, argv, PROGRAM_NAME, &runModel);
}
