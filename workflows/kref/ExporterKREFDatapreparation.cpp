/*
 * Prepares one TerraSAR-X scene per record for an image catalogue: it finds the radar image
 * belonging to an XML description, derives an 8-bit amplitude image from it, adds pyramids,
 * calibrates it to longitude and latitude and reports it to a web service. initExport creates the
 * three batch programs and checks the result directory, exportDataSet runs them for each record,
 * and finishExport releases them. readTSXXMLFile fills a Scene with the image, its master or slave
 * role and its corners, which the later steps read. The steps work on a temporary image, and
 * publish gives it its final name before announce sends that name out.
 */
#include "ExporterKREFDatapreparation.h"

#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/ImageFiles.h"
#include "utilities/FileSystem.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "workflows/WebApplicationRequest.h"

#include <json/value.h>
#include <pugixml.hpp>

#include <string>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterKREFDatapreparation::TYPE_KEY = UTXT("KREF Datenvorbereitung");

namespace
{
// The name of the record's element; the three constants after it are keys into the settings.
const String TSX_XML_FILE = UTXT("TSX_XML_FILE");
const String CATALOGUE_NAME_PREFIX = UTXT("CatalogueNamePrefix");
const String CATALOG_ROOT = UTXT("CatalogRoot");
const String RESULT_DIR = UTXT("ResultDir");
const String SLASH = UTXT("/");
// Without a leading slash, because modelFile appends it directly to a home folder that already
// ends in a separator.
const String MODEL_PATH = UTXT("etc/models/KREF_RE_IM_2_M.pmdl");

// Used both to declare the settings in the constructor and to send in announce, so the request
// reads the same settings the user was offered.
const WebApplicationRequest::Service KREF_SERVICE = {
    UTXT("WebURL"), UTXT("WEB URL"), UTXT("Provide URL of web application."),
    UTXT("/krefServices/addImage")};

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

} // namespace

// An image being made for a record; what is still at its path when the record is done (a step
// failed) goes.
struct ExporterKREFDatapreparation::UnfinishedImage
{
    // Clears whatever already lies at the temporary path, so the first step starts without a
    // leftover file there.
    explicit UnfinishedImage(std::string temporary) : path(std::move(temporary))
    {
        IMAGINE::removeUnfinishedImage(path);
    }
    // A copy would delete the same file when it is destroyed, while the steps may still be working
    // on it.
    UnfinishedImage(const UnfinishedImage&) = delete;
    UnfinishedImage& operator=(const UnfinishedImage&) = delete;
    // Runs on each return of exportDataSet that follows its construction, so the failing steps
    // need no clean-up of their own.
    ~UnfinishedImage() { IMAGINE::removeUnfinishedImage(path); }

    const std::string path;
};

namespace
{

// False for a path that has no narrow form, for a missing file and for malformed XML alike; the
// caller writes the message.
bool loadDescription(pugi::xml_document& document, const String& path)
{
    std::string native;
    return UTILITIES::tryWideToNarrow(path, native) && document.load_file(native.c_str());
}
} // namespace

ExporterKREFDatapreparation::ExporterKREFDatapreparation()
    : Exporter(TYPE_KEY, TYPE_KEY, &ExporterKREFDatapreparation::createInstance)
{
    using UTILITIES::Validator;
    m_settings.addItem(CATALOGUE_NAME_PREFIX, 160, UTXT("Catalogue name prefix"), String(),
                       UTXT("Prefix for catalogue name of element to be added."), false, false,
                       false, UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));
    m_settings.addItem(CATALOG_ROOT, 170, UTXT("Catalogue root"), UTXT("ROOT"),
                       UTXT("Catalogue element to add the imagery to."), false, false, false,
                       UTILITIES::createValidator(Validator::STRING_TYPE, false, {}));
    // Has no default, and initExport refuses an empty value, so the user must set it before a run
    // can start.
    m_settings.addItem(RESULT_DIR, 171, UTXT("Result directory"), String(),
                       UTXT("Directory for computed results."), false, false, false,
                       UTILITIES::createValidator(Validator::PATH_TYPE, false,
                                                  {UTXT("false"), UTXT("true"), UTXT("true")}));
    WebApplicationRequest::declareSettings(m_settings, KREF_SERVICE);
    // exportDataSet takes the first value of the record as this element and ignores the column
    // names, so the description has to stay in first place.
    declareExportElement(TSX_XML_FILE, UTILITIES::createValidator(Validator::STRING_TYPE, false, {}),
                         false);
}

ExporterKREFDatapreparation::~ExporterKREFDatapreparation() = default;

