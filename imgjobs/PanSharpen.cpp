/*
 * Sharpens a multispectral image with a panchromatic one by running external programs as batch
 * jobs. setParameters checks the user's choices and stores them for the chosen method; run opens
 * both inputs, refuses an output that names one of them, and hands one of two pipelines a
 * temporary output name through OutputFileGuard. Resolution Merge runs a single model, while the
 * subtractive merge chains six steps through intermediate files in a folder of its own. Both first
 * compare the coordinate systems of the inputs. The requested output is replaced only after a
 * pipeline reports success.
 */
#include "PanSharpen.h"

#include "ImagineBatchJob.h"
#include "ImagineHelper.h"
#include "OutputFileGuard.h"
#include "PrivateFolder.h"
#include "platform/imagine/Environment.h"
#include "platform/imagine/ImageFiles.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"

#include <gdal.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

namespace IMGJOBS
{
namespace
{
const char* const METHOD_SUBTRACTIVE = "Subtractive Resolution Merge";
const char* const METHOD_RESOLUTION_MERGE = "Resolution Merge";
const unsigned int LEVEL_NORMAL = 1;
const unsigned int LEVEL_EXTENDED = 2;
const unsigned int LEVEL_DEBUG = 3;
const unsigned long NO_TIME_LIMIT = static_cast<unsigned long>(-1);

// bandWeightsTable goes to the statistics and synpan models (steps 4 and 5), mergeValue and
// mergeFactor go to the final merge model (step 6).
struct Sensor
{
    const char* name;
    const char* bandWeightsTable;
    std::int32_t mergeValue;
    double mergeFactor;
};

// The names are matched exactly against 'subtractive_sensorType' and are written out again in
// appendUsageLines, so a new row needs a usage line too.
const Sensor SENSORS[] = {
    {"Quickbird (B,G,R,NIR)", "$IMAGINE_HOME/etc/band_wts_qb.tbl", 17, 1.0},
    {"Ikonos (B,G,R,NIR)", "$IMAGINE_HOME/etc/band_wts_ikonos.tbl", 20, 0.9},
    {"Formosat (R,G,B,NIR)", "$IMAGINE_HOME/etc/band_wts_formosat.tbl", 23, 0.8},
};

// name is what the user passes as 'resMerge_Method'; code is what runResolutionMerge compares to
// choose the model and the order of its arguments.
struct MergeMethod
{
    const char* name;
    const char* code;
};

const MergeMethod MERGE_METHODS[] = {
    {"Principal Component", "pc"},
    {"Multiplicative", "mult"},
    {"Brovey Transform", "ratio"},
};

// Takes its text by value because UTILITIES::quote changes its argument in place.
std::string quoted(std::string text)
{
    UTILITIES::quote(text);
    return text;
}

// Both limits are exclusive, so a tolerance of zero accepts nothing, not even equal values.
bool within(double difference, double tolerance)
{
    return -tolerance < difference && difference < tolerance;
}

// Cuts towards zero: 3.7 gives 3. The value must fit into 32 bits; computeCommonRectangle passes
// distances counted in pixels.
std::int32_t truncated(double value) { return static_cast<std::int32_t>(value); }

// A GDAL dataset is held here as an untyped pointer, which unique_ptr cannot delete by itself.
// With this closer it is closed on each way out of groundOf.
struct DatasetCloser
{
    void operator()(void* dataset) const
    {
        if (dataset)
            GDALClose(static_cast<GDALDatasetH>(dataset));
    }
};

// The ground an image covers and its coordinate system, as GDAL reads them.
struct Ground
{
    bool located = false;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    std::unique_ptr<OGRSpatialReference> reference;
};

// An image that GDAL cannot open gives an unlocated Ground without a coordinate system, not an
// error; commonGroundProblem then judges by what is left.
Ground groundOf(const std::string& path)
{
    Ground ground;
    IMAGINE::ensureGdal();
    // Probing must not print GDAL messages or disturb GDAL's last error. Both guards are declared
    // before the dataset, so they are still in force while it is closed.
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorStateBackuper state;
    std::unique_ptr<void, DatasetCloser> dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!dataset)
        return ground;
    GDALDatasetH opened = static_cast<GDALDatasetH>(dataset.get());
    double gt[6] = {};
    if (GDALGetGeoTransform(opened, gt) == CE_None)
    {
        const double columns = GDALGetRasterXSize(opened);
        const double rows = GDALGetRasterYSize(opened);
        ground.located = true;
        // Starting from the infinities lets the first corner set both the minimum and the maximum.
        ground.minX = ground.minY = std::numeric_limits<double>::infinity();
        ground.maxX = ground.maxY = -std::numeric_limits<double>::infinity();
        // The outer corners of the raster are used, not pixel centres, and all four of them, since
        // a rotated image can have its extremes at any corner. With the geotransform {100, 10, 0,
        // 500, 0, -10} and 20 columns by 30 rows the ground is x 100 to 300 and y 200 to 500.
        for (const auto& [c, r] :
             {std::pair{0.0, 0.0}, {columns, 0.0}, {0.0, rows}, {columns, rows}})
        {
            const double x = gt[0] + gt[1] * c + gt[2] * r;
            const double y = gt[3] + gt[4] * c + gt[5] * r;
            ground.minX = std::min(ground.minX, x);
            ground.maxX = std::max(ground.maxX, x);
            ground.minY = std::min(ground.minY, y);
            ground.maxY = std::max(ground.maxY, y);
        }
    }
    // The handle belongs to the dataset, which closes when this function returns, so the Ground
    // keeps a clone.
    if (const OGRSpatialReferenceH reference = GDALGetSpatialRef(opened))
        ground.reference.reset(OGRSpatialReference::FromHandle(reference)->Clone());
    return ground;
}

// "EPSG:<code>" when the system has one, else its name.
std::string systemName(OGRSpatialReference& reference)
{
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorStateBackuper state;
    const char* name = reference.IsProjected() ? "PROJCS" : "GEOGCS";
    // AutoIdentifyEPSG writes into the reference, so it is tried only when there is no code yet.
    // The references passed in are the clones held by the caller's Ground objects.
    if (reference.GetAuthorityCode(name) == nullptr)
        reference.AutoIdentifyEPSG();
    const char* authority = reference.GetAuthorityName(name);
    const char* code = reference.GetAuthorityCode(name);
    if (authority != nullptr && code != nullptr)
        return std::string(authority) + ":" + code;
    // Formats that keep no codes (HFA): the registered system it certainly is.
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = reference.FindMatches(nullptr, &count, &confidence);
    std::string identified;
    // GDAL returns the matches with the best one first, so looking at index 0 is enough. Below a
    // confidence of 90 the match is dropped and the plain name is used.
    if (matches != nullptr && count > 0 && confidence[0] >= 90)
    {
        const OGRSpatialReference* match = OGRSpatialReference::FromHandle(matches[0]);
        const char* matchAuthority = match->GetAuthorityName(nullptr);
        const char* matchCode = match->GetAuthorityCode(nullptr);
        if (matchAuthority != nullptr && matchCode != nullptr)
            identified = std::string(matchAuthority) + ":" + matchCode;
    }
    // The authority and code strings belong to the match, so they are copied into identified
    // before the array is released. The array and the confidences are separate allocations and
    // both must be freed, also when nothing matched.
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    if (!identified.empty())
        return identified;
    const char* text = reference.GetName();
    return text != nullptr ? text : "unknown";
}

// The merges take both images in one coordinate system, without transforming either, and
// compute only where they overlap. Empty when they do; else the reason.
std::string commonGroundProblem(const std::string& panchromatic, const std::string& multispectral)
{
    Ground pan = groundOf(panchromatic);
    Ground ms = groundOf(multispectral);
    if (pan.reference && ms.reference)
    {
        // Two references to one system may differ only in how data axes map to its axes. That does
        // not matter for the merges, so the difference is left out of the comparison.
        const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
        // runSubtractiveResolutionMerge searches the returned text for "coordinate systems" to
        // tell this kind of problem from missing overlap. Both messages about systems must keep
        // these words.
        if (!pan.reference->IsSame(ms.reference.get(), options))
            return "Input images have different coordinate systems (" + systemName(*pan.reference) +
                   " and " + systemName(*ms.reference) + "); transform one into the other's first.";
    }
    else if (pan.reference || ms.reference)
        return "Input images have different coordinate systems: only the " +
               std::string(pan.reference ? "panchromatic" : "multispectral") + " image has one.";
    // The comparison is strict, so images that merely share an edge do not overlap: x 0 to 100
    // against x 100 to 200 compares 100 > 100. When one of the images has no location the test is
    // skipped.
    if (pan.located && ms.located &&
        !(std::min(pan.maxX, ms.maxX) > std::max(pan.minX, ms.minX) &&
          std::min(pan.maxY, ms.maxY) > std::max(pan.minY, ms.minY)))
        return "Input images do not overlap.";
    return std::string();
}
} // namespace

