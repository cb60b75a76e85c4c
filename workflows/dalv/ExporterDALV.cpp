/*
 * Turns the product folder of each export record into ortho-rectified images that are aligned to a
 * master image. The constructor fills the sensor registry and declares the settings; initExport
 * must then succeed, as it prepares the master filters and the output directory that the records
 * use. For each record, the sensor handler, master image, projection and DEM are settled before a
 * result folder is created. After that, pan-sharpening adds to the handler's image queue,
 * ortho-rectification works through that queue and collects its outputs in m_orthoImages, and
 * auto-sync takes its input from there. Cancellation is polled between the steps.
 */
#include "ExporterDALV.h"

#include "DALVSensor.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileSystem.h"
#include "utilities/ProgressHandler.h"
#include "utilities/ProgressInterval.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <fstream>
#include <memory>
#include <string>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterDALV::TYPE_KEY = UTXT("DALV Image production workflow");

namespace
{
// Names the product folder in each record; the keys below belong to the workflow settings.
const String SENSOR_BASE_DIRECTORY = UTXT("SENSOR_BASE_DIRECTORY");
const String OUTPUT_DIRECTORY = UTXT("OutputDirectory");
const String ELEVATION_PROXY_FILE = UTXT("ElevationProxyFile");
const String AUTO_SYNC_GCPS = UTXT("AutoSyncN_GCPs");
const String AUTO_SYNC_RMS = UTXT("AutoSyncRMS");
const String INTERPOLATION_METHOD = UTXT("interpolationMethod");
const String PAN_SHARPEN_FOLDER = UTXT("PanSharpenFolderName");
const String ORTHO_FOLDER = UTXT("OrthoFolderName");
const String AUTO_SYNC_FOLDER = UTXT("AutoSyncFolderName");
const String MASTER_FOLDER = UTXT("MasterImageFolderName");
const String MASTER_FILTER = UTXT("MasterImageFileFilter");
// Paths are composed with this separator, whatever the record's value used.
const String SEPARATOR = UTXT("/");

using ProgramHandle = IMGJOBS::BatchProgramHandle;

// The handle can be empty, so callers test it before running the program.
ProgramHandle createProgram(const char* name) { return IMGJOBS::makeBatchProgram(name); }

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

// The texts, each preceded by a line break and a tab.
String indentedLines(const StringList& texts)
{
    String lines;
    for (const String& text : texts)
        lines += UTXT("\n\t") + text;
    return lines;
}

// The interpolation methods of the image programs; empty when they cannot be asked.
StringList interpolationMethods()
{
    StringList methods;
    ProgramHandle query = createProgram("queryImagine");
    // The request is the key alone, with an empty value. If the program is missing or fails, the
    // empty list makes the constructor leave out the setting.
    if (!query || !query->runProgram({{"getInterpolationMethods", ""}}))
        return methods;
    const IMGJOBS::BatchProgram::ResultMap result = query->getResult();
    const auto found = result.find("interpolationMethods");
    // The methods come back as one text: a#b gives the entries a and b.
    if (found != result.end())
        UTILITIES::split(UTILITIES::narrowToWide(found->second), methods, UTXT("#"));
    return methods;
}
} // namespace