Exporter* ExporterKREFDatapreparation::createInstance()
{
    return new ExporterKREFDatapreparation();
}

// Each check runs only while the earlier ones have passed, and each failure is written to the
// protocol before false is returned.
bool ExporterKREFDatapreparation::initExport(const StringList&)
{
    using IMGJOBS::BatchProgramFactory;
    bool result = true;
    m_modeler.reset(BatchProgramFactory::createBatchProgram("runImagineBatch"));
    if (!m_modeler)
    {
        writeProtocol(UTXT("ERDAS Imagine Batch-Tool konnte nicht erstellt werden."));
        result = false;
    }
    else
        m_imageAnalysis.reset(BatchProgramFactory::createBatchProgram("getImageProperties"));
    if (!m_imageAnalysis)
    {
        writeProtocol(UTXT("ERDAS Imagine Batch-Tool konnte nicht erstellt werden."));
        result = false;
    }
    if (result)
    {
        m_polynomial.reset(BatchProgramFactory::createBatchProgram("executeGMPolynomial"));
        if (!m_polynomial)
        {
            writeProtocol(UTXT("Tool zum kalibrieren der Daten konnte nicht erstellt werden."));
            result = false;
        }
    }
    if (result)
    {
        const String resultDir = m_settings.getValue(RESULT_DIR);
        if (resultDir.empty())
        {
            writeProtocol(UTXT("Es wurde kein Verzeichnis für die Ergebnisbilder angegeben."));
            result = false;
        }
        else if (!UTILITIES::directoryExists(resultDir))
        {
            writeProtocol(UTXT("Das Verzeichnis für die Ergebnisbilder existiert nicht!"));
            result = false;
        }
        else
        {
            // Images that a killed run was still working on are no results.
            std::string folder;
            // A directory without a narrow form only skips the clean-up here; exportDataSet then
            // rejects each record, because its final path contains this directory.
            if (UTILITIES::tryWideToNarrow(resultDir, folder))
                IMAGINE::removeStaleTemporaryImages(folder);
        }
    }
    return result;
}

// exportDataSet skips a step whose program is null, so after this call initExport has to run again
// before the next record; otherwise no step would make an image.
bool ExporterKREFDatapreparation::finishExport()
{
    m_modeler.reset();
    m_polynomial.reset();
    m_imageAnalysis.reset();
    return true;
}

