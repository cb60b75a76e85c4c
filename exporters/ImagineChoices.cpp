/*
 * Fetches five lists with one run of an imgjobs program and cuts each returned text into wide
 * strings, keyed as the program names them.
 */
#include "ImagineChoices.h"

#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/StringHelpers.h"

namespace ORVANE
{
std::map<std::string, UTILITIES::StringList> queryImagineChoices()
{
    std::map<std::string, UTILITIES::StringList> lists;
    IMGJOBS::BatchProgram* query = IMGJOBS::BatchProgramFactory::createBatchProgram("queryImagine");
    if (query == nullptr)
        return lists;
    // The loop belongs to the if: a failed run leaves lists empty, and the program is still
    // deleted below.
    if (query->runProgram({{"getProjectionName", ""},
                           {"getSpheroidNames", ""},
                           {"getDatumNames", ""},
                           {"getMapUnits", ""},
                           {"getInterpolationMethods", ""}}))
        for (const auto& [key, value] : query->getResult())
            UTILITIES::split(UTILITIES::narrowToWide(value), lists[key], UTXT("#"));
    IMGJOBS::BatchProgramFactory::deleteBatchProgram(&query);
    return lists;
}
} // namespace ORVANE