ExporterDALV::ExporterDALV() : Exporter(TYPE_KEY, TYPE_KEY, &ExporterDALV::createInstance)
{
    using UTILITIES::Validator;
    // Needed before a product name can be matched to a sensor. It may run once per exporter
    // instance, since the prototypes are built a single time.
    createSensorPrototypes();
    const auto string = [] { return UTILITIES::createValidator(Validator::STRING_TYPE, false, {}); };
    declareExportElement(SENSOR_BASE_DIRECTORY, string(), false);
    m_settings.addItem(OUTPUT_DIRECTORY, 190, UTXT("Directory for results"), String(),
                       UTXT("Select directory to put results of workflow into."), false, false,
                       false,
                       UTILITIES::createValidator(Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("true")}));
    m_settings.addItem(ELEVATION_PROXY_FILE, 195, UTXT("DEM proxy file"), UTXT("dem.txt"),
                       UTXT("Select DEM proxy file referencing the actual DEM file for the "
                            "ortho-rectification. The Proxy file needs to be at the same level as "
                            "the input directory."),
                       false, false, false, string());
    m_settings.setValue(UTXT("fileFilter_Settings"), UTXT("All files (*.*)"), true);
    m_settings.addItem(AUTO_SYNC_GCPS, 200, UTXT("Auto-sync: Number of APMs"), UTXT("500"),
                       UTXT("Provide approximate number of APM points to be used when auto "
                            "syncing images."),
                       false, false, false,
                       UTILITIES::createValidator(Validator::INTEGER_TYPE, false,
                                                  {UTXT("3"), UTXT("10000")}));
    m_settings.addItem(AUTO_SYNC_RMS, 205, UTXT("Auto-sync: RMS threshold"), UTXT("6.0"),
                       UTXT("Provide threshold for RMS of APM points to be used when auto syncing "
                            "images."),
                       false, false, false,
                       UTILITIES::createValidator(Validator::DOUBLE_TYPE, false,
                                                  {UTXT("0.5"), UTXT("100.0")}));
    // The setting is offered just when the image programs can name their methods; the first
    // becomes the default and the whole list goes to the validator.
    const StringList methods = interpolationMethods();
    if (!methods.empty())
        m_settings.addItem(INTERPOLATION_METHOD, 206, UTXT("Ortho: Interpolation Method"),
                           methods.front(), UTXT("Select interpolation method."), false, false,
                           false,
                           UTILITIES::createValidator(Validator::STRING_TYPE, false, methods));
    const struct
    {
        // A reference to a constant of namespace scope, which outlives the table.
        const String& key;
        int number;
        const wchar_t* label;
        const wchar_t* value;
        const wchar_t* description;
    } folders[] = {
        {PAN_SHARPEN_FOLDER, 210, UTXT("Pan-sharpen folder name"), UTXT("PanSharpen"),
         UTXT("Provide name of folder for results of the pan-sharpening.")},
        {ORTHO_FOLDER, 215, UTXT("Ortho-rectification folder name"), UTXT("Rectification"),
         UTXT("Provide name of folder for results of the orhto-rectification.")},
        {AUTO_SYNC_FOLDER, 220, UTXT("Auto-sync folder name"), UTXT("AutoSync"),
         UTXT("Provide name of folder for results of the auto syncing process.")},
        {MASTER_FOLDER, 225, UTXT("Auto-sync master folder name"), UTXT("Master"),
         UTXT("Provide name of folder containing the auto-sync master image. Folder needs to be "
              "at the same level as the input directory.")},
        {MASTER_FILTER, 230, UTXT("Image filter of auto-sync master"), UTXT("*.tif;*.img"),
         UTXT("Provide file filters (separated by ';') of the auto-sync master image. Exactly one "
              "image of the master folder must match them.")},
    };
    // The rows differ in key, number, label, default and description; the flags and the kind of
    // validator are the same for all five.
    for (const auto& item : folders)
        m_settings.addItem(item.key, item.number, item.label, item.value, item.description, false,
                           false, false, string());
}

ExporterDALV::~ExporterDALV() = default;

Exporter* ExporterDALV::createInstance() { return new ExporterDALV(); }

bool ExporterDALV::initExport(const StringList&)
{
    // Filters of an earlier run must not remain. The default *.tif;*.img gives two patterns, and
    // findMasterImage accepts one image over both together.
    m_masterFilters.clear();
    UTILITIES::split(m_settings.getValue(MASTER_FILTER), m_masterFilters, UTXT(";"));
    m_demProxyName = m_settings.getValue(ELEVATION_PROXY_FILE);
    writeProtocol(UTXT("DEM proxy file name: ") + m_demProxyName,
                  UTILITIES::Protocol::EXTENDED_OUTPUT);
    // A folder, whatever dots its name holds.
    m_outputDirectory.parseAs(m_settings.getValue(OUTPUT_DIRECTORY), true);
    // Checked once here, because the site folders of the records are created below this directory.
    // An empty setting is refused before the disk is asked.
    if (!m_outputDirectory.getDirectory().empty() &&
        UTILITIES::directoryExists(m_outputDirectory.getDirectory()))
        return true;
    writeProtocol(translateFormat("Error, output directory {1} does not exist.") %
                  m_outputDirectory.getDirectory());
    return false;
}

bool ExporterDALV::isCanceled() const
{
    // Without a progress handler there is nobody to cancel, so the run counts as not cancelled.
    const UTILITIES::ProgressHandler* handler = getProgressHandler();
    return handler != nullptr && handler->isCanceled();
}