// m_protocol is never null: it points to the built-in protocol until setProtocol replaces it, so
// it is used without a test.
PanSharpen::PanSharpen() : m_protocol(&m_defaultProtocol) {}

// A protocol given to setProtocol is owned by this object and must come from new; the built-in one
// is a member and must not be deleted.
PanSharpen::~PanSharpen()
{
    if (m_protocol != &m_defaultProtocol)
        delete m_protocol;
}

// Takes ownership of the protocol and deletes the one it replaces. Null goes back to the built-in
// protocol.
bool PanSharpen::setProtocol(UTILITIES::Protocol* protocol)
{
    // Without this return, setting the current protocol again would delete it and then keep the
    // dangling pointer.
    if (protocol == m_protocol)
        return true;
    if (m_protocol != &m_defaultProtocol)
        delete m_protocol;
    m_protocol = protocol != nullptr ? protocol : &m_defaultProtocol;
    return true;
}

const std::vector<std::string>& PanSharpen::getSupportedMethods()
{
    static const std::vector<std::string> methods = {METHOD_SUBTRACTIVE, METHOD_RESOLUTION_MERGE};
    return methods;
}

bool PanSharpen::isMethodSupported(const std::string& method)
{
    for (const std::string& supported : getSupportedMethods())
        if (supported == method)
            return true;
    return false;
}

