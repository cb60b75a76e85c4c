/*
 * Turns the image named by a record into a compressed file in a result folder. The constructor
 * builds the user's settings from the formats that the compressor and the pixel modifier registry
 * offer. initExport reads those settings back once per run, stops a run that can't work and keeps
 * the outcome in members. exportDataSet uses these members for its record, so it needs an
 * initExport that returned true; it passes the image and an ImageExportParameters object to the
 * compressor, which does the writing. finishExport detaches the run's progress handler and
 * protocol from the compressor.
 */
#include "ExporterPyknor.h"

#include "core/OrvaneProject.h"
#include "imaging/AlphaChannelCreator.h"
#include "imaging/ECWImage.h"
#include "imaging/ImageCreator.h"
#include "imaging/PixelModifierRegistry.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <iterator>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterPyknor::TYPE_KEY = UTXT("Zentrio");
const String ExporterPyknor::INPUT_SOURCE = UTXT("INPUT_SOURCE");
const String ExporterPyknor::SOURCE_FILE = UTXT("sourceFile");

namespace
{
// Names shared by the constructor, which declares the settings, and initExport, which reads them
// back. The dependencies between settings are tied to the same names.
const String TARGET_PROJECTION_TYPE = UTXT("TargetProjectionType");
const String EPSG_CODE = UTXT("EPSGCode");
const String TARGET_RESOLUTION_TYPE = UTXT("TargetResolutionType");
const String TARGET_RESOLUTION = UTXT("TargetResolution");
const String COMPRESSION_FORMAT = UTXT("CompressionFormat");
const String SCALE_DATA = UTXT("ScaleData");
const String DATA_SCALE_FORMAT = UTXT("DataScaleFormat");
const String INDEXED_IMAGE_HANDLING = UTXT("IndexedImageHandling");
const String ALPHA_CHANNEL_HANDLING = UTXT("AlphaChannelHandling");

// Values of list entries, the part in front of the '#'. initExport compares only with
// PROJECTION_RAW and KEEP_DATA_TYPE and takes anything else as the opposite choice.
const String PROJECTION_EPSG = UTXT("TargetProjectionType_EPSG");
const String PROJECTION_RAW = UTXT("TargetProjectionType_RAW");
const String KEEP_DATA_TYPE = UTXT("Keep original data type");
const String CHANGE_DATA_TYPE = UTXT("Change data type");

// Highest number findFreeName appends, so that a crowded folder can't keep it searching without
// end.
constexpr int MAXIMUM_NAME_TRIES = 10000;

// Adds a setting whose value comes from a fixed list. An entry has the form value#label:
// "Custom#Custom" stores Custom, "1#Convert to RGB" stores 1. Items passed as dependent must also
// be named in a setDependencies call.
void addChoice(UTILITIES::Settings& settings, const String& name, int order, const String& label,
               const String& value, const String& description, bool dependent,
               const StringList& entries)
{
    settings.addItem(name, order, label, value, description, false, dependent, false,
                     UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, entries));
}

// The items of a settings object without the four general items it may carry.
std::size_t ownItemCount(const UTILITIES::Settings& settings)
{
    // The result is the step by which the constructor moves the order numbers on, so the general
    // items must not be counted.
    std::size_t count = 0;
    for (const auto& item : settings)
        if (item.first != UTILITIES::Settings::FILE_FILTER_SETTINGS &&
            item.first != UTILITIES::Settings::FILE_FILTER_LOAD_DATA &&
            item.first != UTILITIES::Settings::FILE_DIRECTORY_SETTINGS &&
            item.first != UTILITIES::Settings::FILE_DIRECTORY_LOAD_DATA)
            ++count;
    return count;
}

// Both kinds of slash count, as a folder typed in either style may arrive here.
bool endsWithSeparator(const String& text)
{
    return !text.empty() && (text.back() == UTXT('/') || text.back() == UTXT('\\'));
}
} // namespace

