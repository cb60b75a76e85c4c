/*
 * Reports the header of one image as named text values, with a numeric table beside them on
 * request. runProgram puts the base class's guard around run, which does the work in a fixed
 * order: read and check the parameters, open the image, then copy its properties into the results.
 * A failure in either of the first two steps ends the run before a result is written. Corner
 * coordinates, pixel size and the descriptor table are added only when the caller asks for them.
 */
#include "ImageAnalysisProgram.h"

#include "Image.h"
#include "ProgramParameters.h"
#include "utilities/StringHelpers.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "getImageProperties";
// The usage text spells these names and the result names below out again, so a change here has to
// be made there too.
const char* const KEY_IMAGE = "image";
const char* const KEY_EXTENDED_RESULT = "extendedResult";
const char* const KEY_DESCRIPTOR_TABLE_NAME = "descriptorTableName";
const char* const KEY_COMPUTE_MISSING_PYRAMIDS = "computeMissingPyramids";

const char* const RESULT_N_LAYERS = "nLayers";
const char* const RESULT_EPSG_CODE = "epsgCode";
const char* const RESULT_IMAGE_CATEGORY = "imageCategory";
const char* const RESULT_IMAGE_DATA_TYPE = "imageDataType";
const char* const RESULT_IMAGE_WIDTH = "imageWidth";
const char* const RESULT_IMAGE_HEIGHT = "imageHeight";
const char* const RESULT_IMAGE_BPP = "imageBpp";
const char* const RESULT_PROJECTION_NAME = "projectionName";
const char* const RESULT_MAP_UNIT = "mapUnit";
const char* const RESULT_CALIBRATED = "calibrated";
// Only the start of a name: run appends the layer's number.
const char* const RESULT_LAYER_NAME = "layerName_";
const char* const RESULT_MAP_UL = "mapUL";
const char* const RESULT_MAP_UR = "mapUR";
const char* const RESULT_MAP_LL = "mapLL";
const char* const RESULT_MAP_LR = "mapLR";
const char* const RESULT_PIXEL_SIZE = "pixelSize";
} // namespace

std::string ImageAnalysisProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string ImageAnalysisProgram::getUsageString() const
{
    const std::string indent24(24, ' ');
    std::string usage = "      --getImageProperties\n\n";
    usage += std::string(11, ' ') + "Parameters: -image=<Image to be analysed >\n";
    usage += std::string(5, '\t') + "   -computeMissingPyramids=<true|fasle>\n";
    usage += std::string(23, ' ') + "-extendedResult=<true|false>,\n";
    usage += std::string(10, '\t') + "default=false,\n";
    usage += std::string(23, ' ') + "-descriptorTableName=<Name of descriptor table to read,\n";
    usage += std::string(45, ' ') + "if not provided no table will be read>\n";
    usage += std::string(11, ' ') + "Result:      nLayers <number of layers in image>\n";
    for (const char* line :
         {"imageWidth=<Width of image>", "imageHeight=<Height of image>",
          "imageBpp=<Height of image>", "projectionName=<Name of image Projection>",
          "epsgCode=<EPSG code of projection, -1 if unknown>", "calibrated=<true|false>",
          "mapUnit=<Name of Mapunit>", "layerName_1 <Name of Layer 1>",
          "layerName_n <Name of Layer n>", "layerType <Continuous or Thematic>",
          "imageDataType < on of: Unsigned_1_bit,"})
        usage += indent24 + line + "\n";
    // The first type, Unsigned_1_bit, ends the line above; the other twelve stand under it. The 47
    // blanks are the 24 of the indent plus the 23 characters of "imageDataType < on of: ".
    for (const char* name : {"Unsigned_2_bit", "Unsigned_4_bit", "Unsigned_8_bit", "Signed_8_bit",
                             "Unsigned_16_bit", "Signed_16_bit", "Unsigned_32_bit", "Signed_32_bit",
                             "Float_32_bit", "Float_64_bit", "Complex_64_bit", "Complex_128_bit"})
        usage += std::string(47, ' ') + name + ",\n";
    usage += std::string(9, ' ') + "extended Result:\n";
    for (const char* line : {"mapUL=<ULX#ULY>", "mapUR=<URX#URY>", "mapLL=<LLX#LLY>",
                             "mapLR=<LRX#LRY>", "pixelSize=<pixelSizeX#pixelSizeY>"})
        usage += indent24 + line + "\n";
    return usage;
}