bool PanSharpen::setMethod(const std::string& method)
{
    if (isMethodSupported(method))
    {
        m_method = method;
        return true;
    }
    // An unsupported name also discards a method chosen earlier, so a later run() stops with an
    // error instead of using the old choice.
    m_method.clear();
    setErrorMessage("Pan-sharpen 'method' not supported.");
    return false;
}

// The method is settled first because it decides which other keys are required; keys that belong
// to the other method are not looked at. A failure may leave some of the new values stored, so
// run() should follow only a call that returned true.
bool PanSharpen::setParameters(const std::map<std::string, std::string>& parameters)
{
    const auto methodEntry = parameters.find("method");
    if (methodEntry == parameters.end())
    {
        setErrorMessage("Parameter 'method' not found.");
        return false;
    }
    if (!setMethod(methodEntry->second))
        return false;
    m_protocol->writeLine("Selected pan-sharpen method: " + methodEntry->second, LEVEL_NORMAL);

    bool ok = true;
    // Records a failure without leaving setParameters, so the checks that follow still run.
    const auto fail = [&](const std::string& text)
    {
        setErrorMessage(text);
        ok = false;
    };
    if (m_method == METHOD_SUBTRACTIVE)
    {
        const auto sensor = parameters.find("subtractive_sensorType");
        if (sensor == parameters.end())
        {
            fail("Parameter 'subtractive_sensorType' not found.");
            return false;
        }
        m_sensorType = sensor->second;
        for (const Sensor& entry : SENSORS)
            if (m_sensorType == entry.name)
            {
                m_bandWeightsTable = entry.bandWeightsTable;
                m_mergeValue = entry.mergeValue;
                m_mergeFactor = entry.mergeFactor;
                m_protocol->writeLine("Selected Subtractive Resolution Merge 'input sensor': " +
                                          m_sensorType,
                                      LEVEL_EXTENDED);
                return true;
            }
        m_sensorType.clear();
        fail("Parameter value for 'subtractive_sensorType' not supported.");
        return false;
    }

    // Every key is read, also after a failure; the error text names the last failure.
    const auto value = [&](const char* key, std::string& text)
    {
        const auto found = parameters.find(key);
        if (found == parameters.end())
        {
            fail(std::string("Parameter '") + key + "' not found.");
            return false;
        }
        text = found->second;
        return true;
    };
    ResolutionMergeParameters& merge = m_resMergeParameters;
    std::string text;
    if (value("resMerge_Method", text))
    {
        bool known = false;
        for (const MergeMethod& entry : MERGE_METHODS)
            if (text == entry.name)
            {
                merge.methodCode = entry.code;
                known = true;
            }
        if (!known)
            fail("Not supported mehtod: " + text);
    }
    // The value is checked only when the key was found; otherwise the message about the missing
    // key would be overwritten by one about an unsupported value. The output type below follows
    // the same pattern.
    if (value("resMerge_Resampling", merge.resampling) &&
        !ImagineHelper::isInterpolationMethodSupported(merge.resampling))
        fail("Not supported resampling technique: " + merge.resampling);
    // The result can be ignored because value() has already recorded a missing key through fail().
    // The selection itself is not checked here and reaches the model as given.
    value("resMerge_LayerSelection", merge.layerSelection);
    if (value("resMerge_OutputType", merge.outputType) &&
        !Image::isSupportedDataType(merge.outputType))
        fail("Not supported outputType: " + merge.outputType);
    // Only the exact text "true" switches stretching on; "TRUE" or "1" count as false.
    if (value("resMerge_StretchData", text))
        merge.stretchData = text == "true";
    if (value("resMerge_IgnoreZero", text))
        merge.ignoreZeroMode = text == "true" ? "useall" : "ignore";
    return ok;
}