ExporterPyknor::ExporterPyknor() : Exporter(TYPE_KEY, TYPE_KEY, &ExporterPyknor::createInstance)
{
    // A modifier missing from the registry is no error here: the member then keeps its
    // default-constructed format.
    const auto& modifiers = IMAGING::getPixelModifierFormats();
    if (auto lut = modifiers.find(UTXT("LINEAR_LUT")); lut != modifiers.end())
        m_paletteScalingFormat = lut->second;
    if (auto alpha = modifiers.find(UTXT("ALPHA_CHANNEL_CREATOR")); alpha != modifiers.end())
        m_alphaFormat = alpha->second;

    declareExportElement(INPUT_SOURCE,
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}),
                         false);
    m_dynamicData.declare(SOURCE_FILE, 100, UTXT("Directory for compressed imagery"),
                          UTXT("Select directory to store compressed imagery in."), false, String(),
                          nullptr);

    UTILITIES::Settings& s = m_settings;
    addChoice(s, TARGET_PROJECTION_TYPE, 40, UTXT("Target projection"), PROJECTION_EPSG,
              UTXT("Select target projection for compressed imagery."), false,
              {PROJECTION_EPSG + UTXT("#Enter EPSG code"),
               PROJECTION_RAW + UTXT("#No Projection (RAW)")});
    s.addItem(EPSG_CODE, 45, UTXT("EPSG code"), UTXT("25832"),
              UTXT("The epsg code used for the compression."), false, true, false,
              UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, false,
                                         {UTXT("0"), UTXT("100000")}));
    addChoice(s, TARGET_RESOLUTION_TYPE, 55, UTXT("Target resolution method"), UTXT("AsInput"),
              UTXT("Select method to determine target resolution."), false,
              {UTXT("AsInput#Same as Input"), UTXT("Custom#Custom")});
    s.addItem(TARGET_RESOLUTION, 56, UTXT("Target resolution"), UTXT("1.0"),
              UTXT("Enter the custom target resolution."), false, true, false,
              UTILITIES::createValidator(UTILITIES::Validator::DOUBLE_TYPE, false,
                                         {UTXT("0.01"), UTXT("10000.0")}));
    // The list may be empty; the setting is then not declared at all, since a choice without
    // entries would have no default value. Otherwise the first entry is the default.
    auto& compressionFormats = m_compressor.getCompressionFormats();
    if (!compressionFormats.empty())
    {
        StringList entries;
        for (const auto& [key, format] : compressionFormats)
            entries.push_back(key + UTXT("#") + format->getDescription());
        addChoice(s, COMPRESSION_FORMAT, 100, UTXT("Compression format"),
                  compressionFormats.begin()->first,
                  UTXT("Format to be used when compressing imagery."), false, entries);
    }
    addChoice(s, SCALE_DATA, 400, UTXT("Output data type"), KEEP_DATA_TYPE,
              UTXT("Select data type of compressed imagery."), false,
              {KEEP_DATA_TYPE + UTXT("#") + KEEP_DATA_TYPE,
               CHANGE_DATA_TYPE + UTXT("#") + CHANGE_DATA_TYPE});
    auto& scalingFormats = m_compressor.getScalingFormats();
    if (!scalingFormats.empty())
    {
        StringList entries;
        for (const auto& [name, format] : scalingFormats)
            entries.push_back(name + UTXT("#") + format.getDisplayName());
        addChoice(s, DATA_SCALE_FORMAT, 500, UTXT("Data scaling format"),
                  scalingFormats.begin()->first,
                  UTXT("Format to be used when up/down scaling data."), true, entries);
    }
    // The values are numbers written as text. initExport turns them into integers, and
    // exportDataSet tests for 1 here and for 0 and 2 in the alpha setting below, so the digits
    // must stay in step with that code.
    addChoice(s, INDEXED_IMAGE_HANDLING, 600, UTXT("Indexed image handling"), UTXT("1"),
              UTXT("Select how to handle indexed imagery."), false,
              {UTXT("1#Convert to RGB"), UTXT("2#Write as panchromatic")});
    addChoice(s, ALPHA_CHANNEL_HANDLING, 610, UTXT("Alpha channel handling"), UTXT("0"),
              UTXT("Select how to handle imagery with alpha channel."), false,
              {UTXT("0#Keep alpha channel"), UTXT("1#Ignore alpha channel"),
               UTXT("2#Create custom alpha channel")});

    // Ties a dependent item to the value of the choice it belongs to: the EPSG code to the EPSG
    // projection, the resolution to Custom, the scaling format to a changed data type.
    s.setDependencies(TARGET_PROJECTION_TYPE, {{PROJECTION_EPSG, {EPSG_CODE}}});
    s.setDependencies(TARGET_RESOLUTION_TYPE, {{UTXT("Custom"), {TARGET_RESOLUTION}}});
    s.setDependencies(SCALE_DATA, {{CHANGE_DATA_TYPE, {DATA_SCALE_FORMAT}}});

    // The offset keeps the settings of different formats in separate order ranges. If the first
    // format has 3 items of its own, its settings start at 100 and those of the second at 103.
    int offset = 100;
    for (const auto& [key, format] : compressionFormats)
    {
        s.addDependentSettings(format->getSettings(), COMPRESSION_FORMAT, key, offset);
        offset += static_cast<int>(ownItemCount(format->getSettings()));
    }
    // Same scheme for the scaling formats, but their parameters are counted in full, without
    // leaving out general items.
    offset = 500;
    for (const auto& [name, format] : scalingFormats)
    {
        s.addDependentSettings(format.getParameters(), DATA_SCALE_FORMAT, name, offset);
        offset += static_cast<int>(
            std::distance(format.getParameters().begin(), format.getParameters().end()));
    }
    s.addDependentSettings(m_alphaFormat.getParameters(), ALPHA_CHANNEL_HANDLING, UTXT("2"), 650);

    m_settings.setValue(MAPPING_FILE,
                        OrvaneProject::getProgramDirectory() + UTXT("MappingFileDir.xml"), true);
}

