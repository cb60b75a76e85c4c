// The image-preparation models of the customer TOLB: resampling to a pixel size, with an 8-bit
// stretch of 16-bit images, and the conversion of three layers to one panchromatic layer.
#include "ToolkitProgram.h"
#include "platform/imagine/Environment.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace IMAGINE
{
namespace
{
// Resamples an image to a requested pixel size through GDAL's translate function. The three entry
// points differ only in the Model they pass to runTolbModel, which parses the arguments, turns
// layer names into band numbers, collects translate options and writes a GeoTIFF. The pan variant
// first describes the weighted layers as a virtual dataset and translates that in place of the
// input. Bad arguments are reported before GDAL is touched; later failures are thrown, caught in
// runTolbModel and turned into a message and a return code.
const char* const PROGRAM_NAME = "modeler";

// Lets unique_ptr own a GDAL handle, so a dataset is closed on the exception paths too. unique_ptr
// does not call it for a null handle, so a failed open needs no special case.
struct DatasetCloser
{
    void operator()(void* dataset) const { GDALClose(static_cast<GDALDatasetH>(dataset)); }
};
using DatasetHandle = std::unique_ptr<void, DatasetCloser>;

// "-state <input>(<layer>,<layer>,...) <output> <pixel size>", after the model's own name.
struct Arguments
{
    std::string input;
    // Empty when the input carries no list in parentheses; runTolbModel then takes all bands.
    std::vector<std::string> layers;
    std::string output;
    double pixelSize = 0.0;
};

// On false the result may be partly filled and must not be used. Entries after the pixel size are
// ignored.
bool parseArguments(const std::vector<std::string>& arguments, Arguments& parsed)
{
    std::size_t state = 0;
    while (state < arguments.size() && arguments[state] != "-state")
        ++state;
    // Also catches a missing "-state", since the search then stops at the size of the vector.
    if (state + 3 >= arguments.size())
        return false;
    std::string input = unquoteArgument(arguments[state + 1]);
    if (!input.empty() && input.back() == ')')
    {
        // The last parenthesis opens the list, so earlier ones stay in the path:
        // "scan(1).img(Red,Green)" gives the input "scan(1).img" and the layers Red and Green.
        const std::size_t open = input.rfind('(');
        if (open == std::string::npos)
            return false;
        const std::string list = input.substr(open + 1, input.size() - open - 2);
        input.erase(open);
        std::size_t start = 0;
        // The end itself is a valid start, so that the empty name after a trailing comma, or in
        // "()", is seen and rejected below.
        while (start <= list.size())
        {
            const std::size_t comma = list.find(',', start);
            const std::string name =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (name.empty())
                return false;
            parsed.layers.push_back(name);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    parsed.input = input;
    parsed.output = unquoteArgument(arguments[state + 2]);
    try
    {
        std::size_t used = 0;
        const std::string size = arguments[state + 3];
        parsed.pixelSize = std::stod(size, &used);
        // stod stops at the first character it cannot use and accepts "inf" and "nan", so "10m" is
        // caught by the length and the others by isfinite.
        return used == size.size() && std::isfinite(parsed.pixelSize) && parsed.pixelSize > 0.0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The band of a layer name as the image header gives it: the band's description, else
// "Layer_<n>".
int bandOf(GDALDatasetH dataset, const std::string& name)
{
    // Names are compared exactly and the first match wins. The "Layer_<n>" form works only for
    // bands whose description is empty.
    const int count = GDALGetRasterCount(dataset);
    for (int i = 1; i <= count; ++i)
    {
        const char* description = GDALGetDescription(GDALGetRasterBand(dataset, i));
        const std::string layer = description != nullptr && *description != '\0'
                                      ? description
                                      : "Layer_" + std::to_string(i);
        if (layer == name)
            return i;
    }
    throw std::runtime_error("the image has no layer '" + name + "'");
}

// 17 significant digits keep the exact double. std::to_string would print six decimals and turn a
// pixel size of 0.0000025 into 0.000003.
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Runs gdal_translate with the options into a temporary file beside the output, renamed to
// the output when complete.
void translate(GDALDatasetH source, const std::vector<std::string>& options,
               const std::string& output)
{
    CPLStringList list;
    for (const std::string& option : options)
        list.AddString(option.c_str());
    list.AddString("-of");
    list.AddString("GTiff");
    GDALTranslateOptions* translateOptions = GDALTranslateOptionsNew(list.List(), nullptr);
    if (translateOptions == nullptr)
        throw std::runtime_error("invalid resampling options");
    // The process number keeps two runs for the same output from writing into one temporary file,
    // and the place beside the output lets the final step be a plain rename.
    const std::string partial = output + "." + std::to_string(::getpid()) + ".partial.tif";
    int usageError = 0;
    GDALDatasetH written = GDALTranslate(partial.c_str(), source, translateOptions, &usageError);
    GDALTranslateOptionsFree(translateOptions);
    bool complete = written != nullptr;
    if (written != nullptr)
    {
        // GDAL 3.6's close reports a failed flush only through the error state.
        CPLErrorReset();
        GDALClose(written);
        // The reset before the close makes sure that an error seen here was raised by the close.
        // Warnings rank below CE_Failure and do not discard the result.
        complete = CPLGetLastErrorType() < CE_Failure;
    }
    if (!complete)
    {
        VSIUnlink(partial.c_str());
        throw std::runtime_error("cannot write '" + output + "': " + CPLGetLastErrorMsg());
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0)
    {
        VSIUnlink(partial.c_str());
        throw std::runtime_error("cannot rename the result to '" + output + "'");
    }
}

// The pixel size is in the units of the input's georeference and is used for both directions.
std::vector<std::string> resamplingOptions(double pixelSize)
{
    return {"-tr", number(pixelSize), number(pixelSize), "-r", "bilinear"};
}

// Chooses what is added to the resampling that all three models share.
enum class Model
{
    RESAMPLE,
    RESCALE,
    PAN
};

int runTolbModel(const std::vector<std::string>& arguments, Model model)
{
    Arguments parsed;
    if (!parseArguments(arguments, parsed))
    {
        reportError(PROGRAM_NAME,
                    "expected -state \"<input>(<layers>)\" \"<output>\" <pixel size>");
        return TOOLKIT_BAD_ARGUMENTS;
    }
    ensureGdal();
    try
    {
        DatasetHandle source(GDALOpenEx(parsed.input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                        nullptr, nullptr, nullptr));
        if (!source)
            throw std::runtime_error("cannot open '" + parsed.input + "'");
        GDALDatasetH input = source.get();
        std::vector<int> bands;
        for (const std::string& layer : parsed.layers)
            bands.push_back(bandOf(input, layer));
        // No list in the argument means all layers in file order.
        if (bands.empty())
            for (int i = 1; i <= GDALGetRasterCount(input); ++i)
                bands.push_back(i);

        std::vector<std::string> options = resamplingOptions(parsed.pixelSize);
        if (model == Model::PAN)
        {
            // Exactly the first three chosen bands are used, in the order red, green, blue;
            // further ones are ignored.
            if (bands.size() < 3)
                throw std::runtime_error("the panchromatic model needs three layers");
            // One derived layer: 0.299 R + 0.587 G + 0.114 B, in the input's type (rounded).
            const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(input, bands[0]));
            // The weights add up to 1, so the result stays within the range of the inputs: 100,
            // 150 and 50 give 29.9 + 88.05 + 5.7 = 123.65. The sum is formed in Float64, so
            // fractions are not lost layer by layer.
            const double weights[3] = {0.299, 0.587, 0.114};
            std::string vrt = "<VRTDataset rasterXSize=\"" +
                              std::to_string(GDALGetRasterXSize(input)) + "\" rasterYSize=\"" +
                              std::to_string(GDALGetRasterYSize(input)) + "\">";
            double transform[6];
            // An input without a geotransform simply leaves the element out.
            if (GDALGetGeoTransform(input, transform) == CE_None)
            {
                vrt += "<GeoTransform>";
                for (int i = 0; i < 6; ++i)
                    vrt += (i ? "," : "") + number(transform[i]);
                vrt += "</GeoTransform>";
            }
            const char* wkt = GDALGetProjectionRef(input);
            if (wkt != nullptr && *wkt != '\0')
            {
                char* escaped = CPLEscapeString(wkt, -1, CPLES_XML);
                vrt += std::string("<SRS>") + escaped + "</SRS>";
                CPLFree(escaped);
            }
            vrt += std::string("<VRTRasterBand dataType=\"") + GDALGetDataTypeName(type) +
                   "\" band=\"1\" subClass=\"VRTDerivedRasterBand\"><PixelFunctionType>sum"
                   "</PixelFunctionType><SourceTransferType>Float64</SourceTransferType>";
            // The path becomes XML text, where a character such as "&" would otherwise break the
            // document.
            char* file = CPLEscapeString(parsed.input.c_str(), -1, CPLES_XML);
            for (int i = 0; i < 3; ++i)
                vrt += std::string("<ComplexSource><SourceFilename relativeToVRT=\"0\">") + file +
                       "</SourceFilename><SourceBand>" + std::to_string(bands[i]) +
                       "</SourceBand><ScaleRatio>" + number(weights[i]) +
                       "</ScaleRatio></ComplexSource>";
            CPLFree(file);
            vrt += "</VRTRasterBand></VRTDataset>";
            // GDAL accepts the XML text itself in place of a file name, so no intermediate file is
            // written. The virtual dataset opens the input again by its path.
            DatasetHandle pan(GDALOpen(vrt.c_str(), GA_ReadOnly));
            if (!pan)
                throw std::runtime_error("cannot combine the layers of '" + parsed.input + "'");
            translate(pan.get(), options, parsed.output);
            return TOOLKIT_OK;
        }
        // The order of the "-b" options fixes the order of the output bands.
        for (int band : bands)
        {
            options.push_back("-b");
            options.push_back(std::to_string(band));
        }
        if (model == Model::RESCALE)
        {
            // Each layer is stretched linearly from its own minimum and maximum to 0..255.
            options.push_back("-ot");
            options.push_back("Byte");
            for (std::size_t i = 0; i < bands.size(); ++i)
            {
                double range[2] = {0.0, 0.0};
                // FALSE asks for the exact range from all pixels, not an estimate.
                if (GDALComputeRasterMinMax(GDALGetRasterBand(input, bands[i]), FALSE, range) !=
                    CE_None)
                    throw std::runtime_error("cannot read the value range of '" + parsed.input +
                                             "'");
                // A constant layer would give a range of zero width to divide by. A layer of 37
                // throughout gets 37 to 38 and becomes 0.
                if (range[1] <= range[0])
                    range[1] = range[0] + 1.0;
                // The suffix counts output bands, not input bands: for bands 4 and 2, "-scale_1"
                // belongs to band 4. A range of 200 to 1200 maps 700 to 127.5 before rounding.
                options.push_back("-scale_" + std::to_string(i + 1));
                for (double value : {range[0], range[1], 0.0, 255.0})
                    options.push_back(number(value));
            }
        }
        translate(input, options, parsed.output);
        return TOOLKIT_OK;
    }
    catch (const std::exception& error)
    {
        reportError(PROGRAM_NAME, error.what());
        return TOOLKIT_FAILED;
    }
}
} // namespace

int runTolbResample(const std::vector<std::string>& arguments)
{
    return runTolbModel(arguments, Model::RESAMPLE);
}

// The input's type is not examined, so an 8-bit image is stretched as well.
int runTolbResampleRescale(const std::vector<std::string>& arguments)
{
    return runTolbModel(arguments, Model::RESCALE);
}

// The order of the layer list decides which layer gets which weight.
int runTolbRgbToPan(const std::vector<std::string>& arguments)
{
    return runTolbModel(arguments, Model::PAN);
}
} // namespace IMAGINE