void PanSharpen::appendUsageLines(std::ostream& out)
{
    // blanks is the column where the text starts, so continuation lines stay aligned under their
    // option. Methods and output types below come from the supported lists; sensors and merge
    // methods are literal text.
    const auto line = [&out](std::size_t blanks, const std::string& text)
    { out << std::string(blanks, ' ') << text << '\n'; };
    line(23, "-method=<method to be used, one of:");
    for (const std::string& method : getSupportedMethods())
        line(31, "'" + method + "'");
    line(23, "-subtractive_sensorType=<input sensor type,");
    line(48, "one of:");
    line(51, "'Quickbird (B,G,R,NIR)'");
    line(51, "'Ikonos (B,G,R,NIR)'");
    line(51, "'Formosat (R,G,B,NIR)',");
    line(48, "only needed when using");
    line(48, "'Subtractive Resolution Merge'>");
    line(23, "-resMerge_Method=<method to be used, one of:");
    line(42, "'Principal Component'");
    line(42, "'Multiplicative'");
    line(42, "'Brovey Transform',");
    line(41, "only needed when using");
    line(41, "'Resolution Merge'>");
    line(23, "-resMerge_Resampling=<method to be used, one of:");
    line(42, "'Nearest Neighbor'");
    line(42, "'Bilinear Interpolation'");
    line(42, "'Cubic Convolution',");
    line(41, "only needed when using");
    line(41, "'Resolution Merge'>");
    line(23, "-resMerge_LayerSelection=<layers to be used,");
    line(49, "e.g: 1,2,3 or 1:4,");
    line(47, "only needed when using");
    line(47, "'Resolution Merge'>");
    line(23, "-resMerge_OutputType=<method to be used, one of:");
    for (const std::string& type : Image::getListOfSupportedDataTypes())
        line(44, "'" + type + "'");
    line(41, "only needed when using");
    line(41, "'Resolution Merge'>");
    line(23, "-resMerge_StretchData=<true|false,");
    line(45, "only needed when using");
    line(45, "'Resolution Merge'>");
    line(23, "-resMerge_IgnoreZero=<true|false,");
    line(45, "only needed when using");
    line(45, "'Resolution Merge'>");
}

bool PanSharpen::run(const UTILITIES::FileName& panchromatic,
                     const UTILITIES::FileName& multispectral, const UTILITIES::FileName& output)
{
    getProgressHandler()->setStatus(std::string("Initialising Pan-sharpening..."));
    m_protocol->writeLine("Start of pan-sharpening...", LEVEL_NORMAL);
    Image panImage;
    if (!panImage.open(panchromatic))
    {
        setErrorMessage("Error opening panchromatic image " + panchromatic.getFullPath());
        return false;
    }
    m_protocol->writeLine("Panchromatic image opened.", LEVEL_EXTENDED);
    Image msImage;
    if (!msImage.open(multispectral))
    {
        setErrorMessage("Error opening multispectral image " + multispectral.getFullPath());
        return false;
    }
    m_protocol->writeLine("Multispectral image opened.", LEVEL_EXTENDED);

    // Both pipelines delete the image at the output path first: never an input.
    const std::string outputPath = output.getFullPath();
    // This test needs the requested path, so it stands before the guard, which moves the writing
    // to another name.
    if (IMAGINE::isSameFile(outputPath, panchromatic.getFullPath()) ||
        IMAGINE::isSameFile(outputPath, multispectral.getFullPath()))
    {
        setErrorMessage("Output image must differ from the input images: " + outputPath);
        return false;
    }

    bool result = false;
    // The output is written under a temporary name and replaces what was there only after
    // success.
    UTILITIES::FileName written = output;
    // The guard changes written to the temporary name, so the pipelines must be given written and
    // never output.
    OutputFileGuard guard(written, panchromatic);
    if (m_method == METHOD_SUBTRACTIVE)
        result = runSubtractiveResolutionMerge(panImage, msImage, written);
    else if (m_method == METHOD_RESOLUTION_MERGE)
        result = runResolutionMerge(panImage, msImage, written);
    else
    {
        guard.setSucceeded(false);
        setErrorMessage("Not supported PanSharpen method used.");
        return false;
    }
    guard.setSucceeded(result);
    // The guard's destructor could do the replacement too, but could not report a failure to the
    // caller. After this call nothing is pending, so the destructor does not try again.
    if (result && !guard.replaceOutput())
    {
        setErrorMessage(guard.getErrorMessage());
        result = false;
    }
    if (result)
        m_protocol->writeLine("Pan-sharpening finished.", LEVEL_NORMAL);
    return result;
}