ExporterPyknor::~ExporterPyknor() = default;

Exporter* ExporterPyknor::createInstance() { return new ExporterPyknor(); }

String ExporterPyknor::getActionCaption() { return UTILITIES::translate("Compress data"); }

String ExporterPyknor::getActionToolTip()
{
    return UTILITIES::translate("Start compression of all selected data.");
}

int ExporterPyknor::getSourceSelectionMode() { return 2; }

// The result is put directly in front of a file name, so an existing folder gets the separator it
// lacks: "/data/out" becomes "/data/out/". Anything else is split as a file name and its folder
// part may be empty or not exist; initExport checks for both.
String ExporterPyknor::resolveResultFolder(const String& value)
{
    if (!value.empty() && UTILITIES::directoryExists(value))
        return endsWithSeparator(value) ? value : value + UTXT("/");
    const UTILITIES::FileName name(value);
    return name.getDrive() + name.getDirectory();
}

// Tries scene.jp2, then scene_1.jp2 and so on up to scene_10000.jp2. It only looks and creates
// nothing, so the name isn't reserved for the caller.
String ExporterPyknor::findFreeName(const String& folder, const String& name,
                                    const String& extension)
{
    // Composed as text: a name holding dots (scene.v2) keeps them.
    const String suffix = UTXT(".") + extension;
    String candidate = folder + name + suffix;
    for (int n = 1; UTILITIES::fileExists(candidate); ++n)
    {
        if (n > MAXIMUM_NAME_TRIES)
            return {};
        candidate = folder + name + UTXT("_") + UTILITIES::toString(n) + suffix;
    }
    return candidate;
}