bool ExporterDALV::exportDataSet(const StringList&, const Record& record)
{
    UTILITIES::ProgressInterval progress(0.0, 100.0, getProgressHandler());
    // Outputs of the previous record would otherwise be synchronised again, against this record's
    // master image.
    m_orthoImages.clear();
    return processProduct(record);
}

bool ExporterDALV::processProduct(const Record& record)
{
    String value;
    if (!getValue(value, SENSOR_BASE_DIRECTORY, record) || value.empty())
        return false;
    FileName product(value);
    product.setSeparator(SEPARATOR);
    StringList names;
    // Two components are the least needed: the product folder and the site folder above it.
    if (product.getDirectory().empty() || !product.getDirectoryComponents(names) ||
        names.size() < 2)
    {
        writeProtocol(translateFormat("Error while extracting site name from selected directory: "
                                      "{1}.") %
                      product.getDirectory());
        return false;
    }
    // From /data/SiteA/D_QBI_RAW_7/ the components are data, SiteA and D_QBI_RAW_7: the site is
    // SiteA, and the last one selects the sensor.
    const String siteName = names[names.size() - 2];
    const String productName = names.back();

    // The handler is new for each record and owned here, so its image queue starts empty and it is
    // released on every return.
    const std::unique_ptr<DALVSensor> sensor(sensorFromProductName(productName));
    if (!sensor)
    {
        writeProtocol(translateFormat("Error determining sensor name from selected folder '{1}'. "
                                      "Required syntax of folder name "
                                      "<date>_<sensorid>_RAW_<id>.\nSupported sensor ids: {2}") %
                      productName % indentedLines(getSupportedSensorCodes()));
        return false;
    }
    writeProtocol(UTXT("Determined sensor: ") + sensor->getDisplayName());
    if (!sensor->findImages(product.getDirectory()))
    {
        writeProtocol(sensor->getErrorMessage());
        return false;
    }
    // The third step is pan-sharpening, which sensors without multispectral images do not have.
    const double steps = sensor->hasMultispectral() ? 3.0 : 2.0;

    String siteFolder = product.getDrive() + SEPARATOR;
    // Stops before the last component, so the result is the parent of the product folder; the
    // master folder and the DEM proxy file are looked up there.
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        siteFolder += names[i] + SEPARATOR;

    FileName masterImage;
    if (!findMasterImage(siteFolder, masterImage))
        return false;
    int epsgCode = 0;
    String mapUnits = UTXT("meters");
    FileName demFile;
    // The projection comes from the master image, so that image must be found first. These inputs
    // are checked before a folder is created, so a site that lacks one of them leaves no empty
    // result folders behind.
    if (isCanceled() || !readMasterProjection(masterImage, epsgCode, mapUnits) ||
        isCanceled() || !readDemFile(siteFolder, demFile))
        return false;

    FileName resultFolder;
    // One folder per site: products of the same site share it, and their results are told apart by
    // the date, sensor id and id in the file names.
    const bool created = createSubDirectory(m_outputDirectory, siteName, resultFolder);
    // Written before the check because createSubDirectory sets the path even when it fails, so the
    // protocol names the folder in both cases.
    writeProtocol(UTXT("Directory for results: ") + resultFolder.getFullPath());
    if (!created)
        return false;

    // Each step covers its share of the record's progress, in the order the steps run.
    double step = 0.0;
    // With three steps the shares are 0 to 33.3, 33.3 to 66.7 and 66.7 to 100; with two, 0 to 50
    // and 50 to 100. step is captured by reference so that each call moves on, and the returned
    // interval lives until the caller's block ends.
    const auto stepInterval = [&step, steps, this]
    {
        auto interval = std::make_unique<UTILITIES::ProgressInterval>(
            step * 100.0 / steps, (step + 1.0) * 100.0 / steps, getProgressHandler());
        step += 1.0;
        return interval;
    };
    bool result = true;
    if (sensor->hasMultispectral())
    {
        FileName folder;
        if (isCanceled() || !createSubDirectory(resultFolder, m_settings.getValue(PAN_SHARPEN_FOLDER),
                                                folder))
            return false;
        const auto interval = stepInterval();
        // Has to run before the rectification, because it can add the merged image to the
        // handler's queue. A failure ends the record, although the PAN image is queued already.
        result = panSharpen(*sensor, folder);
    }
    if (!result)
        return false;
    if (!sensor->getImagesToOrthoRectify().empty())
    {
        FileName folder;
        if (isCanceled() ||
            !createSubDirectory(resultFolder, m_settings.getValue(ORTHO_FOLDER), folder))
            return false;
        const auto interval = stepInterval();
        result = orthoRectify(*sensor, folder, epsgCode, mapUnits, demFile);
    }
    // The images that were rectified are synchronised even when another one failed.
    if (!m_orthoImages.empty())
    {
        FileName folder;
        if (isCanceled() ||
            !createSubDirectory(resultFolder, m_settings.getValue(AUTO_SYNC_FOLDER), folder))
            return false;
        const auto interval = stepInterval();
        // autoSync stands first so that an earlier failure does not short-circuit it; the record
        // still fails then.
        result = autoSync(folder, masterImage, epsgCode, mapUnits) && result;
    }
    // A run cancelled during a step has not produced the record's images.
    return result && !isCanceled();
}