bool PanSharpen::runResolutionMerge(const Image& panchromatic, const Image& multispectral,
                                    const UTILITIES::FileName& output)
{
    ImagineBatchJob job(NO_TIME_LIMIT);
    job.setEnglishMessages(true);
    const UTILITIES::FileName panName(panchromatic.getImageFileName());
    const UTILITIES::FileName msName(multispectral.getImageFileName());
    const std::string outputPath = output.getFullPath();
    // A temporary image of an earlier run that did not end well is no result.
    if (UTILITIES::fileExists(outputPath))
        ImagineHelper::deleteExistingImageFile(UTILITIES::FileName(outputPath));

    const ResolutionMergeParameters& merge = m_resMergeParameters;
    // Principal Component is the fallback: a method code other than "mult" or "ratio" ends up
    // here.
    std::string model = "resmergepc.pmdl";
    std::string label = "Principal Component";
    if (merge.methodCode == "mult")
    {
        model = "resmergemult.pmdl";
        label = "Multiplicative";
    }
    else if (merge.methodCode == "ratio")
    {
        model = "mergeall.pmdl";
        label = "Brovey Transform";
    }
    const std::string stretch = merge.stretchData ? "1" : "0";
    const std::string none = "\"None\"";
    // The models take their arguments by position, so the order must not change. This first part
    // is common to the three models. The quotes around the paths are part of the argument text.
    std::vector<std::string> arguments = {"-nq",
                                          model,
                                          quoted(panName.getFullPath()),
                                          "1",
                                          quoted(msName.getFullPath()),
                                          quoted(outputPath),
                                          merge.outputType};
    // The tails differ: "mult" takes resampling before the zero mode, "ratio" takes them the other
    // way round, and the principal component model also wants the number of panchromatic layers
    // after them.
    if (merge.methodCode == "mult")
        arguments.insert(arguments.end(), {merge.resampling, merge.ignoreZeroMode, stretch, none,
                                           merge.layerSelection});
    else if (merge.methodCode == "ratio")
        arguments.insert(arguments.end(), {merge.ignoreZeroMode, merge.resampling, stretch, none,
                                           merge.layerSelection});
    else
        arguments.insert(arguments.end(), {merge.resampling, merge.ignoreZeroMode,
                                           std::to_string(panchromatic.getNLayers()), stretch, none,
                                           merge.layerSelection});

    // The joined line serves the protocol and the error text only; the job receives the program
    // and its arguments separately.
    const std::string commandLine = UTILITIES::joinCommandLine("modeler", arguments);
    const std::string failure = "Error executing model: " + model +
                                ". PanSharpening with Resolution Merge ('" + label + "') failed.";
    // Here a problem of either kind, different systems or no overlap, ends the run before the
    // model starts. The command is left out of this message since it was not executed.
    const std::string problem = commonGroundProblem(panName.getFullPath(), msName.getFullPath());
    if (!problem.empty())
    {
        setErrorMessage(failure + "\n" + problem);
        return false;
    }
    m_protocol->writeLine(commandLine, LEVEL_DEBUG);
    bool result = job.run(std::string("modeler"), arguments);
    // A model that ends well must have left an image behind.
    if (result)
    {
        Image written;
        result = written.open(outputPath);
    }
    if (result)
    {
        m_protocol->writeLine("PanSharpening with Resolution Merge ('" + label + "') successful.",
                              LEVEL_NORMAL);
        return true;
    }
    setErrorMessage(failure + "\nExecuted command: " + commandLine + job.getErrorMessage());
    return false;
}

// Gives the corners, as pixel centres on the panchromatic grid, of the area common to both images.
// Where the multispectral image is the smaller one, the corner moves inwards to the next
// panchromatic centre. px and py are the panchromatic pixel sizes and must be positive, and the
// images must overlap; the caller checks both.
CommonRectangle PanSharpen::computeCommonRectangle(const UTILITIES::Point2D& panUL,
                                                   const UTILITIES::Point2D& panLR,
                                                   const UTILITIES::Point2D& msUL,
                                                   const UTILITIES::Point2D& msLR, double px,
                                                   double py)
{
    // Centres closer together than a thousandth of a pixel count as the same position.
    const double tx = px / 1000.0;
    const double ty = py / 1000.0;
    CommonRectangle r;
    if (within(msUL.x() - panUL.x(), tx) || panUL.x() > msUL.x())
        r.ulx = panUL.x();
    else
    {
        // c is the last panchromatic centre not right of the multispectral one, give or take the
        // tolerance. With panUL.x 0, px 10 and msUL.x 35, (3.5 + 0.001) is cut to 3 and c is 30;
        // 35 is not within 0.01 of it, so ulx becomes 40. With msUL.x 30, c is 30 and is kept. The
        // added 0.001 makes a quotient such as 2.9999999 count as 3.
        const double c = truncated((msUL.x() - panUL.x()) / px + 0.001) * px + panUL.x();
        r.ulx = within(msUL.x() - c, tx) ? c : c + px;
    }
    // Map y grows upwards, so the comparison and the signs are reversed against x: panUL.y 1000,
    // py 10 and msUL.y 965 give c = 970 and then uly = 960.
    if (within(msUL.y() - panUL.y(), ty) || panUL.y() < msUL.y())
        r.uly = panUL.y();
    else
    {
        const double c = panUL.y() - truncated((panUL.y() - msUL.y()) / py + 0.001) * py;
        r.uly = within(msUL.y() - c, ty) ? c : c - py;
    }
    // The lower-right corner is counted back from panLR, so inwards means to the left: panLR.x
    // 1000, px 10 and msLR.x 965 give c = 970 and lrx = 960.
    if (within(msLR.x() - panLR.x(), tx) || panLR.x() < msLR.x())
        r.lrx = panLR.x();
    else
    {
        const double c = panLR.x() - truncated((panLR.x() - msLR.x()) / px + 0.001) * px;
        r.lrx = within(msLR.x() - c, tx) ? c : c - px;
    }
    // Inwards means upwards here: panLR.y 0, py 10 and msLR.y 25 give c = 20 and lry = 30.
    if (within(msLR.y() - panLR.y(), ty) || panLR.y() > msLR.y())
        r.lry = panLR.y();
    else
    {
        const double c = truncated((msLR.y() - panLR.y()) / py + 0.001) * py + panLR.y();
        r.lry = within(msLR.y() - c, ty) ? c : c + py;
    }
    return r;
}