// Resolves the settings into members for exportDataSet. The steps build on each other: the scaling
// format is looked up only once a compression format was found, and the folder is checked only
// after both are known.
bool ExporterPyknor::initExport(const StringList&)
{
    bool ok = true;
    auto& formats = m_compressor.getCompressionFormats();
    const String formatName = m_settings.getValue(COMPRESSION_FORMAT);
    auto format = formats.find(formatName);
    if (format == formats.end())
    {
        writeProtocol(translateFormat("Selected compression format '{1}' not found") % formatName);
        ok = false;
    }
    else
    {
        // The format object is shared with the compressor's list, so the copied values are visible
        // there too.
        m_compressionFormat = format->second;
        m_settings.copyValuesTo(m_compressionFormat->getSettings());
    }
    if (ok)
    {
        // Keeping the data type still needs a pixel modifier, since the export always runs through
        // one; NO_MODIFIER takes that place.
        if (m_settings.getValue(SCALE_DATA) == KEEP_DATA_TYPE)
        {
            m_keepDataType = true;
            const auto& modifiers = IMAGING::getPixelModifierFormats();
            auto copy = modifiers.find(UTXT("NO_MODIFIER"));
            if (copy == modifiers.end())
            {
                writeProtocol(translateFormat("Default data scaling format '{1}' not found") %
                              String(UTXT("NO_MODIFIER")));
                ok = false;
            }
            else
                m_scalingFormat = copy->second;
        }
        else
        {
            m_keepDataType = false;
            auto& scaling = m_compressor.getScalingFormats();
            const String scaleName = m_settings.getValue(DATA_SCALE_FORMAT);
            auto found = scaling.find(scaleName);
            if (found == scaling.end())
            {
                writeProtocol(translateFormat("Selected data scaling format '{1}' not found") %
                              scaleName);
                ok = false;
            }
            else
            {
                m_scalingFormat = found->second;
                m_settings.copyValuesTo(m_scalingFormat.getParameters());
            }
        }
    }
    // The raw projection is expressed as NO_EPSG_CODE, which exportDataSet compares against when
    // it chooses its warnings.
    m_epsgCode = m_settings.getValue(TARGET_PROJECTION_TYPE) == PROJECTION_RAW
                     ? IMAGING::NO_EPSG_CODE
                     : UTILITIES::toInt(m_settings.getValue(EPSG_CODE));
    m_compressor.setProgressHandler(getProgressHandler());
    m_compressor.setProtocol(m_protocol);
    // Must come before the next test: without a format found, m_compressionFormat may still be
    // null.
    if (!ok)
        return false;

    // No ECW encoder exists on this system: the run stops here instead of failing every record.
    if (m_compressionFormat->getKey() == UTXT("ecw"))
    {
        writeProtocol("ECW images can't be created on this system. Select the compression "
                      "format jp2.");
        return false;
    }

    const String folderValue = m_dynamicData.getFirstValue(SOURCE_FILE);
    m_resultFolder = resolveResultFolder(folderValue);
    if (m_resultFolder.empty() || !UTILITIES::directoryExists(m_resultFolder))
    {
        // When no folder could be derived, the message shows the value as entered, as an empty
        // path would tell the user nothing.
        writeProtocol(translateFormat("Result direcory doesn't exist (path: {1}).") %
                      (m_resultFolder.empty() ? folderValue : m_resultFolder));
        return false;
    }
    // The number is read only for a custom resolution. Otherwise m_targetResolution keeps its old
    // value, and exportDataSet doesn't use it.
    m_customResolution = m_settings.getValue(TARGET_RESOLUTION_TYPE) == UTXT("Custom");
    if (m_customResolution)
        m_targetResolution =
            static_cast<float>(UTILITIES::toDouble(m_settings.getValue(TARGET_RESOLUTION)));
    m_indexedImageHandling = UTILITIES::toInt(m_settings.getValue(INDEXED_IMAGE_HANDLING));
    m_alphaChannelHandling = UTILITIES::toInt(m_settings.getValue(ALPHA_CHANNEL_HANDLING));
    if (m_alphaChannelHandling == 2)
        m_settings.copyValuesTo(m_alphaFormat.getParameters());
    return true;
}