// Finds the image through the acquisition start in the description's fileName attribute, then
// takes the corners from this description for a master or from the master's description for a
// slave. Each failure writes its own message, and scene may then be partly filled, so it must not
// be used after false.
bool ExporterKREFDatapreparation::readTSXXMLFile(const FileName& description, Scene& scene)
{
    const String path = description.getFullPath();
    pugi::xml_document document;
    if (!loadDescription(document, path))
    {
        writeProtocol(UTXT("Die TerraSAR-X XML-Datei ") + path + UTXT(" konnte nicht gelesen werden."));
        return false;
    }
    // pugixml returns null handles for missing nodes, so the chain can be followed unchecked and
    // one test covers a missing element at either level as well as a missing attribute.
    const pugi::xml_attribute fileName =
        document.child("level1Product").child("generalHeader").attribute("fileName");
    if (!fileName)
    {
        writeProtocol(UTXT("Der XML-Dateiname konnte nicht aus der XML-Datei ") + path +
                      UTXT(" gelesen werdern."));
        return false;
    }
    const String fileNameText = UTILITIES::narrowToWide(fileName.value());
    StringList parts;
    UTILITIES::split(fileNameText, parts, UTXT("_"));
    // At least three parts are demanded, so the index of the last but one below is 1 or more.
    if (parts.size() <= 2)
    {
        writeProtocol(UTXT("Fehler bei der Bestimmung des TerraSAR-X Bildnamens aus XML element "
                           "<generalHeader filename=\"") +
                      fileNameText + UTXT("\">."));
        return false;
    }
    // The last but one part is the start time: "A_20200101T100000_20200101T100005.xml" splits into
    // three parts, parts[1] is "20200101T100000", and the images looked for are
    // "TSX1_HS_20200101T100000_m.img" and "TSX1_HS_20200101T100000_s.img".
    const String sceneName = UTXT("TSX1_HS_") + parts[parts.size() - 2];
    const String folder = description.getDirectory();
    // Copied from the description to keep its folder: the image is expected beside the XML file.
    FileName master(description);
    master.setBaseName(sceneName + UTXT("_m"));
    master.setExtension(UTXT("img"));
    FileName slave(master);
    slave.setBaseName(sceneName + UTXT("_s"));
    const bool masterExists = UTILITIES::fileExists(master.getFullPath());
    const bool slaveExists = UTILITIES::fileExists(slave.getFullPath());
    if (!masterExists && !slaveExists)
    {
        writeProtocol(UTXT("Es konnte keine Bilddatei mit dem Namen ") + master.getFileName() +
                      UTXT(" bzw. ") + slave.getFileName() + UTXT(" im Verzeichnis ") + folder +
                      UTXT(" gefunden werden."));
        return false;
    }
    // The suffix decides the role, so with both files present the scene could be either and the
    // record is refused.
    if (masterExists && slaveExists)
    {
        writeProtocol(UTXT("Es wurden sowohl eine Master- als auch eine Slavebilddatei mit dem "
                           "Namen  ") +
                      sceneName + UTXT(" im Verzeichnis ") + folder + UTXT(" gefunden."));
        return false;
    }
    String cornerSource = path;
    if (masterExists)
    {
        scene.radarImage = master;
        scene.radarType = UTXT("RadarMaster");
    }
    else
    {
        scene.radarImage = slave;
        scene.radarType = UTXT("RadarSlave");
        // A slave scene has no corners of its own in the pair: they are the master's.
        StringList masters;
        // The folder must hold exactly one master; with several, nothing here could tell which one
        // this slave belongs to.
        UTILITIES::listDirectory(masters, folder, UTXT("TSX1_HS_*m.img"));
        if (masters.empty())
        {
            writeProtocol(UTXT("Es wurde keine Masterbilddatei im Verzeichnis ") + folder +
                          UTXT(" gefunden."));
            return false;
        }
        if (masters.size() > 1)
        {
            writeProtocol(UTXT("Es wurden mehrere Masterbilddateien im Verzeichnis ") + folder +
                          UTXT(" gefunden."));
            return false;
        }
        StringList masterParts;
        // The same position as in the name built above: "TSX1_HS_20200101T100000_m" gives
        // "20200101T100000", and the master's description is then searched with
        // "*20200101T100000*.xml".
        UTILITIES::split(FileName(masters.front()).getBaseName(), masterParts, UTXT("_"));
        const String begin = masterParts.size() >= 2 ? masterParts[masterParts.size() - 2] : String();
        StringList descriptions;
        UTILITIES::listDirectory(descriptions, folder, UTXT("*") + begin + UTXT("*.xml"));
        if (descriptions.empty())
        {
            writeProtocol(UTXT("Es wurde keine XML-Datei mit Aufnahmebegin ") + begin +
                          UTXT(" im Verzeichnis ") + folder + UTXT(" gefunden."));
            return false;
        }
        if (descriptions.size() > 1)
        {
            writeProtocol(UTXT("Es wurden mehrere XML-Dateien mit Aufnahmebegin ") + begin +
                          UTXT(" im Verzeichnis ") + folder + UTXT(" gefunden."));
            return false;
        }
        cornerSource = descriptions.front();
    }
    // For a master this reads the same file a second time; for a slave it is the master's
    // description.
    pugi::xml_document corners;
    if (!loadDescription(corners, cornerSource))
    {
        writeProtocol(UTXT("Die TerraSAR-X XML-Datei ") + cornerSource +
                      UTXT(" konnte nicht gelesen werden."));
        return false;
    }
    // Each corner becomes "column#row#lon#lat", for example "1#1#8.5#49.2", which calibrate passes
    // on as a control point. A missing child yields an empty field, and the number of corners is
    // not checked until calibrate.
    for (const pugi::xml_node corner : corners.child("level1Product")
                                           .child("productInfo")
                                           .child("sceneInfo")
                                           .children("sceneCornerCoord"))
        scene.corners.push_back(UTILITIES::narrowToWide(
            std::string(corner.child_value("refColumn")) + "#" + corner.child_value("refRow") +
            "#" + corner.child_value("lon") + "#" + corner.child_value("lat")));
    return true;
}

// Joins home and the model path, adding a separator only if home lacks a final one: "C:\IMAGINE"
// becomes "C:\IMAGINE\" first, and setSeparator then turns the whole path to forward slashes. An
// empty home gets no separator, which leaves the model path relative.
String ExporterKREFDatapreparation::modelFile(const String& home)
{
    String path = home;
    const std::size_t backslash = path.rfind(UTXT('\\'));
    const std::size_t slash = path.rfind(UTXT('/'));
    if (backslash != String::npos)
    {
        if (backslash + 1 != path.size())
            path += UTXT("\\");
    }
    else if (slash != String::npos && slash + 1 != path.size())
        path += UTXT("\\");
    FileName model(path + MODEL_PATH);
    model.setSeparator(SLASH);
    return model.getFullPath();
}

