/*
 * Turns a shape file into a result map of JSON texts. The guarded entry point calls run, which
 * checks the parameter and hands ShapeFile a callback that serialises each geometry as it is read.
 * Results collect in a local map and reach m_result by a swap at the end, so a failed read leaves
 * the earlier results as they were.
 */
#include "ReadShapeFileProgram.h"

#include "ProgramParameters.h"
#include "ShapeFile.h"
#include "utilities/GeometryJson.h"
#include "utilities/StringHelpers.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "readShapeFile";
const char* const KEY_SHP_FILE = "shpFile";
const char* const RESULT_DATA_TYPE = "nDataType";
const char* const RESULT_N_GEOMETRIES = "nGeometries";
const char* const RESULT_GEOMETRY = "geometry_";
} // namespace

std::string ReadShapeFileProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string ReadShapeFileProgram::getUsageString() const
{
    return "      --readShapeFile\n\n"
           "           Parameters: -shpFile=<Shape file to be read>\n"
           "           Result:      dataType <on of: ESHP_TYPE_POINT>\n"
           "                                         ESHP_TYPE_POLYGON\n"
           "                                         ESHP_TYPE_3D_POINT\n"
           "                                         ESHP_TYPE_3D_POLYGON\n"
           "                        nGeometries      <Number of read element>\n"
           "                        geometry_<n>     <nth geometry (as JSON string)>\n";
}

bool ReadShapeFileProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool ReadShapeFileProgram::run(const ParameterMap& parameters)
{
    ProgramParameters reader(parameters, protocol());
    std::string path;
    reader.required(KEY_SHP_FILE, path);
    if (!reader.finish())
        return false;
    setStatus("Reading shape file " + path);
    // Each shape goes straight into its text; the results replace the old ones only when the
    // whole file was read.
    ResultMap results;
    // Declared outside the callback so that its buffer is reused from shape to shape; each result
    // entry gets its own copy.
    std::string text;
    std::size_t count = 0;
    ShapeFile shapes;
    const bool read =
        shapes.read(path,
                    [&](const UTILITIES::GeometryBase& geometry)
                    {
                        text.clear();
                        UTILITIES::appendGeometryJson(text, geometry);
                        // The counter is raised before use, so the first shape is geometry_1 and
                        // the final count equals the highest number.
                        results.emplace(RESULT_GEOMETRY + std::to_string(++count), text);
                    });
    if (!read)
    {
        writeLine(shapes.getErrorMessage());
        return false;
    }
    results[RESULT_DATA_TYPE] = shapes.getShapeTypeName();
    results[RESULT_N_GEOMETRIES] = UTILITIES::toString(static_cast<unsigned long>(count));
    m_result.swap(results);
    // A type that is not read still counts as success: the results then hold the type name and
    // nGeometries 0, and this line tells the user why.
    if (!shapes.isTypeRead())
        writeLine("Shape type " + shapes.getShapeTypeName() +
                  " is not read; no geometries returned.");
    return true;
}
} // namespace IMGJOBS