bool ExporterDALV::findMasterImage(const String& siteFolder, FileName& masterImage)
{
    const String masterFolder = siteFolder + m_settings.getValue(MASTER_FOLDER) + SEPARATOR;
    if (!UTILITIES::directoryExists(masterFolder))
    {
        writeProtocol(translateFormat("Error finding auto sync master image folder '{1}'.") %
                      masterFolder);
        return false;
    }
    StringList matches;
    // Uses the filters that initExport split. Exactly one match is accepted, as no rule picks
    // between several masters.
    UTILITIES::listFiles(matches, masterFolder, m_masterFilters);
    if (matches.size() == 1)
    {
        masterImage = matches.front();
        return true;
    }
    writeProtocol(
        (translateFormat("Error determining master image for AutoSync in 'Master image' folder "
                         "{1}.\n Search pattern {2}.") %
         masterFolder % indentedLines(m_masterFilters))
            .str() +
        (matches.empty() ? UTXT("\n No image matching search pattern found.")
                         : UTXT("\n More than one image matching search pattern found.")));
    return false;
}

// Asks an image program for the master's EPSG code and map unit, which the rectification and the
// auto-sync then use. Both outputs keep their values unless both entries are present and the code
// is positive.
bool ExporterDALV::readMasterProjection(const FileName& masterImage, int& epsgCode,
                                        String& mapUnits)
{
    const String path = masterImage.getFullPath();
    ProgramHandle properties = createProgram("getImageProperties");
    if (properties)
    {
        properties->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
        properties->setProgressHandler(getProgressHandler());
    }
    if (!properties || !properties->runProgram({{"image", narrow(path)}}))
    {
        writeProtocol(translateFormat("Error, reading projection information from master image "
                                      "{1}.") %
                      path);
        return false;
    }
    const IMGJOBS::BatchProgram::ResultMap result = properties->getResult();
    const auto code = result.find("epsgCode");
    if (code == result.end() || UTILITIES::toInt(UTILITIES::narrowToWide(code->second)) <= 0)
    {
        writeProtocol(translateFormat("Error, cannot determine EPSG-code from master image {1}.") %
                      path);
        return false;
    }
    const auto unit = result.find("mapUnit");
    if (unit == result.end())
    {
        writeProtocol(translateFormat("Error, cannot determine mapunit from master image {1}.") %
                      path);
        return false;
    }
    epsgCode = UTILITIES::toInt(UTILITIES::narrowToWide(code->second));
    mapUnits = UTILITIES::narrowToWide(unit->second);
    writeProtocol(UTXT("Master image: ") + path);
    writeProtocol(UTXT("EPSG-code of master image: ") + UTILITIES::toString(epsgCode));
    writeProtocol(UTXT("Map unit of master image: ") + mapUnits);
    return true;
}