// Runs the steps in a fixed order and stops at the first failure. True means that the image lies
// under its final name and the web service has accepted it.
bool ExporterKREFDatapreparation::exportDataSet(const StringList&, const Record& record)
{
    // An empty record gives an empty path, which fails in readTSXXMLFile like an unreadable file.
    const FileName description(record.empty() ? String() : record.front());
    Scene scene;
    if (!readTSXXMLFile(description, scene))
    {
        writeProtocol(UTXT("Fehler beim Lesen der TerraSAR XML-Datei."));
        return false;
    }
    scene.radarImage.setSeparator(SLASH);
    FileName amplitudeImage(scene.radarImage);
    String resultDir = m_settings.getValue(RESULT_DIR);
    // A trailing separator keeps a result folder with a "." in its name a folder.
    if (!resultDir.empty() && resultDir.back() != UTXT('/') && resultDir.back() != UTXT('\\'))
        resultDir += SLASH;
    amplitudeImage.setDirectory(resultDir);
    amplitudeImage.setSeparator(SLASH);
    // Keeps the role suffix, so master and slave results do not collide:
    // "TSX1_HS_20200101T100000_m" becomes "TSX1_HS_20200101T100000_m_8BIT.img".
    amplitudeImage.setBaseName(scene.radarImage.getBaseName() + UTXT("_8BIT"));
    amplitudeImage.setExtension(UTXT("img"));

    // The image is made, given its pyramids and calibrated under a temporary name beside its
    // own, and takes its name (replacing the result of an earlier run) only when complete: a
    // failed or killed run never leaves an image that looks finished, and a rerun of the record
    // gets through.
    std::string finalPath;
    // The image programs and file functions take narrow strings, so a path that cannot be
    // converted is refused before anything is created.
    if (!UTILITIES::tryWideToNarrow(amplitudeImage.getFullPath(), finalPath))
    {
        writeProtocol(UTXT("8 BIT Amplitudenbild konnte nicht erstellt werden."));
        return false;
    }
    // Must be declared before the first step and live until the function returns, since its
    // destructor is what removes a half-made image.
    const UnfinishedImage working(IMAGINE::temporaryImageName(finalPath));
    const FileName workingImage(UTILITIES::narrowToWide(working.path));
    if (m_modeler && !createAmplitudeImage(scene, workingImage))
        return false;
    if (m_imageAnalysis)
    {
        m_imageAnalysis->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
        if (!m_imageAnalysis->runProgram(
                {{"image", working.path}, {"computeMissingPyramids", "true"}}))
        {
            writeProtocol(
                UTXT("Erstellung der Pyramiden fuer 8 BIT Amplitudenbild fehlgeschlagen."));
            return false;
        }
    }
    // calibrate returns false without a message for a wrong number of corners, so this entry is
    // the only one in that case.
    if (m_polynomial && !calibrate(scene, workingImage))
    {
        writeProtocol(UTXT("Kalibration der 8 BIT Amplitudenbildes fehlgeschlagen."));
        return false;
    }
    // Has to come before announce, because the request names the final path. If announce then
    // fails, the finished image stays in the result directory, and a rerun replaces it.
    if (!publish(working.path, finalPath))
        return false;
    if (!announce(description, scene, amplitudeImage))
        return false;
    writeProtocol(UTXT("Bilddatei ") + scene.radarImage.getFullPath() +
                  UTXT(" erfolgreich aufbereitet und in ERDAS APollo Katalog integriert."));
    return true;
}

bool ExporterKREFDatapreparation::publish(const std::string& working, const std::string& target)
{
    // Collects the error text of the replacement, which goes into the protocol entry below.
    IMAGINE::ErrorScope scope("ExporterKREFDatapreparation", "publish");
    if (IMAGINE::replaceImageFile(target, working, scope))
        return true;
    writeProtocol(UTXT("Das 8 BIT Amplitudenbild konnte nicht unter ") +
                  UTILITIES::narrowToWide(target) + UTXT(" abgelegt werden: ") +
                  UTILITIES::narrowToWide(scope.getWhat()));
    return false;
}