// False means that this record failed; apart from a missing INPUT_SOURCE value, the failures found
// here before compression are written to the protocol first.
bool ExporterPyknor::exportDataSet(const StringList&, const Record& record)
{
    String source;
    if (!getValue(source, INPUT_SOURCE, record))
        return false;
    // Messages use this form, because a stream address can carry a user name and password. The
    // image itself is opened with the full source.
    const String shownSource = IMAGING::withoutCredentials(source);
    std::shared_ptr<IMAGING::Image> image = IMAGING::ImageCreator::getInstance().createImportImage(
        source, m_protocol, getProgressHandler());
    if (!image)
    {
        writeProtocol(translateFormat("The image {1} couldn't be opened by the program.") %
                      shownSource);
        return false;
    }
    getProgressHandler()->setStatus(UTILITIES::translate("Compressing image ..."));

    const String name = image->getImageName(source);
    if (name.empty())
    {
        writeProtocol(translateFormat("The program couldn't extract the file base name from the "
                                      "input file name {1}.") %
                      shownSource);
        return false;
    }
    // Finds out early whether a name is left at all. The path itself goes no further: compress
    // gets the unnumbered name below and reports the one it used.
    const String target =
        findFreeName(m_resultFolder, name, m_compressionFormat->getExtensions().front());
    if (target.empty())
    {
        writeProtocol(translateFormat("No free file name for {1} in {2}.") % name % m_resultFolder);
        return false;
    }

    const IMAGING::ImageInfo& info = image->getImageInfo();
    // To keep the alpha channel it must be read like any other band: with bands 0, 1, 2 selected
    // and alpha in band 3, the selection becomes 0, 1, 2, 3. This is done before the parameters
    // are made from the image.
    if (info.hasAlphaChannel() && m_alphaChannelHandling == 0)
    {
        IMAGING::ImageInfo::BandSelection selection = info.getBandSelection();
        selection.push_back(static_cast<std::uint16_t>(info.getAlphaBand()));
        image->setBandSelection(selection);
    }

    auto parameters = std::make_shared<IMAGING::ImageExportParameters>(image);
    parameters->setAlphaChannelHandling(m_alphaChannelHandling);
    parameters->setImageFormat(m_compressionFormat);
    parameters->setEPSGCode(m_epsgCode);
    if (m_customResolution)
        parameters->setResolution(m_targetResolution);
    parameters->setIndexedImageHandling(m_indexedImageHandling);
    // The palette format applies only if three things hold: a palette image, conversion to RGB (1)
    // and an unchanged data type. In the other cases the scaling format from initExport is used.
    parameters->setPixelModifierFormat(info.isPaletteImage() && m_indexedImageHandling == 1 &&
                                               m_keepDataType
                                           ? m_paletteScalingFormat
                                           : m_scalingFormat);
    // The alpha creator wraps the modifier chosen above, so it must come after it. That modifier
    // can differ from record to record, hence the local variable instead of adding it to
    // m_alphaFormat.
    if (m_alphaChannelHandling == 2)
    {
        IMAGING::PixelModifierFormat alpha = m_alphaFormat;
        IMAGING::AlphaChannelCreator::addWrappedFormat(alpha, parameters->getPixelModifierFormat());
        parameters->setPixelModifierFormat(alpha);
    }

    // Three cases give a warning: a code is added, replaced or removed. An image in 4326 with
    // target 25832 gets the second; equal codes, or none on both sides, give no message. The
    // export goes on in every case.
    const std::int32_t imageCode =
        info.getEpsgCode().m_isSet ? info.getEpsgCode().m_value : IMAGING::NO_EPSG_CODE;
    if (imageCode == IMAGING::NO_EPSG_CODE && m_epsgCode != IMAGING::NO_EPSG_CODE)
        writeProtocol(translateFormat("Warning: The image to be compressed ({1}) doesn't have "
                                      "projection information. The selected EPSG code ({2}) for "
                                      "the compression will add projection information.") %
                      shownSource % m_epsgCode);
    else if (imageCode != IMAGING::NO_EPSG_CODE && m_epsgCode != IMAGING::NO_EPSG_CODE &&
             imageCode != m_epsgCode)
        writeProtocol(translateFormat("Warning: The EPSG code of the image to be compressed ({1}, "
                                      "EPSG code: {2}) and the selected EPSG code ({3}) for the "
                                      "compression are different.") %
                      shownSource % imageCode % m_epsgCode);
    else if (imageCode != IMAGING::NO_EPSG_CODE && m_epsgCode == IMAGING::NO_EPSG_CODE)
        writeProtocol(translateFormat("Warning: The projection information will be removed from "
                                      "image ({1}, EPSG code: {2}).") %
                      shownSource % imageCode);

    // The free name found above may be taken by another run before the file is complete: the
    // file is published under the next free number then, never over another file.
    String written;
    const String unnumbered =
        m_resultFolder + name + UTXT(".") + m_compressionFormat->getExtensions().front();
    // The name actually used comes back in written, for example with a number, so the message must
    // show that and not the unnumbered path.
    const bool result = m_compressor.compress(image, unnumbered, parameters, &written);
    if (result)
        writeProtocol(translateFormat("Image {1} created.") % written);
    return result;
}

// Counterpart of the two set calls in initExport: the compressor is a member and outlives the run,
// so it must not go on using the run's handler and protocol.
bool ExporterPyknor::finishExport()
{
    m_compressor.resetProgressHandler();
    m_compressor.useOwnProtocol();
    return true;
}
} // namespace ORVANE