// Follows the proxy file, whose first line holds the path of the real DEM; further lines are not
// read.
bool ExporterDALV::readDemFile(const String& siteFolder, FileName& demFile)
{
    const String proxy = siteFolder + m_settings.getValue(ELEVATION_PROXY_FILE);
    if (!UTILITIES::fileExists(proxy))
    {
        writeProtocol(translateFormat("Error, DEM proxy file {1} does not exist.") % proxy);
        return false;
    }
    writeProtocol(UTXT("DEM proxy file: ") + proxy, UTILITIES::Protocol::EXTENDED_OUTPUT);
    std::string nativePath;
    std::ifstream stream;
    if (UTILITIES::tryWideToNarrow(proxy, nativePath))
        stream.open(nativePath, std::ios::binary);
    if (!stream)
    {
        writeProtocol(translateFormat("Error, DEM proxy file {1} cannot be opened.") % proxy);
        return false;
    }
    std::string line;
    std::getline(stream, line);
    // The stream is binary, so a line ending in CR LF keeps its CR after getline, and site.img
    // followed by CR would name a different file.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    String demPath = UTILITIES::narrowToWide(line);
    // A byte order mark at the start of the file would otherwise become part of the path.
    UTILITIES::removeByteOrderMark(demPath);
    if (!UTILITIES::fileExists(demPath))
    {
        writeProtocol(translateFormat("Error, DEM file {1} provided in proxy file {2} does not "
                                      "exist.") %
                      demPath % proxy);
        return false;
    }
    // A DEM named without extension is a file all the same.
    demFile = UTILITIES::fileNameOnDisk(demPath);
    writeProtocol(UTXT("DEM file of site: ") + demFile.getFullPath());
    return true;
}

bool ExporterDALV::createSubDirectory(const FileName& base, const String& name, FileName& out)
{
    // With a trailing separator the name stays a folder even when it holds a ".".
    out.setDirectory(base.getDirectory() + name + SEPARATOR);
    const String directory = out.getDirectory();
    if (!UTILITIES::directoryExists(directory) && UTILITIES::createDirectory(directory, false))
        writeProtocol(UTXT("Directory ") + out.getFullPath() + UTXT(" created."),
                      UTILITIES::Protocol::DEBUG_OUTPUT);
    // The folder's existence decides, not the result of creating it, so a folder left by an
    // earlier run or made meanwhile by another process is accepted.
    if (UTILITIES::directoryExists(directory))
        return true;
    writeProtocol(translateFormat("Error, sub directory {1} cannot be created in folder {2}.") %
                  name % directory);
    return false;
}

bool ExporterDALV::panSharpen(DALVSensor& sensor, const FileName& folder)
{
    ProgramHandle program = createProgram("panSharpening");
    // Empty without a PAN image; the next check stops before the name is used.
    const String output = sensor.rawPansharpenedName(folder.getDirectory());
    if (!program || !sensor.hasPanImage() || !sensor.hasMulImage())
    {
        writeProtocol("Error, pan sharpening could not be initialized.");
        return false;
    }
    IMGJOBS::BatchProgram::ParameterMap parameters = {{"output", narrow(output)}};
    // The handler adds the image paths and its merge method to the output path set here.
    if (!sensor.pansharpenParameters(parameters))
    {
        writeProtocol(sensor.getErrorMessage());
        return false;
    }
    program->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    program->setProgressHandler(getProgressHandler());
    if (!program->runProgram(parameters))
        return false;
    // Clears older text so that whatever is there afterwards stems from addPansharpenedImage,
    // which returns true with a text when the RPC file is missing.
    sensor.clearErrorMessage();
    const bool added = sensor.addPansharpenedImage(FileName(output));
    // A missing RPC file leaves the image out of the rectification; say why.
    if (!sensor.getErrorMessage().empty())
        writeProtocol(sensor.getErrorMessage());
    writeProtocol(translateFormat("Image {1} pan-sharpened.") % output);
    return added;
}

