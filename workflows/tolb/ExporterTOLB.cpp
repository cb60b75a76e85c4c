/*
 * Turns one image per record into a resampled TIFF by driving two external programs. The first
 * reports the layer count, layer names and data type of the image; from these and the settings the
 * record's method picks a modeler model and a layer list, builds the output path and starts the
 * second program. Both programs are created when the export starts and released when it finishes,
 * so records can be processed only in between. A record that fails is reported in the protocol and
 * returns false, without touching the state that the next record uses.
 */
#include "ExporterTOLB.h"

#include "imgjobs/BatchProgram.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <iterator>
#include <string>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;
using UTILITIES::Validator;

const String ExporterTOLB::TYPE_KEY = UTXT("TOLB");
const String ExporterTOLB::IMAGE_NAME = UTXT("IMAGE_NAME");

namespace
{
const String CHANNEL_COMBINATION = UTXT("channelCombination");
const String IMAGE_RESOLUTION = UTXT("imageResolution");
const String OUTPUT_FOLDER = UTXT("outputFolder");
const String IMAGE_SUFFIX = UTXT("imageSuffix");
const String RED = UTXT("redChannel");
const String GREEN = UTXT("greeChannel");
const String BLUE = UTXT("blueChannel");
const String INFRARED = UTXT("infraredChannel");

// Paths get forward slashes in one place, so that the comparison of input and output and the
// modeler's arguments use the same spelling.
String slashed(String path)
{
    UTILITIES::replaceAll(path, UTXT("\\"), UTXT("/"));
    return path;
}
} // namespace

ExporterTOLB::ExporterTOLB() : Exporter(TYPE_KEY, TYPE_KEY, &ExporterTOLB::createInstance)
{
    declareExportElement(IMAGE_NAME,
                         UTILITIES::createValidator(Validator::PATH_TYPE, false,
                                                    {UTXT("false"), UTXT("true"), UTXT("false")}),
                         false);
    m_settings.addItem(CHANNEL_COMBINATION, 100, UTXT("Band Combination"), UTXT("RGB"),
                       UTXT("Provide band combination for four band images"), false, false, false,
                       UTILITIES::createValidator(Validator::STRING_TYPE, false,
                                                  {UTXT("RGB"), UTXT("CIR"), UTXT("PAN")}));
    m_settings.addItem(
        IMAGE_RESOLUTION, 105, UTXT("Pixel Size [m]"), UTXT("2.5"),
        UTXT("Provide pixel size for resampled images."), false, false, false,
        UTILITIES::createValidator(Validator::DOUBLE_TYPE, false, {UTXT("0.0"), UTXT("500.0")}));
    m_settings.addItem(OUTPUT_FOLDER, 106, UTXT("Directory for result"), String(),
                       UTXT("Select directory for resulting images."), false, false, false,
                       UTILITIES::createValidator(Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("true")}));
    m_settings.addItem(IMAGE_SUFFIX, 107, UTXT("Suffix"), String(),
                       UTXT("Provide suffix for resulting images."), false, false, false,
                       UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    // A function rather than one shared object: each of the four band items gets a validator of
    // its own, with the same limits 1 and 4.
    const auto band = [] {
        return UTILITIES::createValidator(Validator::INTEGER_TYPE, false, {UTXT("1"), UTXT("4")});
    };
    m_settings.addItem(RED, 101, UTXT("Red-Band"), UTXT("1"),
                       UTXT("Red-band in images with four bands."), false, true, false, band());
    m_settings.addItem(GREEN, 102, UTXT("Green-Band"), UTXT("2"),
                       UTXT("Green-band in images with four bands."), false, true, false, band());
    m_settings.addItem(BLUE, 103, UTXT("Blue-Band"), UTXT("3"),
                       UTXT("Blue-band in images with four bands."), false, true, false, band());
    m_settings.addItem(INFRARED, 104, UTXT("Infrared-Band"), UTXT("4"),
                       UTXT("Infrared-band in images with four bands."), false, true, false,
                       band());
    // RGB and CIR depend on the same four band items. PAN has an empty list because exportDataSet
    // then takes layers 1 to 3 directly and ignores the band settings.
    const StringList bands = {RED, GREEN, BLUE, INFRARED};
    m_settings.setDependencies(CHANNEL_COMBINATION,
                               {{UTXT("RGB"), bands}, {UTXT("CIR"), bands}, {UTXT("PAN"), {}}});
}