bool PanSharpen::runSubtractiveResolutionMerge(const Image& panchromatic,
                                               const Image& multispectral,
                                               const UTILITIES::FileName& output)
{
    const UTILITIES::FileName panName(panchromatic.getImageFileName());
    const UTILITIES::FileName msName(multispectral.getImageFileName());
    // The coordinate systems first: an image the mapping cannot read as map information is
    // often one in another system.
    const std::string problem = commonGroundProblem(panName.getFullPath(), msName.getFullPath());
    // Only a difference of systems stops the run here. A report of missing overlap is passed over,
    // since overlap is decided further down from the mappings' corner centres.
    if (problem.find("coordinate systems") != std::string::npos)
    {
        setErrorMessage(problem);
        return false;
    }
    const Mapping& panMap = panchromatic.getMapping();
    const Mapping& msMap = multispectral.getMapping();
    const UTILITIES::Point2D pixel = panMap.getPixelSize();
    const UTILITIES::Point2D msPixel = msMap.getPixelSize();
    // A mapping without a pixel size returns zero, so this test also finds images without map
    // information. computeCommonRectangle divides by the panchromatic size, which must therefore
    // be positive.
    if (!(pixel.x() > 0.0 && pixel.y() > 0.0 && msPixel.x() > 0.0 && msPixel.y() > 0.0))
    {
        setErrorMessage("Input images have no map information.");
        return false;
    }
    // The overlap test below compares pixel centres, with y growing upwards, and accepts equal
    // values. A shared row or column of centres is therefore enough.
    const UTILITIES::Point2D panUL = panMap.getUpperLeftCenter();
    const UTILITIES::Point2D panLR = panMap.getLowerRightCenter();
    const UTILITIES::Point2D msUL = msMap.getUpperLeftCenter();
    const UTILITIES::Point2D msLR = msMap.getLowerRightCenter();

    const std::string outputPath = output.getFullPath();

    // Images without common area: nothing is started, nothing deleted.
    if (!(panLR.x() >= msUL.x() && panLR.y() <= msUL.y() && panUL.x() <= msLR.x() &&
          panUL.y() >= msLR.y()))
    {
        setErrorMessage("Input images do not overlap.");
        return false;
    }

    // The intermediate images, tables and the marker live in a folder of this run only, so that
    // runs of one image or into one output folder never see each other's files.
    const PrivateFolder privateFolder("Orvane_pansharp_");
    if (privateFolder.path().empty())
    {
        setErrorMessage("Cannot create a temporary folder for the Subtractive Resolution Merge.");
        return false;
    }
    // ms and pan are path prefixes inside the private folder, completed by the suffixes below. The
    // number in a suffix is the step that the file belongs to.
    const std::string ms = privateFolder.file(msName.getBaseName());
    const std::string pan = privateFolder.file(panName.getBaseName());
    const std::string msSubset = ms + "_1_ms_subset.img";
    const std::string panSubset = ms + "_2_pan_subset.img";
    const std::string degradedSubset = ms + "_3_degraded_pan_subset.img";
    // The positions matter. Step 4 passes all five to the statistics model in this order, step 5
    // reads 0 to 3, and step 6 reads 4 (multispectral deviation) and 1 (degraded panchromatic
    // deviation).
    const std::vector<std::string> statsFiles = {
        ms + "_4a_degraded_mean.txt", ms + "_4b_degraded_sd.txt", ms + "_4c_wtsum_mean.txt",
        ms + "_4d_wtsum_sd.txt", ms + "_4e_ms_sd.txt"};
    const std::string synpan = ms + "_5_synpan.img";
    const std::vector<std::string> staleImages = {pan + "_5a_buffered.img", ms + "_5b_buffered.img",
                                                  ms + "_6_tmp_merge.img",
                                                  ms + "_subset_resmerge.img"};

    const char* const PREFERENCES = "filepref";
    const char* const SUBSAMPLED = "compute_subsampled_images";
    const char* const STATS_PERCENT = "continuous_stats_percent";
    const char* const STATS_MIN_PIXELS = "continuous_stats_min_pixels";

    // Each model receives this path and has to leave the file behind as proof that it ran to its
    // end. It is removed before each further model, so that the mark of one step cannot pass for
    // that of the next.
    const std::string marker = privateFolder.file("model_complete.txt");
    const std::vector<std::string> matchTables = {privateFolder.file("match_mean.tab"),
                                                  privateFolder.file("match_sd.tab"),
                                                  privateFolder.file("match_percent.tab")};

    // These are the user's own settings, shared with other imaging programs, so they are read
    // before being changed and written back after step 5. There is no return between the two
    // places; one added there would leave the user's preferences altered.
    const bool keptSubsampled = ImagineHelper::getImagineBooleanPreference(PREFERENCES, SUBSAMPLED);
    const double keptPercent =
        ImagineHelper::getImagineNumberPreference(PREFERENCES, STATS_PERCENT);
    const double keptMinPixels =
        ImagineHelper::getImagineNumberPreference(PREFERENCES, STATS_MIN_PIXELS);
    ImagineBatchJob job(NO_TIME_LIMIT);
    job.setEnglishMessages(true);
    UTILITIES::ProgressHandler* progress = getProgressHandler();

    const auto deleteImage = [](const std::string& path)
    {
        if (UTILITIES::fileExists(path))
            ImagineHelper::deleteExistingImageFile(UTILITIES::FileName(path));
    };
    const auto removeFiles = [](const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            UTILITIES::removeFile(path);
    };

    // failed is set by the first step that goes wrong. outputStarted tells the cleanup whether
    // this run has begun to write the output.
    bool failed = false;
    bool outputStarted = false;
    // Asks the progress handler anew on each call, so a cancellation takes effect before the next
    // step, not in the middle of this function's own work.
    const auto goingOn = [&] { return !failed && !progress->isCanceled(); };

    deleteImage(msSubset);
    deleteImage(panSubset);
    deleteImage(degradedSubset);
    removeFiles(statsFiles);
    for (const std::string& stale : staleImages)
        deleteImage(stale);
    deleteImage(synpan);
    UTILITIES::removeFile(marker);
    removeFiles(matchTables);
    ImagineHelper::setImagineBooleanPreference(PREFERENCES, SUBSAMPLED, false);
    ImagineHelper::setImagineNumberPreference(PREFERENCES, STATS_PERCENT, 0);
    ImagineHelper::setImagineNumberPreference(PREFERENCES, STATS_MIN_PIXELS, 10);
    const CommonRectangle r =
        computeCommonRectangle(panUL, panLR, msUL, msLR, pixel.x(), pixel.y());
    // The order is left, top, right, bottom, as the subset and merge models receive it.
    const std::vector<std::string> rectangle = {
        UTILITIES::toString(r.ulx), UTILITIES::toString(r.uly), UTILITIES::toString(r.lrx),
        UTILITIES::toString(r.lry)};
    const std::string msBpp = std::to_string(multispectral.getBpp());
    const std::string panBpp = std::to_string(panchromatic.getBpp());
    const std::string weights = quoted(m_bandWeightsTable);

    // Runs one step unless an earlier one failed or the user cancelled, in which case it does
    // nothing. With model set, the marker must exist as well. A failure stores its text and sets
    // failed instead of returning, so control still reaches the restoring of the preferences and
    // the cleanup at the end.
    const auto runStep = [&](const std::string& status, const std::string& program,
                             std::vector<std::string> arguments, bool model, std::uint32_t percent,
                             const std::string& success, const std::string& failure)
    {
        if (!goingOn())
            return;
        progress->setStatus(status);
        const std::string commandLine = UTILITIES::joinCommandLine(program, arguments);
        m_protocol->writeLine(commandLine, LEVEL_DEBUG);
        bool ok = job.run(program, arguments);
        // A modeler run can end well although its model did not finish, so the marker has the last
        // word.
        if (ok && model)
            ok = UTILITIES::fileExists(marker);
        if (ok)
            m_protocol->writeLine(success, LEVEL_NORMAL);
        else
        {
            setErrorMessage(failure + "\nExecuted command: " + commandLine + job.getErrorMessage());
            failed = true;
        }
        progress->setProgress(percent);
    };
    // Works on its own copy and appends the four corner values. Steps 1 and 2 add more arguments
    // after them, while in step 6 they come last, behind the marker.
    const auto withRectangle = [&](std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), rectangle.begin(), rectangle.end());
        return arguments;
    };
    const std::string subsetModel = "$IMAGINE_HOME/etc/models/submerg1_subset.pmdl";

    // Step 1: the multispectral subset.
    {
        // The marker was already removed during the clearing above, and runStep itself checks for
        // cancellation, so the first step needs neither.
        auto arguments =
            withRectangle({"-nq", subsetModel, quoted(msName.getFullPath()), quoted(msSubset)});
        arguments.insert(arguments.end(), {"map", msBpp, quoted(marker)});
        runStep("Subsetting multispectral image...", "modeler", arguments, true, 5,
                "Subtractive Resolution Merge, Multispectral image subsetted",
                "Error executing model: " + subsetModel +
                    ". Multispectral image couldn't be subsetted.");
    }
    // Step 2: the panchromatic subset.
    if (goingOn())
    {
        // Step 1 left its marker behind; without the removal this step would seem complete even if
        // its model stopped early.
        UTILITIES::removeFile(marker);
        auto arguments =
            withRectangle({"-nq", subsetModel, quoted(panName.getFullPath()), quoted(panSubset)});
        arguments.insert(arguments.end(), {"map", panBpp, quoted(marker)});
        runStep("Subsetting panchromatic image...", "modeler", arguments, true, 20,
                "Subtractive Resolution Merge, Panchromatic image subsetted",
                "Error executing model: " + subsetModel +
                    ". Panchromatic image couldn't be subsetted.");
    }
    // Step 3: the degraded panchromatic subset.
    if (goingOn())
    {
        Image subset;
        subset.open(panSubset);
        // degrade is no model and is not told about the marker, so model is false and the job's
        // result alone decides. The size passed is that of the subset, not of the whole
        // panchromatic image.
        runStep("Degrading panchromatic image...", "degrade",
                {quoted(panSubset), degradedSubset, "0", "0", std::to_string(subset.getNCols()),
                 std::to_string(subset.getNRows()), "-meter", "-s", "4", "4", "-e", "0"},
                false, 21, "Subtractive Resolution Merge, Panchromatic image degraded",
                "Error degrading panchromatic image.");
    }
    // Step 4: the statistics.
    if (goingOn())
    {
        UTILITIES::removeFile(marker);
        const std::string statsModel = "$IMAGINE_HOME/etc/models/submerg2_stats.pmdl";
        std::vector<std::string> arguments = {"-nq", statsModel, quoted(degradedSubset),
                                              quoted(msSubset)};
        // The statistics model writes these files, so the loop has to keep the order of statsFiles
        // on which steps 5 and 6 depend.
        for (const std::string& file : statsFiles)
            arguments.push_back(quoted(file));
        arguments.push_back(weights);
        for (const std::string& table : matchTables)
            arguments.push_back(quoted(table));
        arguments.push_back(quoted(marker));
        runStep("Calculating stats...", "modeler", arguments, true, 25,
                "Subtractive Resolution Merge, Stats calculated.",
                "Error executing model: " + statsModel + ". Stats couldn't be calculated.");
    }
    // The subsets and match tables served only to obtain the statistics. They are removed before
    // the large images are written, and also when a step failed.
    deleteImage(degradedSubset);
    removeFiles(matchTables);
    deleteImage(msSubset);
    deleteImage(panSubset);

    // Step 5: the synthetic panchromatic image of the whole multispectral image.
    if (goingOn())
    {
        UTILITIES::removeFile(marker);
        const std::string synpanModel = "$IMAGINE_HOME/etc/models/submerg3_synpan.pmdl";
        // Works on the whole multispectral image, not on the subset: the statistics come from the
        // common area and are applied to the full image here.
        runStep("Synpan of full image...", "modeler",
                {"-nq", synpanModel, quoted(msName.getFullPath()), panBpp, quoted(statsFiles[0]),
                 quoted(statsFiles[1]), quoted(statsFiles[2]), quoted(statsFiles[3]), weights,
                 quoted(synpan), quoted(marker)},
                true, 30, "Subtractive Resolution Merge, Synpan of full image finished.",
                "Error executing model: " + synpanModel + ". Synpan of full image failed.");
    }
    // Restored without asking goingOn(), so that a failed or cancelled run also gives the settings
    // back. Step 6 then runs under the user's own values.
    ImagineHelper::setImagineBooleanPreference(PREFERENCES, SUBSAMPLED, keptSubsampled);
    ImagineHelper::setImagineNumberPreference(PREFERENCES, STATS_PERCENT, keptPercent);
    ImagineHelper::setImagineNumberPreference(PREFERENCES, STATS_MIN_PIXELS, keptMinPixels);

    // Step 6: the merge into the output.
    if (goingOn())
    {
        UTILITIES::removeFile(marker);
        // outputPath is the temporary name that run() received from its guard, so the image at the
        // requested path is not touched.
        deleteImage(outputPath);
        // Set before the model starts, so that a half-written image is removed when the model
        // fails or the user cancels.
        outputStarted = true;
        const std::string mergeModel = "$IMAGINE_HOME/etc/models/submerg4_merge.pmdl";
        runStep("Merging full image...", "modeler",
                withRectangle({"-nq", mergeModel, quoted(msName.getFullPath()),
                               quoted(panName.getFullPath()), quoted(synpan), msBpp,
                               quoted(statsFiles[4]), quoted(statsFiles[1]),
                               std::to_string(m_mergeValue), UTILITIES::toString(m_mergeFactor),
                               quoted(outputPath), quoted(marker)}),
                true, 95, "Subtractive Resolution Merge, Merging of full image finished.",
                "Error executing model: " + mergeModel + ". Merging of full image failed.");
    }

    // Read once, so that the failure test, the cleanup and the result agree even if the user
    // cancels in the meantime.
    const bool cancelled = progress->isCanceled();
    // The marker still belongs to the last model that ran; if it is missing, the run counts as
    // failed even when no step reported it. After a cancellation it proves nothing and is not
    // asked for.
    if (!cancelled && !UTILITIES::fileExists(marker))
        failed = true;
    // Only an output this run began to write is removed.
    if ((failed || cancelled) && outputStarted)
        deleteImage(outputPath);
    // The remaining intermediates go on every outcome. The statistics and the synthetic image had
    // to last until here because step 6 reads them.
    deleteImage(synpan);
    removeFiles(statsFiles);
    UTILITIES::removeFile(marker);
    // A cancelled run returns false as well, but sets no error text of its own for the
    // cancellation.
    return !failed && !cancelled;
}
} // namespace IMGJOBS
