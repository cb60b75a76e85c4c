// The toolkit's model runner: "modeler <model> <arguments of the model>", or the same items in a
// parameter file. The model is chosen by its file name.
#include "ModelerModels.h"
#include "ToolkitProgram.h"

namespace
{
const char* const PROGRAM_NAME = "modeler";

int runModel(const std::vector<std::string>& arguments)
{
    // Options in front of the model ("-nq": no dialogs, quiet) change nothing here.
    std::size_t first = 1;
    while (first < arguments.size() && arguments[first].size() > 1 && arguments[first][0] == '-')
        ++first;
    if (first >= arguments.size() || arguments[first].empty())
    {
        IMAGINE::reportError(PROGRAM_NAME, "no model given");
        return IMAGINE::TOOLKIT_BAD_ARGUMENTS;
    }
    std::vector<std::string> modelArguments = {arguments[0]};
    modelArguments.insert(modelArguments.end(), arguments.begin() + static_cast<long>(first),
                          arguments.end());
    const std::string& model = modelArguments[1];
    const std::size_t slash = model.find_last_of('/');
    const std::string modelName = slash == std::string::npos ? model : model.substr(slash + 1);
    const auto& models = IMAGINE::getModelerModels();
    const auto found = models.find(modelName);
    if (found == models.end())
    {
        IMAGINE::reportError(PROGRAM_NAME, "unknown model '" + model + "'");
        return IMAGINE::TOOLKIT_BAD_ARGUMENTS;
    }
    return found->second(modelArguments);
}
} // namespace

int main(int argc, char** argv)
{
    return IMAGINE::runToolkitProgram(argc, argv, PROGRAM_NAME, &runModel);
}