ExporterTOLB::~ExporterTOLB() = default;

Exporter* ExporterTOLB::createInstance() { return new ExporterTOLB(); }

bool ExporterTOLB::initExport(const StringList&)
{
    m_analysis = TOLB::createProgram("getImageProperties");
    m_modeler = TOLB::createProgram("runImagineBatch");
    // Both programs are needed for every record, so one missing program already stops the export
    // here, before the protocol is attached to either.
    if (!m_analysis || !m_modeler)
    {
        writeProtocol("Die Bildverarbeitungsprogramme 'getImageProperties' und 'runImagineBatch' "
                      "sind nicht verfügbar.");
        return false;
    }
    m_analysis->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    m_modeler->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    return true;
}

bool ExporterTOLB::finishExport()
{
    m_analysis.reset();
    m_modeler.reset();
    return true;
}

bool ExporterTOLB::exportDataSet(const StringList&, const Record& record)
{
    const String resolution = m_settings.getValue(IMAGE_RESOLUTION);
    const UTILITIES::FileName outputFolder(m_settings.getValue(OUTPUT_FOLDER));
    const String suffix = m_settings.getValue(IMAGE_SUFFIX);
    const String combination = m_settings.getValue(CHANNEL_COMBINATION);

    String imageName;
    if (!getValue(imageName, IMAGE_NAME, record))
    {
        writeProtocol(UTXT("Exportelement '") + IMAGE_NAME + UTXT("' kann nicht gefunden werden"));
        return false;
    }
    const UTILITIES::FileName input(imageName);
    UTILITIES::FileName output(input);
    const String inputPath = slashed(input.getFullPath());

    // The analysis must run first: its result decides the model and the layers. A null m_analysis,
    // as after finishExport, takes the same error path as a failed run.
    if (!m_analysis ||
        !m_analysis->runProgram({{"image", UTILITIES::wideToNarrow(input.getFullPath())}}))
    {
        writeProtocol(UTXT("Fehler beim analysieren der Datei '") + inputPath);
        return false;
    }
    const auto result = m_analysis->getResult();
    // A key that the analysis did not deliver reads as an empty string instead of failing. A
    // missing imageDataType therefore ends in the message about the unsupported format below.
    const auto value = [&result](const std::string& key)
    {
        const auto found = result.find(key);
        return found == result.end() ? String() : UTILITIES::narrowToWide(found->second);
    };
    // Goes from a band setting to the name of that layer in the image: the setting holds a number,
    // so the default "3" of the blue band looks up "layerName_3".
    const auto layer = [&](const String& setting)
    { return value("layerName_" + UTILITIES::wideToNarrow(m_settings.getValue(setting))); };

    bool ok = true;
    String model;
    String layers;
    const String layerCount = value("nLayers");
    if (combination == UTXT("PAN"))
    {
        // PAN needs three layers and uses the first three, in file order. An image with one or two
        // layers is refused; one with four loses its fourth. The data type is not consulted here,
        // as a single model serves this case.
        if (UTILITIES::toInt(layerCount) >= 3)
        {
            model = UTXT("tolb_rgb_2_pan.pmdl");
            layers = UTXT("(") + value("layerName_1") + UTXT(",") + value("layerName_2") +
                     UTXT(",") + value("layerName_3") + UTXT(")");
        }
        else
        {
            writeProtocol(UTXT("Kann Bild '") + inputPath + UTXT("' mit ") + layerCount +
                          UTXT(" nicht zur Kanalkombination 'PAN' konvertieren."));
            ok = false;
        }
    }
    else
    {
        // The data type picks the model: 16-bit images go to the one that also rescales, 8-bit
        // images to the plain resampling. Any other type fails the record.
        const String type = value("imageDataType");
        if (type == UTXT("Unsigned_16_bit") || type == UTXT("Signed_16_bit"))
            model = UTXT("tolb_resample_rescale.pmdl");
        else if (type == UTXT("Unsigned_8_bit") || type == UTXT("Signed_8_bit"))
            model = UTXT("tolb_resample.pmdl");
        else
        {
            writeProtocol(UTXT("Nicht unterstütztes Format in: ") + inputPath);
            ok = false;
        }
        // Only four-band images get a layer list. With any other count layers stays empty, the
        // modeler receives the bare path, and the choice between RGB and CIR has no effect.
        if (layerCount == UTXT("4"))
        {
            // With the default bands 1, 2, 3 and 4 for red, green, blue and infrared, RGB lists
            // the names of layers 1, 2, 3 and CIR those of layers 4, 3, 2.
            if (combination == UTXT("RGB"))
                layers = UTXT("(") + layer(RED) + UTXT(",") + layer(GREEN) + UTXT(",") +
                         layer(BLUE) + UTXT(")");
            else if (combination == UTXT("CIR"))
                // The blue setting, not the red one, gives the second layer.
                layers = UTXT("(") + layer(INFRARED) + UTXT(",") + layer(BLUE) + UTXT(",") +
                         layer(GREEN) + UTXT(")");
            else
            {
                writeProtocol(UTXT("Nicht unterstützte Kanalkombination : ") + combination);
                ok = false;
            }
        }
    }

    // Suffix and folder together decide the name. For "a/x.img", suffix "_n" without a folder
    // gives "a/x_n.tif", neither of them gives "a/x_resampled.tif", and folder "b" without a
    // suffix gives "b/x.tif". The added "_resampled" keeps a TIFF input from becoming its own
    // output when nothing is configured.
    const bool noFolder = outputFolder.getDirectory().empty();
    if (!suffix.empty())
        output.setBaseName(input.getBaseName() + suffix);
    else if (noFolder)
        output.setBaseName(input.getBaseName() + UTXT("_resampled"));
    output.setDirectory(noFolder ? input.getDirectory() : outputFolder.getDirectory());
    // The result is tested only here, so an image with both an unsupported format and an
    // unsupported combination gets both messages in one run.
    if (!ok)
        return false;

    output.setExtension(UTXT("tif"));
    const String outputPath = slashed(output.getFullPath());
    // The modeler would read and write the same file at once. Another spelling of the folder
    // ("in/./", "in//", a link to it) names the same file: only its identity tells.
    if (outputPath == inputPath || UTILITIES::isSameFile(input.getFullPath(), output.getFullPath()))
    {
        writeProtocol((UTILITIES::Format(
                           UTILITIES::translate("Ausgabedatei ist gleich der Eingabedatei: {1}")) %
                       inputPath)
                          .str());
        return false;
    }
    // One item of the parameter file each, quoted as the modeler reads paths: a quote or a
    // blank in a folder name cannot split a path.
    const String arguments[] = {UTXT("-nq"),
                                model,
                                UTXT("-meter"),
                                UTXT("-state"),
                                UTXT("\"") + inputPath + layers + UTXT("\""),
                                UTXT("\"") + outputPath + UTXT("\""),
                                resolution};
    // The count comes from the array itself, so an argument added there is passed on without a
    // change here. The keys count from 1: the seven entries become argument_1 to argument_7, with
    // the model in argument_2 and the image in argument_5. The layer list stands inside the quotes
    // of the image path, directly after the file name.
    IMGJOBS::BatchProgram::ParameterMap parameters = {
        {"program", "modeler"}, {"nArguments", std::to_string(std::size(arguments))}};
    for (std::size_t i = 0; i < std::size(arguments); ++i)
        parameters["argument_" + std::to_string(i + 1)] = UTILITIES::wideToNarrow(arguments[i]);
    writeProtocol(UTXT("Verarbeite: ") + inputPath);
    if (m_modeler && m_modeler->runProgram(parameters))
    {
        writeProtocol(UTXT("Datei '") + inputPath + UTXT("' nach '") + outputPath +
                      UTXT("' resampled."));
        return true;
    }
    writeProtocol(UTXT("Fehler beim Resampling der Datei '") + inputPath + UTXT("' nach '") +
                  outputPath + UTXT("'"));
    return false;
}
} // namespace ORVANE
