/*
 * Answers questions about accepted values by joining the library's own lists into result texts.
 * runProgram holds a table that links a parameter name to a list, a result key and a separator,
 * and adds a result for each table entry whose parameter is present. The lists come from
 * Projection, Mapping and ImagineHelper, so this program keeps none of its own.
 */
#include "QueryImagineProgram.h"

#include "ImagineHelper.h"
#include "Mapping.h"
#include "ProgramParameters.h"
#include "Projection.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "queryImagine";
} // namespace

std::string QueryImagineProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string QueryImagineProgram::getUsageString() const
{
    const std::string separated40 = std::string(40, ' ');
    const std::string separated34 = std::string(34, ' ');
    return "      --queryImagine\n"
           "\n"
           "           Parameters: -getProjectionName\n"
           "                       -getProjectionParameters\n"
           "                       -getDatumNames\n"
           "                       -getSpheroidNames\n"
           "                       -getMapUnits\n"
           "                       -getInterpolationMethods\n"
           "           Result:      projectionNames=<supported projection names,\n" +
           separated40 + "separated by '#'>\n" +
           "                        projectionParameters=<supported projection parameters,\n" +
           separated40 + "separated by '@'>\n" +
           "                        datumNames=<supported datum names,\n" + separated40 +
           "separated by '#'>\n" +
           "                        spheroidNames=<supported spheroid names,\n" + separated40 +
           "separated by '#'>\n" + "                        mapUnits=<supported map units,\n" +
           separated34 + "separated by '#'>\n" +
           "                        interpolationMethods=<supported interpolation methods,\n" +
           separated34 + "separated by '#'>\n";
}

bool QueryImagineProgram::runProgram(ParameterMap parameters)
{
    return runGuarded(
        [&]
        {
            // One table row. The list is a reference, so building the table copies no names,
            // whether or not they are asked for.
            struct Query
            {
                const char* flag;
                const char* result;
                const std::vector<std::string>& list;
                // Must not occur inside the list's entries. Projection parameter forms contain
                // "#", as in "UTMZone#Hemisphere", and are therefore joined with "@".
                const char* separator;
            };
            const Query queries[] = {
                {"getProjectionName", "projectionNames", Projection::getSupportedProjectionNames(),
                 "#"},
                {"getDatumNames", "datumNames", Projection::getSupportedDatumNames(), "#"},
                {"getSpheroidNames", "spheroidNames", Projection::getSupportedSpheroidNames(), "#"},
                {"projectionParameters", "projectionParameters",
                 Projection::getProjectionParameterForms(), "@"},
                {"getMapUnits", "mapUnits", Mapping::getSupportedMapUnits(), "#"},
                {"getInterpolationMethods", "interpolationMethods",
                 ImagineHelper::getSupportedInterpolationMethods(), "#"},
            };
            // Drops the results of an earlier run on the same object, which would otherwise show
            // up beside the new ones.
            m_result.clear();
            for (const Query& query : queries)
                if (parameters.count(query.flag) > 0)
                    m_result[query.result] = joinTexts(query.list, query.separator);
            return true;
        },
        false);
}
} // namespace IMGJOBS