bool ExporterDALV::orthoRectify(DALVSensor& sensor, const FileName& folder, int epsgCode,
                                const String& mapUnits, const FileName& demFile)
{
    ProgramHandle program = createProgram("resampleProgram");
    if (!program)
    {
        writeProtocol("Error, ortho generation could not be initialized.");
        return false;
    }
    bool result = true;
    // A copy, so the loop does not depend on the handler's list while its methods are called.
    const DALVSensor::ImageList images = sensor.getImagesToOrthoRectify();
    const double count = static_cast<double>(images.size());
    // A failed image does not stop the others. Cancelling ends the loop with the result unchanged,
    // which is why processProduct asks isCanceled once more at the end.
    for (std::size_t i = 0; i < images.size() && !isCanceled(); ++i)
    {
        const FileName& image = images[i];
        if (getProgressHandler() != nullptr)
            getProgressHandler()->setStatus(std::string("Ortho-recifying image ..."));
        // With two images the first covers 0 to 50 and the second 50 to 100 of this step.
        UTILITIES::ProgressInterval interval(static_cast<double>(i) * 100.0 / count,
                                             static_cast<double>(i + 1) * 100.0 / count,
                                             getProgressHandler());
        writeProtocol(UTXT("Ortho-recifying image: ") + image.getFullPath());
        const String output = sensor.orthoOutputName(folder.getDirectory(), image);
        IMGJOBS::BatchProgram::ParameterMap parameters = {
            {"inputImage", narrow(image.getFullPath())},
            {"outputImage", narrow(output)},
            {"mapUnits", narrow(mapUnits)},
            {"epsgCode", std::to_string(epsgCode)},
            {"interpolationMethod", narrow(m_settings.getValue(INTERPOLATION_METHOD))},
            {"skipPyramidCreation", "true"}};
        // Must come before orthoParameters, which copies the path into the parameters.
        sensor.setElevationFile(demFile.getFullPath());
        bool imageResult = false;
        if (!sensor.orthoParameters(parameters))
            writeProtocol(sensor.getErrorMessage());
        else
        {
            // Set anew for each image, as the same program object runs repeatedly.
            program->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
            program->setProgressHandler(getProgressHandler());
            imageResult = program->runProgram(parameters);
            if (imageResult)
            {
                // Successful outputs alone are collected, since autoSync takes its input images
                // from this list.
                m_orthoImages.emplace_back(output);
                writeProtocol(translateFormat("Ortho-rectified image {1} created.") % output);
            }
        }
        // One failure makes the whole step fail, even if later images succeed.
        result = result && imageResult;
    }
    return result;
}

bool ExporterDALV::autoSync(const FileName& folder, const FileName& masterImage, int epsgCode,
                            const String& mapUnits)
{
    ProgramHandle program = createProgram("autosyncImage");
    if (!program)
    {
        writeProtocol("Error, autosync process could not be initialized.");
        return false;
    }
    bool result = true;
    const double count = static_cast<double>(m_orthoImages.size());
    for (std::size_t i = 0; i < m_orthoImages.size() && !isCanceled(); ++i)
    {
        const FileName& image = m_orthoImages[i];
        if (getProgressHandler() != nullptr)
            getProgressHandler()->setStatus(std::string("Autosyncing image ..."));
        UTILITIES::ProgressInterval interval(static_cast<double>(i) * 100.0 / count,
                                             static_cast<double>(i + 1) * 100.0 / count,
                                             getProgressHandler());
        writeProtocol(UTXT("Auto-syncing image: ") + image.getFullPath());
        FileName output(image);
        // The file name stays and the folder changes: D_QBI_orpan_7.tif keeps its name inside the
        // auto-sync folder, which separates input and output as long as the two folder names
        // differ.
        output.setDirectory(folder.getDirectory());
        // Unlike in the rectification, a failure stops further runs: the remaining images are
        // still listed in the protocol but not processed.
        if (!result)
            continue;
        program->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
        program->setProgressHandler(getProgressHandler());
        // The master is the reference image, and its EPSG code and map unit are handed over as a
        // custom projection. Point count and error limit come from the settings, whose validators
        // are given 3 to 10000 and 0.5 to 100.
        result = program->runProgram({{"inputImage", narrow(image.getFullPath())},
                                      {"outputImage", narrow(output.getFullPath())},
                                      {"referenceImage", narrow(masterImage.getFullPath())},
                                      {"projectionSource", "Custom"},
                                      {"mapUnits", narrow(mapUnits)},
                                      {"epsgCode", std::to_string(epsgCode)},
                                      {"interpolationMethod",
                                       narrow(m_settings.getValue(INTERPOLATION_METHOD))},
                                      {"nAPMPoints", narrow(m_settings.getValue(AUTO_SYNC_GCPS))},
                                      {"maxPointError", narrow(m_settings.getValue(AUTO_SYNC_RMS))}});
        if (result)
            writeProtocol(translateFormat("Auto-synced image {1} created.") %
                          output.getFullPath());
    }
    return result;
}
} // namespace ORVANE