// Runs the modeler with the model, the radar image and the output image as quoted arguments after
// "-nq". The caller passes the temporary name as output.
bool ExporterKREFDatapreparation::createAmplitudeImage(const Scene& scene,
                                                       const FileName& amplitudeImage)
{
    String home = UTILITIES::expandEnvironmentVariables(UTXT("%IMAGINE_HOME%"));
    if (home.empty())
    {
        // The installation the image programs use, which their set-up names in IMAGINE_HOME.
        IMGJOBS::BatchProgramFactory::initEnvironment();
        // Asked again because initEnvironment may only now have set the variable.
        home = UTILITIES::expandEnvironmentVariables(UTXT("%IMAGINE_HOME%"));
    }
    // The order matters: the paths are passed by position, without names.
    const String paths[] = {modelFile(home), scene.radarImage.getFullPath(),
                            amplitudeImage.getFullPath()};
    String parameters = UTXT("-nq");
    for (const String& path : paths)
    {
        // The command line is split by the Windows rules, where a quote inside ends the argument.
        if (path.find(UTXT('"')) != String::npos)
        {
            writeProtocol(UTXT("Der Pfad '") + path +
                          UTXT("' enthält ein Anführungszeichen und kann dem Modeler nicht "
                               "übergeben werden."));
            writeProtocol(UTXT("8 BIT Amplitudenbild konnte nicht erstellt werden."));
            return false;
        }
        String quoted = path;
        UTILITIES::quote(quoted);
        parameters += UTXT(" ") + quoted;
    }
    writeProtocol(parameters);
    // The runner's failure (the modeler's exit status and its last messages) belongs into the
    // protocol beside ours.
    m_modeler->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    if (!m_modeler->runProgram({{"program", "modeler"},
                                {"createParameterFile", "false"},
                                {"parameters", narrow(parameters)}}))
    {
        writeProtocol(UTXT("8 BIT Amplitudenbild konnte nicht erstellt werden."));
        return false;
    }
    return true;
}

// Ties the four scene corners to longitude and latitude with a first-order polynomial. Such a
// polynomial has three coefficients per axis, so four points leave one to spare.
bool ExporterKREFDatapreparation::calibrate(const Scene& scene, const FileName& amplitudeImage)
{
    if (scene.corners.size() != 4)
        return false;
    // EPSG 4326 is WGS 84 in degrees, which matches the lon and lat values that readTSXXMLFile put
    // into the corner strings.
    IMGJOBS::BatchProgram::ParameterMap parameters = {
        {"image", narrow(amplitudeImage.getFullPath())},
        {"calibrateOnly", "true"},
        {"epsgCode", "4326"},
        {"mapUnits", "degrees"},
        {"polynomialOrder", "1"},
        {"nGCPs", std::to_string(scene.corners.size())},
        {"inCoordinateType", "file"}};
    // The point keys count from 1 while the vector counts from 0: corners[0] becomes "point_1" and
    // corners[3] "point_4", in agreement with nGCPs.
    for (std::size_t i = 0; i < scene.corners.size(); ++i)
        parameters["point_" + std::to_string(i + 1)] = narrow(scene.corners[i]);
    m_polynomial->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    return m_polynomial->runProgram(parameters);
}

bool ExporterKREFDatapreparation::announce(const FileName& description, const Scene& scene,
                                           const FileName& amplitudeImage)
{
    Json::Value request(Json::objectValue);
    request["filePath"] = narrow(amplitudeImage.getFullPath());
    request["originalFilePath"] = narrow(scene.radarImage.getFullPath());
    // For a slave too this is the record's own description, not the master's from which the
    // corners came.
    request["originalXMLFilePath"] = narrow(description.getFullPath());
    request["catalogParent"] = narrow(m_settings.getValue(CATALOG_ROOT));
    request["radarType"] = narrow(scene.radarType);
    // Built from the radar image's name, without "_8BIT": the prefix "Test_" gives
    // "Test_TSX1_HS_20200101T100000_m", and an empty prefix leaves the base name alone.
    request["catalogName"] =
        narrow(m_settings.getValue(CATALOGUE_NAME_PREFIX) + scene.radarImage.getBaseName());
    WebApplicationRequest web(m_settings, KREF_SERVICE);
    const String radarImage = scene.radarImage.getFullPath();
    // Any outcome other than ACCEPTED makes the record fail.
    if (web.send(request, *m_protocol) == WebApplicationRequest::Outcome::ACCEPTED)
    {
        writeProtocol(UTXT("Bild-Datei '") + radarImage +
                          UTXT("' erfolgreich in Katalog integriert."),
                      UTILITIES::Protocol::EXTENDED_OUTPUT);
        return true;
    }
    writeProtocol(UTXT("Fehler beim Integrieren des Bildes '") + radarImage + UTXT("'."));
    // Read from the same object that sent the request, as the message belongs to that attempt.
    writeProtocol(UTXT("Fehler: ") + web.getErrorMessage());
    return false;
}
} // namespace ORVANE