bool ImageAnalysisProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool ImageAnalysisProgram::run(const ParameterMap& parameters)
{
    // Cleared before anything can fail, so that a failed run or one without a table name does not
    // show the table of an earlier run.
    m_resultTable.clear();
    ProgramParameters reader(parameters, protocol());
    std::string path;
    bool extendedResult = false;
    std::string tableName;
    bool computeMissingPyramids = false;
    reader.required(KEY_IMAGE, path);
    reader.flag(KEY_EXTENDED_RESULT, extendedResult);
    const bool readTable = reader.optional(KEY_DESCRIPTOR_TABLE_NAME, tableName);
    reader.flag(KEY_COMPUTE_MISSING_PYRAMIDS, computeMissingPyramids);
    // The reads above are not checked one by one; finish decides for them together and so has to
    // follow the last of them.
    if (!reader.finish())
        return false;

    setStatus("Reading image " + path);
    Image image;
    // Has to come before open, which reads the header with this setting.
    image.setComputeMissingPyramids(computeMissingPyramids);
    if (!image.open(path))
    {
        // The image and its error text end with this function, so the reason is written out here.
        writeLine(image.getErrorMessage());
        return false;
    }
    m_result.clear();
    m_result[RESULT_N_LAYERS] = UTILITIES::toString(static_cast<unsigned long>(image.getNLayers()));
    m_result[RESULT_EPSG_CODE] = UTILITIES::toString(image.getEPSGCode());
    m_result[RESULT_IMAGE_CATEGORY] = image.getDataCategory();
    m_result[RESULT_IMAGE_DATA_TYPE] = image.getDataType();
    m_result[RESULT_IMAGE_WIDTH] = UTILITIES::toString(image.getNCols());
    m_result[RESULT_IMAGE_HEIGHT] = UTILITIES::toString(image.getNRows());
    m_result[RESULT_IMAGE_BPP] = UTILITIES::toString(image.getBpp());
    m_result[RESULT_PROJECTION_NAME] = image.getProjection().getProjectionName();
    m_result[RESULT_MAP_UNIT] = image.getMapping().getMapUnit();
    m_result[RESULT_CALIBRATED] = UTILITIES::toString(image.getMapping().isCalibrated());
    const std::vector<std::string> layers = image.getLayerNames();
    // Numbers start at 1: three layers give layerName_1 to layerName_3.
    for (std::size_t i = 0; i < layers.size(); ++i)
        m_result[RESULT_LAYER_NAME + std::to_string(i + 1)] = layers[i];
    if (extendedResult)
    {
        // The mapping delivers its values as text, so they are only joined: "10" and "20" become
        // "10#20".
        const Mapping& mapping = image.getMapping();
        m_result[RESULT_MAP_UL] = mapping.getUpperLeftX() + "#" + mapping.getUpperLeftY();
        m_result[RESULT_MAP_UR] = mapping.getUpperRightX() + "#" + mapping.getUpperRightY();
        m_result[RESULT_MAP_LL] = mapping.getLowerLeftX() + "#" + mapping.getLowerLeftY();
        m_result[RESULT_MAP_LR] = mapping.getLowerRightX() + "#" + mapping.getLowerRightY();
        m_result[RESULT_PIXEL_SIZE] = mapping.getPixelSizeX() + "#" + mapping.getPixelSizeY();
    }
    // A table the image does not have is no failure of the run: m_resultTable is then empty and
    // the result still true.
    if (readTable)
        m_resultTable = image.getDescriptorTable(tableName);
    return true;
}
} // namespace IMGJOBS
