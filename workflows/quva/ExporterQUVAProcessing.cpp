/*
 * Works through folders of scanned aerial images. exportData takes one folder from each record,
 * adds missing METADATA rows, runs the external ruleset tools if asked and hands the files to
 * processFileList. There each scan passes readMetadata, the contrast program, analyseImage,
 * rectify, the XML export, updateStatus and integrateImage, sharing one ScanState whose ok flag
 * stops the chain. initExport has to come first: it creates the work folder, the database commands
 * and the batch programs that the steps use, and finishExport gives them up again.
 */
#include "ExporterQUVAProcessing.h"

#include "ExporterQUVAMetadata.h"
#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "exporters/ImagineChoices.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "imgjobs/PrivateFolder.h"
#include "utilities/BatchJob.h"
#include "utilities/FileSystem.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/Registry.h"
#include "utilities/StringHelpers.h"
#include "utilities/TemporaryFile.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::Point2D;
using UTILITIES::Protocol;
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterQUVAProcessing::TYPE_KEY = UTXT("Veska Initiale Datenaufbereitung");

namespace
{
constexpr unsigned int NORMAL = Protocol::NORMAL_OUTPUT;
constexpr unsigned int EXTENDED = Protocol::EXTENDED_OUTPUT;
constexpr unsigned int DEBUG = Protocol::DEBUG_OUTPUT;

const String VERZEICHNIS = UTXT("VERZEICHNIS");
const String USE_DEFINIENS = UTXT("UseDefiniens");
const String DEFINIENS_RULESET = UTXT("DefiniensRuleset");
const String DIRECTORY_QUICKLOOKS_DEFINIENS = UTXT("DirectoryQuicklooksDefiniens");
const String DIRECTORY_FAILED_FILES_DEFINIENS = UTXT("DirectoryFailedFilesDefiniens");
const String USE_CONTRAST_PROGRAM = UTXT("UseContrastProgram");
const String CONTRAST_PROGRAM = UTXT("ContrastProgram");
const String DIRECTORY_CONTRAST_ENHANCEMENT = UTXT("DirectoryContrastEnhancement");
const String DIRECTORY_FAILED_FILES_CONTRAST = UTXT("DirectoryFailedFilesContrast");
const String CONTRAST_P1 = UTXT("ContrastParameterP1");
const String CONTRAST_P2 = UTXT("ContrastParameterP2");
const String CONTRAST_I = UTXT("ContrastParameterI");
const String CONTRAST_S = UTXT("ContrastParameterS");
const String DIRECTORY_FAILED_FILES_ORVANE = UTXT("DirectoryFailedFilesOrvane");
const String APOLLO_DATA_DIRECTORY = UTXT("ApolloDataDirectory");
const String MAX_LOW_RES_FILE_SIZE = UTXT("MaxLowResFileSize");
// Begins with a small letter, unlike the "InputFileFormat" of ExporterQUVAMetadata. The text is
// the key of the item, so the two spellings are two different settings.
const String INPUT_FILE_FORMAT = UTXT("inputFileFormat");
const String OUTPUT_FILE_FORMAT = UTXT("outputFileFormat");
const String RUN_PLAUSIBILITY_CHECK = UTXT("RunPlausibilityCheck");
const String DB_XML_MAPPING = UTXT("DB_XMLMapping");
const String PROJECTION_IN = UTXT("projectionIn");
const String SPHEROID_IN = UTXT("spheroidIn");
const String DATUM_IN = UTXT("datumIn");
const String MAP_UNITS_IN = UTXT("mapUnitsIn");
const String INTERPOLATION_METHOD = UTXT("interpolationMethod");
const String UTM_ZONE_IN = UTXT("utmZoneIn");
const String UTM_HEMISPHERE_IN = UTXT("utmHemisphereIn");
const String TM_LONGITUDE_IN = UTXT("TMLongitudeIn");
const String TM_LATITUDE_IN = UTXT("TMLatitudeIn");
const String TM_FALSE_EASTING_IN = UTXT("TMFalseEastingIn");
const String TM_FALSE_NORTHING_IN = UTXT("TMFalseNorthingIn");
const String TM_SCALE_IN = UTXT("TMScaleIn");
const String PROCESS_TIMEOUT = UTXT("Process_TimeOut");
const String DELETE_INPUT_IMAGES = UTXT("DeleteInputImages");

const char* const CHECK_METADATA = "select NEG_NR from METADATA where NEG_NR=:NEG_NR";
// All columns are fetched because the row serves two readers: readMetadata picks fields by name,
// and the XML creator is handed the same command.
const char* const SELECT_METADATA = "select * from METADATA where NEG_NR=:NEG_NR";
const char* const UPDATE_PROCESSED = "update METADATA set PROCESSED=:PROCESSED,"
                                     "MASSTAB_BERECHNET=:MASSTAB_BERECHNET where NEG_NR = :NEG_NR";
// Only the number and the date are bound; the rest are placeholders. The -1.0 in ULX_M is the one
// that matters later: readMetadata rectifies only when that column is at least 0, so a scan with
// such a row is reported as having no map coordinates.
const char* const INSERT_METADATA =
    "insert into METADATA (NEG_NR,MASSTAB,DATUM_ZEIT,ULX_M,ULY_M,URX_M,URY_M,LRX_M,LRY_M,LLX_M,"
    "LLY_M,LIB_NR,FLUG_NR,HOEHE,TYP,LAGE,C1,C2,C3,C4,ARCHIV_NR,FILM_NR,ULX_F,ULY_F,URX_F,URY_F,"
    "LRX_F,LRY_F,LLX_F,LLY_F,PROCESSED,PIXEL_COORDS_MODIFIED,MAP_COORDS_MODIFIED) "
    "values(:NEG_NR,0.0,:DATUM_ZEIT,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,'-','-',0.0,'-','-',"
    "0.0,0.0,0.0,0.0,'-','-',-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,0,0,0)";

const char* const WORKSPACE_TEMPLATE = "Generic - one file per scene";

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }
String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Reals in the stream's default notation (six significant digits), classic locale.
String streamed(double value)
{
    // The classic locale keeps a decimal comma and digit grouping out of texts that other programs
    // parse: 999.0 becomes "999" and 0.5 stays "0.5".
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

// Fixed notation with two decimals, classic locale.
String twoDecimals(double value)
{
    // Always two places, with rounding: 7 becomes "7.00" and 389123.456 becomes "389123.46". The
    // locale is set for the same reason as in streamed.
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed);
    stream.precision(2);
    stream << value;
    return stream.str();
}

// An empty text comes back as "/", the root of the file system. Where empty means that no folder
// is set, the caller has to test for it first, as temporaryFolder and workFolder do.
String withSlash(String folder)
{
    if (folder.empty() || folder.back() != UTXT('/'))
        folder += UTXT('/');
    return folder;
}

// The folder part of a path text, with its trailing "/" (empty without one).
String folderOf(const String& path)
{
    // "/opt/tool/run" gives "/opt/tool/", and "run" gives an empty text. Together with nameOf it
    // splits a path without losing a character.
    const std::size_t slash = path.rfind(UTXT('/'));
    return slash == String::npos ? String() : path.substr(0, slash + 1);
}

String nameOf(const String& path)
{
    const std::size_t slash = path.rfind(UTXT('/'));
    return slash == String::npos ? path : path.substr(slash + 1);
}

// Runs a database step; a failure goes to failed with its detail line and whether the database
// client reported it.
template <typename Step, typename Failed> void runDatabaseStep(Step step, Failed failed)
{
    // guardWork wants callables that return a bool, so the two wrappers supply one, and its own
    // result is dropped. A step therefore reports its outcome through variables it captures, such
    // as scan.ok in readMetadata or updated in updateStatus.
    WorkflowDatabase::guardWork(
        [&]
        {
            step();
            return true;
        },
        [&](const String& detail, bool reportedByDatabase)
        {
            failed(detail, reportedByDatabase);
            return false;
        });
}
} // namespace

// What the steps of processFileList know about one image. It is created anew for each file, so no
// corner, flag or scale can carry over from the scan before.
struct ExporterQUVAProcessing::ScanState
{
    FileName input;
    // The file that analyseImage and rectify read: the input itself, or the contrast program's
    // product once enhanceContrast has run. input keeps the original path for deleting, moving and
    // reporting.
    FileName working;
    FileName target;
    String negativeText;
    std::int32_t negativeNumber = 0;
    // Filled twice: readMetadata stores the corners of the image content from the database, which
    // enhanceContrast uses, and analyseImage replaces them with the corners of the working file,
    // which rectify uses.
    Corners pixel;
    // Read from the database and then overwritten by computeMapCorners with a true rectangle. Code
    // that needs the stored corners takes footprint.
    Corners map;
    // The stored map corners as eight numbers, x before y, in the order ul, ur, lr, ll. It is
    // filled before rectify changes map and is what integrateImage receives.
    std::vector<double> footprint;
    bool ok = true;
    // True when the row has map corners, judged by an ULX_M of at least 0. readMetadata clears ok
    // when this is false.
    bool rectify = true;
    bool pixelCornersKnown = false;
    bool mapCoordsModified = false;
    // The raw PIXEL_COORDS_MODIFIED value. Above 3 the pixel corners count as known; up to 3 it
    // selects the reason that processFileList reports.
    std::int16_t pixelState = 0;
    std::int16_t previous = 0;
    // Computed by analyseImage and written by updateStatus, so it reaches the table only if the
    // steps between them succeed.
    std::int16_t status = 0;
    // Pixels per map unit, set by computeMapCorners during rectify and stored in
    // MASSTAB_BERECHNET.
    double scale = 0.0;
};

ExporterQUVAProcessing::ExporterQUVAProcessing()
    : ExporterQUVAProcessing(TYPE_KEY, TYPE_KEY, &ExporterQUVAProcessing::createInstance)
{
}

// Derived exporters come in here with their own key and factory. The settings are declared in this
// one place, so they exist before the body of a derived constructor starts to change them.
ExporterQUVAProcessing::ExporterQUVAProcessing(const String& displayName, const String& typeKey,
                                               CreateFunction create)
    : Exporter(displayName, typeKey, create)
{
    declareParameters();
}

// Needed for an object destroyed without finishExport. After finishExport the pointers are null
// and the call does nothing.
ExporterQUVAProcessing::~ExporterQUVAProcessing() { releasePrograms(); }

Exporter* ExporterQUVAProcessing::createInstance() { return new ExporterQUVAProcessing(); }

void ExporterQUVAProcessing::declareParameters()
{
    using UTILITIES::Validator;
    declareExportElement(VERZEICHNIS, UTILITIES::createValidator(Validator::STRING_TYPE, false, {}),
                         false);

    const auto item = [this](const String& key, int number, const char* label,
                             const String& defaultValue, const char* description, bool hidden,
                             bool dependent, const String& type, bool optional,
                             const StringList& properties)
    {
        m_settings.addItem(key, number, wide(label), defaultValue, wide(description), hidden,
                           dependent, false,
                           UTILITIES::createValidator(type, optional, properties));
    };
    const StringList file = {UTXT("false"), UTXT("true"), UTXT("false")};
    const StringList folder = {UTXT("false"), UTXT("true"), UTXT("true")};
    const String& BOOLEAN = Validator::BOOLEAN_TYPE;
    const String& PATH = Validator::PATH_TYPE;
    const String& INTEGER = Validator::INTEGER_TYPE;
    const String& REAL = Validator::DOUBLE_TYPE;
    const String& TEXT = Validator::STRING_TYPE;

    item(USE_DEFINIENS, 102, "Use Definiens", UTXT("true"),
         "Select when processing with Definiens should be performed.", false, false, BOOLEAN, false,
         {});
    item(DEFINIENS_RULESET, 103, "Definiens Ruleset", String(),
         "Select ruleset to be used to process images with definiens.", false, true, PATH, true,
         file);
    item(DIRECTORY_QUICKLOOKS_DEFINIENS, 104, "Directory for Definiens Quicklooks", String(),
         "Select directory to move created quicklooks files to.", false, true, PATH, true, folder);
    item(DIRECTORY_FAILED_FILES_DEFINIENS, 105, "Directory for Definiens Files", String(),
         "Select directory to move files to which could not be processed with Definiens.", false,
         true, PATH, true, folder);
    // These settings count only while the switch is "true"; initExport checks them under the same
    // condition.
    m_settings.setDependencies(USE_DEFINIENS, {{UTXT("true"),
                                                {DEFINIENS_RULESET, DIRECTORY_QUICKLOOKS_DEFINIENS,
                                                 DIRECTORY_FAILED_FILES_DEFINIENS}}});
    item(USE_CONTRAST_PROGRAM, 106, "Adjust Contrast", UTXT("true"),
         "Select when contrast adjustment should be performed.", false, false, BOOLEAN, false, {});
    item(CONTRAST_PROGRAM, 107, "Contrast Program", String(),
         "Select executable for contrast adjustment.", false, true, PATH, true, file);
    item(DIRECTORY_CONTRAST_ENHANCEMENT, 108, "Processed Contrast Files", String(),
         "Select directory to store contrast enhanced images to.", false, true, PATH, true, folder);
    item(DIRECTORY_FAILED_FILES_CONTRAST, 109, "Failed Contrast Files", String(),
         "Select directory to move files to which failed during contrast adjustment.", false, true,
         PATH, true, folder);
    item(CONTRAST_P1, 110, "Contrast parameter p1", UTXT("1500"),
         "Parameter p1 (patch size) for contrast program.", false, true, INTEGER, false,
         {UTXT("0"), UTXT("100000")});
    item(CONTRAST_P2, 111, "Contrast parameter p2", UTXT("1500"),
         "Parameter p2 (patch size) for contrast program.", false, true, INTEGER, false,
         {UTXT("0"), UTXT("100000")});
    item(CONTRAST_I, 112, "Contrast parameter i", UTXT("1"),
         "Parameter i (interpolation method) for contrast program.", false, true, INTEGER, false,
         {UTXT("0"), UTXT("100")});
    item(CONTRAST_S, 113, "Contrast parameter s", UTXT("0.7"), "Parameter s for contrast program.",
         false, true, REAL, false, {UTXT("0.0"), UTXT("1.0")});
    m_settings.setDependencies(
        USE_CONTRAST_PROGRAM,
        {{UTXT("true"),
          {CONTRAST_PROGRAM, DIRECTORY_CONTRAST_ENHANCEMENT, DIRECTORY_FAILED_FILES_CONTRAST,
           CONTRAST_P1, CONTRAST_P2, CONTRAST_I, CONTRAST_S}}});
    item(DIRECTORY_FAILED_FILES_ORVANE, 120, "Failed Internally", String(),
         "Select directory to move files to which failed during processing.", false, false, PATH,
         true, folder);
    item(APOLLO_DATA_DIRECTORY, 200, "Apollo data directory", String(),
         "Select root direcory for apollo data.", false, false, PATH, true, folder);
    item(MAX_LOW_RES_FILE_SIZE, 201, "Max LowRes image size [MB]", UTXT("20"),
         "The maximal file size of a low resolution image.", false, false, INTEGER, false,
         {UTXT("1"), UTXT("1000")});
    item(INPUT_FILE_FORMAT, 202, "Format Input Data", UTXT("tif"), "Select format of input data.",
         false, false, TEXT, true,
         {UTXT("jp2"), UTXT("jpg"), UTXT("tif"), UTXT("img"), UTXT("jpg,jp2,tif")});
    item(OUTPUT_FILE_FORMAT, 203, "Format Outpu Data", UTXT("jp2"), "Select format of output data.",
         false, false, TEXT, true, {UTXT("jp2"), UTXT("tif"), UTXT("img")});
    item(RUN_PLAUSIBILITY_CHECK, 204, "Run Plausibility Check", UTXT("true"),
         "Select whether the plausibility check should be executed or not.", false, false, BOOLEAN,
         false, {});
    item(DB_XML_MAPPING, 3000, "File for database mapping", String(),
         "Select file to map data from database for XML Export.", false, false, PATH, true, file);

    // The choices of the image-processing library; items whose list it cannot give are left out.
    const std::map<std::string, StringList> lists = queryImagineChoices();
    struct ListItem
    {
        const String& key;
        int number;
        const char* result;
        const char* label;
        const char* defaultValue;
        const char* description;
        bool hidden;
    };
    // The third entry of each line is the key under which queryImagineChoices returns the list,
    // the fourth is the label that the user sees.
    const ListItem listItems[] = {
        {PROJECTION_IN, 400, "projectionNames", "Projektion der Bilddaten", "Transverse Mercator",
         "Geben Sie die Projection der Bilddaten an.", true},
        {SPHEROID_IN, 401, "spheroidNames", "Spheroid", "GRS 1980",
         "Geben Sie das Spheroid der Projection an.", true},
        {DATUM_IN, 402, "datumNames", "Datum", "ETRS 1989",
         "Geben Sie das Datum des Spheroides an.", true},
        {MAP_UNITS_IN, 403, "mapUnits", "Karteneinheit", "meters",
         "Geben Sie die Einheit der Eckpunkte der Karte an.", true},
        {INTERPOLATION_METHOD, 404, "interpolationMethods", "Interpolation Method", nullptr,
         "Select interpolation method.", false},
    };
    for (const ListItem& listItem : listItems)
    {
        const auto found = lists.find(listItem.result);
        if (found == lists.end() || found->second.empty())
            continue;
        // An entry without a default takes the first choice of the library's list. The test above
        // has made sure that the list has one.
        item(listItem.key, listItem.number, listItem.label,
             listItem.defaultValue ? wide(listItem.defaultValue) : found->second.front(),
             listItem.description, listItem.hidden, false, TEXT, false, found->second);
    }

    item(UTM_ZONE_IN, 2000, "UTM Zone", UTXT("32"), "Geben Sie die UTM Zone an.", true, true,
         INTEGER, false, {UTXT("1"), UTXT("60")});
    item(UTM_HEMISPHERE_IN, 2001, "UTM Hemisphere", UTXT("North"),
         "Geben Sie die UTM Hemisphere an.", true, true, TEXT, false,
         {UTXT("North"), UTXT("South")});
    item(TM_LONGITUDE_IN, 2002, "Zentralmeridian [deg]", UTXT("9.0"),
         "Zentralmeridian der Projektion (longitude of origin, Wertebereich [-180,180]).", true,
         true, REAL, false, {UTXT("-180"), UTXT("180")});
    item(TM_LATITUDE_IN, 2003, "Ursprungslatitude [deg]", UTXT("0.0"),
         "Breite des Projektionszentrums (latitude of origin, Wertebereich [-90,90]).", true, true,
         REAL, false, {UTXT("-90"), UTXT("90")});
    item(TM_FALSE_EASTING_IN, 2004, "Rechts-Offset [m]", UTXT("500000.0"),
         "Offset des Rechtswertes  (false easting).", true, true, REAL, false, {});
    item(TM_FALSE_NORTHING_IN, 2005, "Hoch-Offset [m]", UTXT("0.0"),
         "Offset des Hochwertes (false northing).", true, true, REAL, false, {});
    item(TM_SCALE_IN, 2006, "Skalierungsfaktor", UTXT("0.9996"),
         "Skalierungsfaktor entlang des Zentralmeridians.", true, true, REAL, false, {});
    item(PROCESS_TIMEOUT, 2007, "Prozess Timout [sec]", UTXT("1800"),
         "Timeout nachdem ein laufender Prozess automatisch beendet wird.", true, false, INTEGER,
         false, {UTXT("1"), UTILITIES::toString(INT_MAX)});
    item(DELETE_INPUT_IMAGES, 2008, "Delete input images", UTXT("true"),
         "Delete input images when processing was successful?", true, false, BOOLEAN, false, {});

    ConnectionParameterHelper().declareDBParameters(m_settings, 210);

    // rectify fetches the values that depend on PROJECTION_IN, so these lists decide which
    // parameters belong to a projection: zone and hemisphere for UTM, and a scale factor only for
    // Transverse Mercator. The texts on the left have to match the projection names letter by
    // letter.
    m_settings.setDependencies(
        PROJECTION_IN,
        {{UTXT("UTM"), {UTM_ZONE_IN, UTM_HEMISPHERE_IN}},
         {UTXT("Gauss Kruger"),
          {TM_LONGITUDE_IN, TM_LATITUDE_IN, TM_FALSE_EASTING_IN, TM_FALSE_NORTHING_IN}},
         {UTXT("Transverse Mercator"),
          {TM_LONGITUDE_IN, TM_LATITUDE_IN, TM_FALSE_EASTING_IN, TM_FALSE_NORTHING_IN,
           TM_SCALE_IN}}});
}

bool ExporterQUVAProcessing::isOn(const String& key) const
{
    // Only the exact text "true" switches something on; "True", "1" and an empty value are off.
    // The cast is there because this method is const and getValue cannot be called on const
    // settings.
    return const_cast<UTILITIES::Settings&>(m_settings).getValue(key) == UTXT("true");
}

String ExporterQUVAProcessing::setting(const String& key) const
{
    return const_cast<UTILITIES::Settings&>(m_settings).getValue(key);
}

String ExporterQUVAProcessing::workFolder() const
{
    // Between initExport and finishExport this is the private folder of the run. Otherwise, or
    // when that folder could not be created, it falls back to the general temporary folder. The
    // result ends in a slash, so callers append names directly.
    return m_workFolder && !m_workFolder->path().empty() ? withSlash(wide(m_workFolder->path()))
                                                         : temporaryFolder();
}

String ExporterQUVAProcessing::temporaryFolder()
{
    // TMP wins over TMPDIR, and an empty variable counts as not set. During a run TMP names the
    // private folder, so a call made then gives that folder and no longer the caller's.
    for (const char* name : {"TMP", "TMPDIR"})
    {
        const String value = UTILITIES::getEnvironmentVariable(wide(name));
        if (!value.empty())
            return withSlash(value);
    }
    return UTXT("/tmp/");
}

std::int16_t ExporterQUVAProcessing::combineProcessingStatus(bool lowResolution,
                                                             bool pixelCornersKnown,
                                                             bool mapCoordsModified,
                                                             std::int16_t previous)
{
    // Each fact has its own bit: 1 low resolution, 2 high resolution, 4 pixel corners known, 8 map
    // corners modified. Bits are added to the previous value and not cleared: previous 1, a
    // high-resolution file and known pixel corners give 1 | 2 | 4 = 7.
    int status = previous | (lowResolution ? 1 : 2);
    if (pixelCornersKnown)
        status |= 4;
    if (mapCoordsModified)
        status |= 8;
    return static_cast<std::int16_t>(status);
}

// Puts a file below root in a sub-folder named like the source's last folder:
// "/scans/F12/4711.tif" with root "/out" and extension "jp2" becomes "/out/F12/4711.jp2". The
// sub-folder is created if needed. The reason for a failure goes to the protocol, and target is to
// be used only after true.
bool ExporterQUVAProcessing::buildTargetPath(const FileName& source, const String& root,
                                             const String& extension, FileName& target,
                                             Protocol& protocol)
{
    // Without a root the layout would place the file at the top of the file system.
    if (root.empty())
    {
        protocol.writeLine(UTXT("Kein Zielverzeichnis für die Datei '") + source.getFullPath() +
                               UTXT("' angegeben."),
                           NORMAL);
        return false;
    }
    // The sub-folder is named after the last component, so a source without any folder cannot be
    // placed.
    StringList components;
    if (!source.getDirectoryComponents(components) || components.empty())
    {
        protocol.writeLine(UTXT("Fehler beim analysieren des Verzeichnisses: '") +
                               source.getDirectory() + UTXT("'."),
                           NORMAL);
        return false;
    }
    target = source;
    target.setExtension(extension);
    // With the separator behind it the sub-folder stays a folder also when its name holds a
    // dot ("F.123"): same-named scans of different folders must not meet in the root.
    const String separator = source.getSeparator().empty() ? UTXT("/") : source.getSeparator();
    String directory = root;
    if (directory.empty() || directory.back() != separator.back())
        directory += separator;
    directory += components.back() + separator;
    target.setDirectory(directory);
    const String created = target.getDirectory();
    if (!UTILITIES::directoryExists(created) && !UTILITIES::createDirectory(created, true))
    {
        protocol.writeLine(UTXT("Fehler beim Erstellen des Verzeichnisses: ") + created, NORMAL);
        return false;
    }
    return true;
}

String ExporterQUVAProcessing::connectionState()
{
    return m_database.connection().isConnected() ? UTXT("true") : UTXT("false");
}

void ExporterQUVAProcessing::connectDatabase() { m_database.connect(m_settings, *m_protocol); }

// Gives each image a METADATA row before the steps that need one. A failure is logged and the loop
// goes on, and the result is true all the same: a file still without a row fails by itself in
// readMetadata and not together with its folder.
bool ExporterQUVAProcessing::ensureMetadataRecords(const StringList& files, const String&)
{
    for (const String& path : files)
    {
        if (isCanceled())
            break;
        const FileName file(path);
        // The base name is the link between file and row. processFileList derives the number in
        // the same way, and the two have to agree or the row added here would not be found there.
        const std::int32_t negativeNumber = UTILITIES::toInt(file.getBaseName());
        writeProtocol(UTXT("Untersuche Datei: '") + file.getFileName() + UTXT("'."), EXTENDED);
        writeProtocol(UTXT("Check Connection '") + connectionState() + UTXT("'."), DEBUG);
        runDatabaseStep(
            [&]
            {
                // Inside the step, so that a failed reconnect ends in the same handler as a failed
                // query and the next file gets another try.
                m_database.reconnectIfDead(m_settings, *m_protocol);
                m_checkMetadataCommand.Param(SAString("NEG_NR")).setAsLong() = negativeNumber;
                m_checkMetadataCommand.Execute();
                writeProtocol(UTXT("DB query executed."), DEBUG);
                const bool found = m_checkMetadataCommand.FetchNext();
                // The answer is kept in found first, because closing ends the result set. The
                // command can then be executed again for the next file.
                m_checkMetadataCommand.Close();
                if (found)
                {
                    writeProtocol(UTXT("DB fetch executed."), DEBUG);
                    writeProtocol(UTXT("Metadaten für Datei.") + file.getFileName() +
                                      UTXT(" gefunden."),
                                  EXTENDED);
                }
                else
                    insertEmptyMetadata(negativeNumber);
            },
            [this](const String& detail, bool)
            {
                writeProtocol(UTXT("Fehler beim Zugriff auf die Metadaten."), NORMAL);
                writeProtocol(detail, NORMAL);
                closeConnectionAfterError(m_database.connection(), *m_protocol, false);
            });
    }
    return true;
}

void ExporterQUVAProcessing::insertEmptyMetadata(std::int32_t negativeNumber)
{
    // The other columns get the fixed placeholder values written in INSERT_METADATA; the date is
    // bound because its text form would depend on the database.
    m_insertMetadataCommand.Param(SAString("NEG_NR")).setAsLong() = negativeNumber;
    m_insertMetadataCommand.Param(SAString("DATUM_ZEIT")).setAsDateTime() =
        SADateTime(1900, 1, 1, 1, 1, 1);
    m_insertMetadataCommand.Execute();
    // Committed at once: a rollback after a later failure cannot remove the row, and other
    // connections can see it.
    m_database.connection().Commit();
    m_insertMetadataCommand.Close();
    writeProtocol(UTXT("Leere Metadaten für Bild '") + UTILITIES::toString(negativeNumber) +
                      UTXT("' zur Datenbank hinzugefügt."),
                  NORMAL);
}

bool ExporterQUVAProcessing::initProcessingComponents()
{
    // Creating overwrites both pointers, so programs left from an earlier call have to be released
    // first.
    releasePrograms();
    m_imagePropertiesProgram =
        IMGJOBS::BatchProgramFactory::createBatchProgram("getImageProperties");
    m_rectificationProgram =
        IMGJOBS::BatchProgramFactory::createBatchProgram("executeGMPolynomial");
    // Collects the outcome instead of returning early, so one run reports all missing programs and
    // empty folder settings. Whether a named folder exists is looked up only while nothing has
    // failed yet.
    bool result = true;
    if (!m_imagePropertiesProgram)
    {
        writeProtocol(
            UTXT("Komponente zum Analysieren der Bilddaten konnte nicht initialisiert werden."),
            NORMAL);
        result = false;
    }
    if (!m_rectificationProgram)
    {
        writeProtocol(
            UTXT("Komponente zum Rektifizieren der Bilddaten konnte nicht initialisiert werden."),
            NORMAL);
        result = false;
    }
    const String apollo = setting(APOLLO_DATA_DIRECTORY);
    if (apollo.empty())
    {
        writeProtocol(UTXT("Kein Verzeichnis für Apollobilddaten angegeben!"), NORMAL);
        result = false;
    }
    else if (result)
    {
        if (!UTILITIES::directoryExists(apollo))
        {
            writeProtocol(UTXT("Verzeichnis für Apollobilddaten existiert nicht!"), NORMAL);
            result = false;
        }
        else
            writeProtocol(UTXT("Verzeichnis für Apollobilddaten: ") + apollo, EXTENDED);
    }
    const String failed = setting(DIRECTORY_FAILED_FILES_ORVANE);
    if (failed.empty())
    {
        writeProtocol(UTXT("Es wurde kein Verzeichnis angegeben, in das Bilddaten verschoben "
                           "werden sollen, die während der Prozesszierung fehlgeschlagen sind!"),
                      NORMAL);
        result = false;
    }
    else if (result)
    {
        if (!UTILITIES::directoryExists(failed))
        {
            writeProtocol(UTXT("Das Verzeichnis für Bilddaten, die während der Prozesszierung "
                               "fehlgeschlagen sind, existiert nicht!"),
                          NORMAL);
            result = false;
        }
        else
            writeProtocol(UTXT("Verzeichnis für während der Prozesszierung fehlgeschlage "
                               "Bilddaten: ") +
                              failed,
                          EXTENDED);
    }
    return result;
}

void ExporterQUVAProcessing::releasePrograms()
{
    if (m_imagePropertiesProgram)
        IMGJOBS::BatchProgramFactory::deleteBatchProgram(&m_imagePropertiesProgram);
    if (m_rectificationProgram)
        IMGJOBS::BatchProgramFactory::deleteBatchProgram(&m_rectificationProgram);
    // With null pointers a second call finds nothing to release. That makes the calls from
    // initProcessingComponents, finishExport and the destructor independent of their order.
    m_imagePropertiesProgram = nullptr;
    m_rectificationProgram = nullptr;
}

bool ExporterQUVAProcessing::adjustJobSettings(UTILITIES::Settings& jobSettings,
                                               const String& jobFolder,
                                               const String& jobFolderOnNode)
{
    const bool result = Exporter::adjustJobSettings(jobSettings, jobFolder, jobFolderOnNode);
    // File names alone: on the node the job folder is the working folder.
    const auto fileNameOnly = [&](const String& key)
    { jobSettings.setValue(key, nameOf(setting(key)), false); };
    // The full path is read from this exporter's settings and only the name is written to the
    // job's: "/data/map.xml" becomes "map.xml". The switches decide here as they do in
    // collectJobFiles, so a shortened name has its file in the job folder.
    fileNameOnly(DB_XML_MAPPING);
    if (isOn(USE_DEFINIENS))
        fileNameOnly(DEFINIENS_RULESET);
    if (isOn(USE_CONTRAST_PROGRAM))
        fileNameOnly(CONTRAST_PROGRAM);
    return result;
}

bool ExporterQUVAProcessing::collectJobFiles(const String& jobFolder, std::vector<FileName>& files)
{
    Exporter::collectJobFiles(jobFolder, files);
    const String target = withSlash(jobFolder);
    // Copies a file under its own name into the job folder and lists the copy, not the original,
    // as a file of the job.
    const auto copyNamed = [&](const String& path)
    {
        const String copy = target + nameOf(path);
        UTILITIES::copyFile(path, copy);
        files.push_back(UTILITIES::fileNameOnDisk(copy));
    };
    copyJobFile(jobFolder, DB_XML_MAPPING, files);
    if (isOn(USE_DEFINIENS))
    {
        copyJobFile(jobFolder, DEFINIENS_RULESET, files);
        // The scripts beside the ruleset travel with it: checkDefiniensSettings refuses a ruleset
        // whose folder holds none.
        StringList scripts;
        UTILITIES::listDirectory(scripts, folderOf(setting(DEFINIENS_RULESET)), UTXT("*.odbcs"));
        for (const String& script : scripts)
            copyNamed(script);
    }
    const String program = setting(CONTRAST_PROGRAM);
    if (isOn(USE_CONTRAST_PROGRAM) && UTILITIES::fileExists(program))
    {
        // The program and the shared libraries beside it, which it loads from its own folder.
        copyNamed(program);
        StringList libraries;
        UTILITIES::listDirectory(libraries, folderOf(program), UTXT("*.so"));
        // A program that itself ends in ".so" would turn up in this listing too; it has been
        // copied already and is skipped.
        for (const String& library : libraries)
            if (library != program)
                copyNamed(library);
    }
    return true;
}

// Has nothing to do, because exportData below runs its own loop, in which a record names a folder
// of images and not a data set to write.
bool ExporterQUVAProcessing::exportDataSet(const StringList&, const Record&) { return true; }

bool ExporterQUVAProcessing::exportData(const RunParameters&, DataStorage& storage)
{
    if (isCanceled())
        return true;
    getProgressHandler()->setStatus(String(UTXT("Initialisiere Export ...")));
    getProgressHandler()->setProgress(0);
    // The result is looked at only after the failure list and its counter have been reset, so a
    // run that ends here does not show the numbers of the one before.
    const bool mapped = checkMappedColumns(storage);
    m_failedDataSets.clear();
    m_failedCount = 0;
    if (!mapped)
        return false;
    writeProtocol(UTXT("Exportvorgang initialisiert. Mapping der importierten Daten erfolgreich."),
                  NORMAL);
    getProgressHandler()->setStatus(String(UTXT("Verarbeiten der Daten ...")));
    // A failed start does not return at once. The loop is skipped through started, and
    // finishExport below still gives back whatever initExport had set up before it failed.
    const bool started = initExport({});

    const std::size_t count = storage.getRecordCount();
    // Limits progress messages to about fifty for a long run: 200 records give a step of 4, and
    // fewer than 100 give a step of 1.
    const std::size_t step = std::max<std::size_t>(count / 50, 1);
    unsigned int created = 0;

    const String format = setting(INPUT_FILE_FORMAT);
    StringList patterns;
    String filter;
    ExporterQUVAMetadata::imageFilePatterns(format, patterns, filter);
    writeProtocol(UTXT("Filter für Bilddaten: '") + filter + UTXT("'."), NORMAL);
    const String apolloDirectory = setting(APOLLO_DATA_DIRECTORY);

    for (std::size_t i = 0; started && i < count && !isCanceled(); ++i)
    {
        String folder;
        StringList files;
        // Each record owns an equal share of the bar: the second of four records runs from 25 to
        // 50. processFileList divides this share among its files.
        const auto progressStart =
            static_cast<unsigned int>(static_cast<double>(i) * 100.0 / static_cast<double>(count));
        const auto progressEnd = static_cast<unsigned int>(static_cast<double>(i + 1) * 100.0 /
                                                           static_cast<double>(count));
        Record record;
        bool ok = true;
        // A record that cannot be read leaves folder empty, and the empty name makes the listing
        // below fail, so it ends as a failed record too.
        if (storage.getRecord(i, record))
            ok = getValue(folder, VERZEICHNIS, record);
        writeProtocol(UTXT("Verzeichnis für Bilddaten: '") + folder + UTXT("'."), NORMAL);
        // Results written into the folder that is being read would mix with the scans, so such a
        // record is refused. The two texts are compared as they stand.
        if (folder == apolloDirectory)
        {
            ok = false;
            writeProtocol(UTXT("Verzeichnise für Bilddaten und Apollodaten sind identisch."),
                          NORMAL);
        }
        // Remembers that the listing worked, whatever becomes of ok afterwards, because the
        // clean-up at the end of the loop also runs for a folder whose processing failed.
        bool listed = false;
        if (ok)
        {
            getProgressHandler()->setStatus(String(UTXT("Bilddaten werden ermittelt...")));
            ok = !folder.empty() && UTILITIES::listFilesRecursive(files, folder, patterns);
            if (ok)
            {
                listed = true;
                writeProtocol(UTILITIES::toString(static_cast<unsigned long>(files.size())) +
                                  UTXT(" Bild(er) in Verzeichnis '") + folder +
                                  UTXT("' ermittelt."),
                              NORMAL);
            }
            else
                writeProtocol(UTXT("Fehler bei der Ermittelung der Bilddaten aus Verzeichnis: ") +
                                  folder,
                              NORMAL);
        }
        // A folder that cannot be listed (missing, unreadable, none named) is a failed record
        // like any image: the list of failed data sets names it.
        if (!ok)
            failFolder(folder);
        if (ok)
            ok = ensureMetadataRecords(files, folder);
        if (ok && isOn(USE_DEFINIENS))
        {
            // The tools work on the folder as a whole, so their failure cannot be pinned to one
            // image: every listed file is moved aside and counted as failed, and none goes on to
            // processFileList.
            ok = runDefiniensProcessing(folder);
            if (!ok)
                moveAllToDefiniensFailed(files);
            else
                moveDefiniensQuicklooks(folder);
        }
        if (ok)
            created += processFileList(files, progressStart, progressEnd);
        // The stored positions refer to the files of this folder. They have to be written out and
        // cleared before the next folder brings a new list.
        if (m_writeFailedDataSets && !m_failedDataSets.empty())
        {
            writeFailedFiles(files, m_failedDataSets);
            m_failedDataSets.clear();
        }
        if (isOn(DELETE_INPUT_IMAGES) && listed)
        {
            StringList left;
            UTILITIES::listFilesRecursive(left, folder, patterns);
            // Only folders that nothing is left in go: other files of the folder stay.
            if (left.empty())
                removeEmptyFolders(folder);
        }
        if (i % step == 0)
            getProgressHandler()->setProgress(progressEnd);
    }
    // Also runs after a cancel and after a failed initExport, so the environment, the programs and
    // the list file are tidied up in these cases as well.
    finishExport();
    String closing = UTXT("Exportvorgang abgeschlossen. '") + UTILITIES::toString(created) +
                     UTXT("' ") + (created > 1 ? UTXT("Bilder ") : UTXT("Bild ")) +
                     UTXT("erstellt");
    if (isCanceled())
        closing += UTXT("\nExport abgebrochen");
    writeProtocol(closing, NORMAL);
    // Tells only whether the run could start. Images that failed on the way show in the failure
    // counter and in the list of failed data sets.
    return started;
}

void ExporterQUVAProcessing::removeEmptyFolders(const String& folder)
{
    namespace fs = std::filesystem;
    // All file system calls below report through this code instead of throwing. An error ends the
    // walk, and the folders found so far are still tried.
    std::error_code error;
    const fs::path root(narrow(folder));
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            folders.push_back(it->path());
    // Deepest first, so that a folder whose sub-folders went is empty in its turn.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b)
              { return a.native().size() > b.native().size(); });
    // Comes last because it contains all the others: it can be empty only after they have gone.
    // The sort by length works since a sub-folder's path is always longer than its parent's, so
    // "/in/a/b" comes before "/in/a".
    folders.push_back(root);
    // Every folder is tested again at its turn, since removing its sub-folders may have emptied
    // it. A folder with any file left stays, and so do the folders above it.
    for (const fs::path& path : folders)
        if (fs::is_empty(path, error) && !error)
            fs::remove(path, error);
}

void ExporterQUVAProcessing::failFolder(const String& folder)
{
    ++m_failedCount;
    // A list of one entry with position 0 makes writeFailedFiles write the folder's own path,
    // since there are no images to name.
    if (m_writeFailedDataSets)
        writeFailedFiles({folder}, {0});
}

bool ExporterQUVAProcessing::writeFailedFiles(const StringList& files,
                                              const std::vector<std::size_t>& failedPositions)
{
    if (m_failedListStream.good() && m_failedListStream.is_open() && !files.empty() &&
        !failedPositions.empty())
    {
        // From here on the list has content, so finishExport keeps the file instead of deleting
        // it.
        m_failedListEmpty = false;
        // A position beyond the end of the list is skipped and not read.
        for (const std::size_t position : failedPositions)
            if (position < files.size())
                m_failedListStream << narrow(files[position]) << '\n';
        // Written through after every folder, so the names are on disk even if the process ends
        // before finishExport.
        m_failedListStream.flush();
    }
    return true;
}

bool ExporterQUVAProcessing::initExport(const StringList&)
{
    // Read before TMP is redirected below; finishExport puts this value back.
    m_callerTemporary = UTILITIES::getEnvironmentVariable(UTXT("TMP"));
    // temporaryFolder is evaluated while TMP still has the caller's value, so the private folder
    // is created inside the caller's temporary folder.
    m_workFolder =
        std::make_unique<IMGJOBS::PrivateFolder>("orvane-quva-", narrow(temporaryFolder()));
    if (m_workFolder->path().empty())
    {
        writeProtocol(UTXT("Das Verzeichnis für temporäre Dateien kann nicht in ") +
                          temporaryFolder() + UTXT(" erstellt werden."),
                      NORMAL);
        return false;
    }
    // Programs started from this process inherit the variable, so their temporary files also land
    // in the folder of this run.
    UTILITIES::setEnvironmentVariable(UTXT("TMP"), wide(m_workFolder->path()));
    getProgressHandler()->setStatus(String(UTXT("Datenbankverbindung wird aufgebaut...")));
    if (!m_database.start(m_settings, *m_protocol,
                          {{&m_checkMetadataCommand, CHECK_METADATA},
                           {&m_selectMetadataCommand, SELECT_METADATA},
                           {&m_updateProcessedCommand, UPDATE_PROCESSED},
                           {&m_insertMetadataCommand, INSERT_METADATA}}))
        return false;
    if (m_xmlCreator.init(setting(DB_XML_MAPPING), m_settings, m_protocol))
        writeProtocol(UTXT("XML Exporter initialisiert."), EXTENDED);
    else
    {
        writeProtocol(m_xmlCreator.getErrorMessage(), NORMAL);
        return false;
    }
    if (!initProcessingComponents())
        return false;
    if (m_writeFailedDataSets)
    {
        // The same object can run more than one export; a list still open from the previous one is
        // closed before its name is used again.
        if (m_failedListStream.is_open())
            m_failedListStream.close();
        // Removes an error state left by an earlier run. writeFailedFiles writes only while the
        // stream is good, so old error bits would suppress every entry.
        m_failedListStream.clear();
        m_failedListStream.open(narrow(m_failedDataSetsFile.getFullPath()),
                                std::ios::out | std::ios::trunc);
        if (m_failedListStream.is_open())
        {
            getProgressHandler()->setStatus(
                String(UTXT("Initialisiere Liste mit fehleschlagenen Datensätzen ...")));
            // Assumes a run without failures until writeFailedFiles proves otherwise; an untouched
            // list is deleted at the end.
            m_failedListEmpty = true;
        }
        else
        {
            writeProtocol(
                UTXT("Fehler beim Erstellen der Liste mit den fehleschlagenen Datensätzen."),
                NORMAL);
            m_failedListEmpty = false;
            return false;
        }
    }
    if (isOn(USE_DEFINIENS) && !checkDefiniensSettings())
        return false;
    if (isOn(USE_CONTRAST_PROGRAM))
        return checkContrastSettings();
    return true;
}

bool ExporterQUVAProcessing::finishExport()
{
    // The result of this call is the result of the method; the steps after it are clean-up and run
    // whatever it returns.
    const bool result = m_database.finish(*m_protocol);
    releasePrograms();
    if (m_failedListStream.is_open())
    {
        m_failedListStream.close();
        const String path = m_failedDataSetsFile.getFullPath();
        // A list that got no entry is removed, so an existing file means that something failed.
        if (m_failedListEmpty)
            UTILITIES::removeFile(path);
        else
            writeProtocol(UTXT("Exportiere Liste mit fehleschlagenen Datensätzen nach '") + path +
                              UTXT("'."),
                          NORMAL);
    }
    m_failedListEmpty = false;
    // The test keeps TMP untouched when no run has redirected it, for instance on a second call.
    // If the caller had no TMP, the variable becomes empty, which temporaryFolder treats like a
    // missing one.
    if (m_workFolder)
    {
        m_workFolder.reset();
        UTILITIES::setEnvironmentVariable(UTXT("TMP"), m_callerTemporary);
    }
    return result;
}

// Checks one folder setting with three texts from the caller: for an empty setting, for a folder
// that does not exist, and for success, where the folder's name is appended. Failures are reported
// at the normal level, success only in the extended protocol.
bool ExporterQUVAProcessing::checkFolder(const String& key, const String& missing,
                                         const String& absent, const String& found)
{
    const String folder = setting(key);
    if (folder.empty())
    {
        writeProtocol(missing, NORMAL);
        return false;
    }
    if (!UTILITIES::directoryExists(folder))
    {
        writeProtocol(absent, NORMAL);
        return false;
    }
    writeProtocol(found + folder + UTXT("."), EXTENDED);
    return true;
}

bool ExporterQUVAProcessing::checkDefiniensSettings()
{
    String folder;
    std::uint32_t number = 0;
    std::uint32_t type = 0;
    const String key = UTXT("\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DIACmdClient.exe");
    // The key under Wow6432Node is asked first, and the plain one only if that read fails.
    const bool read =
        UTILITIES::readRegistryValue(UTXT("Software\\Wow6432Node") + key, UTXT("Path"), folder,
                                     number, type) ||
        UTILITIES::readRegistryValue(UTXT("Software") + key, UTXT("Path"), folder, number, type);
    // After two failed reads the text is reset, so the test below sees an empty directory whatever
    // a failed read may have left in folder.
    m_definiensDirectory = read ? folder : String();
    if (m_definiensDirectory.empty())
    {
        writeProtocol(UTXT("Verzeichnis mit Definiensprogrammdateien kann nicht gefunden werden."),
                      NORMAL);
        return false;
    }
    writeProtocol(UTXT("Verzeichnis mit Definiensprogrammdateien: ") + m_definiensDirectory,
                  EXTENDED);

    // The checks are joined by "or", so the second folder is looked at only when the first one is
    // in order, and one message is written at a time.
    if (!checkFolder(DIRECTORY_QUICKLOOKS_DEFINIENS,
                     UTXT("Es wurde kein Verzeichnis angegeben, in das während der Prozessierung "
                          "durch Definiens erstellte Quicklooks verschoben werden sollen!"),
                     UTXT("Verzeichnis zum Verschieben der Definiens Quicklooks existiert nicht!"),
                     UTXT("Verzeichnis zum Verschieben der Definiens Quicklooks: ")) ||
        !checkFolder(DIRECTORY_FAILED_FILES_DEFINIENS,
                     UTXT("Es wurde kein Verzeichnis angegeben, in das während der Prozessierung "
                          "durch Definiens fehlgeschlagen Bilddaten verschoben werden sollen!"),
                     UTXT("Verzeichnis zum Verschieben von Bilddaten (Prozessierung Definiens) "
                          "existiert nicht!"),
                     UTXT("Verzeichnis zum Verschieben von fehlgeschlagenen Bilddaten "
                          "(Prozessierung Definiens): ")))
        return false;

    const String ruleset = setting(DEFINIENS_RULESET);
    if (!UTILITIES::fileExists(ruleset))
    {
        writeProtocol(UTXT("Regelsatz für Verarbeitung mit Definiens existiert nicht. (") +
                          ruleset + UTXT(")"),
                      NORMAL);
        return false;
    }
    writeProtocol(UTXT("Regelsatz für Verarbeitung mit Definiens: ") + ruleset + UTXT("."),
                  EXTENDED);

    StringList scripts;
    const String rulesetFolder = folderOf(ruleset);
    UTILITIES::listDirectory(scripts, rulesetFolder, UTXT("*.odbcs"));
    // A ruleset without any script beside it cannot be used, so the run stops here and not in the
    // middle of the first folder.
    if (scripts.empty())
    {
        writeProtocol(UTXT("Keine ODBC-Skripte (*.odbcs) für Regelsatz in Verzeichnis: ") +
                          withSlash(rulesetFolder) + UTXT(" gefunden."),
                      NORMAL);
        return false;
    }
    const String temporary = workFolder();
    for (const String& script : scripts)
    {
        const String copy = temporary + nameOf(script);
        UTILITIES::copyFile(script, copy);
        writeProtocol(UTXT("ODBC-Skript für Regelsatz kopiert (") + copy + UTXT(")."), EXTENDED);
    }
    return true;
}

bool ExporterQUVAProcessing::runTool(const String& program, const StringList& arguments,
                                     bool capture, String& error)
{
    UTILITIES::BatchJob job(-1);
    job.setQuoteProgram(true);
    job.setCaptureOutput(capture);
    // The arguments go over as separate texts and not as one command line, so a blank or a quote
    // in a path stays part of that path.
    const bool done = job.runWithArguments(program, arguments);
    // Overwritten on every call, so a caller that passes the same variable twice cannot read the
    // message of an earlier failure.
    error = done ? String() : job.getErrorMessage();
    return done;
}

bool ExporterQUVAProcessing::runDefiniensProcessing(const String& folder)
{
    bool result = true;
    const String failed = setting(DIRECTORY_FAILED_FILES_DEFINIENS);
    writeProtocol(UTXT("Verarbeitung mit Definiens eCognition wird gestartet."), NORMAL);
    writeProtocol(
        UTXT("Verzeichnis für Bilddaten die nicht mit eCognition bearbeitet werden können: ") +
            failed,
        NORMAL);
    if (failed == folder)
    {
        result = false;
        writeProtocol(UTXT("Verzeichnis der Bilddaten und der zu verschiebenden Daten sind "
                           "identisch."),
                      NORMAL);
    }
    const String ruleset = setting(DEFINIENS_RULESET);
    const String temporary = workFolder();
    // The ruleset's tools write their quicklooks below the same folder as this run.
    UTILITIES::setEnvironmentVariable(UTXT("TMP"), temporary);
    // The process number is part of the name, so two processes that share one temporary folder do
    // not write to the same workspace.
    const String workspace = temporary + UTXT("workspace_") +
                             UTILITIES::toString(static_cast<long>(::getpid())) + UTXT(".dpj");
    const String directory = withSlash(m_definiensDirectory);
    String program = directory + UTXT("DIAMkWksp.exe");
    // The protocol shows the command as it would be typed; the tools get the arguments whole.
    const String shownArguments =
        workspace + UTXT(" \"") + folder + UTXT("\" \"") + wide(WORKSPACE_TEMPLATE) + UTXT("\"");
    writeProtocol(UTXT("Befehl zum Erstellen des Definiens-Workspaces: ") + program + UTXT(" ") +
                      shownArguments,
                  DEBUG);
    String error;
    if (!runTool(program, {workspace, folder, wide(WORKSPACE_TEMPLATE)}, false, error))
    {
        result = false;
        writeProtocol(UTXT("Erstellung des Definiens-Workspaces für Verzeichnis '") + folder +
                          UTXT("' fehlgeschlagen."),
                      NORMAL);
        writeProtocol(UTXT("Fehler: ") + error, NORMAL);
    }
    else if (UTILITIES::fileExists(workspace))
        writeProtocol(UTXT("Definiens-Workspaces für Verzeichnis '") + folder + UTXT("' erstellt."),
                      EXTENDED);
    else
    {
        // The tool reported success but left no file. The file is what counts, because the second
        // command works on it.
        result = false;
        writeProtocol(UTXT("Erstellung des Definiens-Workspaces '") + workspace +
                          UTXT("' fehlgeschlagen."),
                      NORMAL);
    }
    if (result)
    {
        // Second of two commands: the first built the workspace from the folder's images, this one
        // applies the ruleset to it. It runs only if the workspace exists.
        program = directory + UTXT("DIACmdClient.exe");
        writeProtocol(UTXT("Befehl zum Verarbeiten des Definiens-Workspaces: ") + program +
                          UTXT(" sw ") + workspace + UTXT(" ") + ruleset,
                      DEBUG);
        if (runTool(program, {UTXT("sw"), workspace, ruleset}, false, error))
            writeProtocol(UTXT("Verarbeitung des Definiens-Workspaces '") + workspace +
                              UTXT("' abgeschlossen."),
                          EXTENDED);
        else
        {
            result = false;
            writeProtocol(UTXT("Verarbeitung des Definiens-Workspaces '") + workspace +
                              UTXT("' fehlgeschlagen."),
                          NORMAL);
            writeProtocol(UTXT("Fehler: ") + error, NORMAL);
        }
    }
    if (UTILITIES::fileExists(workspace))
    {
        writeProtocol(UTXT("Definiens-Workspaces '") + workspace + UTXT("' gelöscht."), DEBUG);
        UTILITIES::removeFile(workspace);
        StringList scripts;
        UTILITIES::listDirectory(scripts, folderOf(ruleset), UTXT("*.odbcs"));
        for (const String& script : scripts)
        {
            const String copy = temporary + nameOf(script);
            UTILITIES::removeFile(copy);
            writeProtocol(UTXT("ODBC-Skript für Regelsatz gelöscht (") + copy + UTXT(")."), DEBUG);
        }
    }
    return result;
}

void ExporterQUVAProcessing::moveAside(const FileName& file, const String& root,
                                       unsigned int failureLevel)
{
    FileName target;
    // Without a target the file stays where it is; buildTargetPath has said why.
    const bool placed = buildTargetPath(file, root, file.getExtension(), target, *m_protocol);
    // The rename is tried only with a target that was built. The file keeps its name and extension
    // and goes into a sub-folder named like the one it came from.
    if (placed && UTILITIES::renameFile(file.getFullPath(), target.getFullPath(), true))
    {
        writeProtocol(UTXT("Datei ") + file.getFileName() + UTXT(" nach ") + target.getDirectory() +
                          UTXT(" verschoben."),
                      NORMAL);
        return;
    }
    // Read before anything else, because the protocol calls below may change errno. Without a
    // target no rename was tried and the value says nothing about this file, so it is then left
    // out.
    const String reason = wide(UTILITIES::describeSystemError(errno));
    writeProtocol(UTXT("Fehler beim Verschieben der Datei: ") + file.getFullPath(), failureLevel);
    if (placed)
        writeProtocol(UTXT("Fehlermeldung: ") + reason, failureLevel);
}

bool ExporterQUVAProcessing::moveToDefiniensFailed(const FileName& file)
{
    // A move that fails is reported but does not change the result; the scan counts as failed
    // either way.
    moveAside(file, setting(DIRECTORY_FAILED_FILES_DEFINIENS), NORMAL);
    return true;
}

bool ExporterQUVAProcessing::moveAllToDefiniensFailed(const StringList& files)
{
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        moveToDefiniensFailed(FileName(files[i]));
        // Counted whether or not the move worked. The loop index is kept as well, because
        // writeFailedFiles looks the name up by its position in this same list.
        ++m_failedCount;
        if (m_writeFailedDataSets)
            addFailedDataSet(i);
    }
    return true;
}

bool ExporterQUVAProcessing::moveDefiniensQuicklooks(const String& folder)
{
    writeProtocol(UTXT("Verschiebe Definiens Quicklooks."), EXTENDED);
    // buildTargetPath wants a file and takes the sub-folder from the file's folder. This name
    // inside the folder serves only that purpose and no such file is created: for "/scans/F12" the
    // quicklooks go to the sub-folder "F12" of the quicklook directory.
    FileName dummy(withSlash(folder));
    dummy.setBaseName(UTXT("dummy"));
    dummy.setExtension(UTXT("txt"));
    FileName target;
    if (!buildTargetPath(dummy, setting(DIRECTORY_QUICKLOOKS_DEFINIENS), UTXT("txt"), target,
                         *m_protocol))
        return true;
    StringList quicklooks;
    // runDefiniensProcessing points TMP at the work folder, so the tools' quicklooks are looked
    // for below it.
    UTILITIES::listDirectory(quicklooks, workFolder() + UTXT("QuickLooks"), UTXT("*.jpg"));
    for (const String& source : quicklooks)
    {
        const String destination = target.getDirectory() + nameOf(source);
        // A quicklook that cannot be moved is only reported. The remaining ones are still tried,
        // and the scans go on to be processed.
        if (!UTILITIES::renameFile(source, destination, true))
            writeProtocol(UTXT("Fehler beim Verschieben der Datei ") + source + UTXT(" nach ") +
                              destination,
                          NORMAL);
    }
    return true;
}

bool ExporterQUVAProcessing::checkContrastSettings()
{
    bool result =
        checkFolder(DIRECTORY_FAILED_FILES_CONTRAST,
                    UTXT("Es wurde kein Verzeichnis angegeben, in das während der "
                         "Kontrastverbesserung fehlgeschlagen Bilddaten verschoben werden sollen!"),
                    UTXT("Verzeichnis zum Verschieben von Bilddaten (Kontrastverbesserung) "
                         "existiert nicht!"),
                    UTXT("Verzeichnis zum Verschieben von fehlgeschlagenen Bilddaten "
                         "(Kontrastverbesserung): ")) &&
        checkFolder(DIRECTORY_CONTRAST_ENHANCEMENT,
                    UTXT("Es wurde kein Verzeichnis für die kontrastverbesserten Bilddaten "
                         "angegeben."),
                    UTXT("Verzeichnis für die kontrastverbesserten Bilddaten existiert nicht!"),
                    UTXT("Verzeichnis zum Verschieben der kontrastverbesserten Bilddaten: "));
    // The program is looked for only when both folders are in order, so the first problem is the
    // one that gets reported.
    const String program = setting(CONTRAST_PROGRAM);
    if (result && !UTILITIES::fileExists(program))
    {
        result = false;
        writeProtocol(UTXT("Programm zur Kontrastverbesserung kann nicht unter '") + program +
                          UTXT("' gefunden werden."),
                      NORMAL);
    }
    if (result)
    {
        writeProtocol(UTXT("Programm zur Kontrastverbesserung: '") + program + UTXT("'."),
                      EXTENDED);
        // The program finds its libraries on the search path; its folder is added once only,
        // however many exports the process runs.
        const String folder = folderOf(program).empty() ? UTXT("./") : folderOf(program);
        const String path = UTILITIES::getEnvironmentVariable(UTXT("PATH"));
        StringList entries;
        UTILITIES::split(path, entries, UTXT(":"));
        // The search path may name the folder with or without its last slash, "/opt/tool/" or
        // "/opt/tool", and both forms are compared. A folder that is only "/" is left as it is,
        // since cutting it would give an empty text.
        const String bare = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
        if (std::find(entries.begin(), entries.end(), folder) == entries.end() &&
            std::find(entries.begin(), entries.end(), bare) == entries.end())
            UTILITIES::setEnvironmentVariable(UTXT("PATH"),
                                              path.empty() ? folder : path + UTXT(":") + folder);
    }
    return result;
}

bool ExporterQUVAProcessing::enhanceContrast(const FileName& input, FileName& product,
                                             bool pixelCornersKnown, const Corners& pixel)
{
    bool result = true;
    // The value -1 stands for unknown, as in the table, so a corner that was never written there
    // can be told from a real pixel position.
    int minX = -1;
    int minY = -1;
    int maxX = -1;
    int maxY = -1;
    if (pixelCornersKnown)
    {
        const double xs[] = {pixel.ul.x(), pixel.ur.x(), pixel.ll.x(), pixel.lr.x()};
        const double ys[] = {pixel.ul.y(), pixel.ur.y(), pixel.ll.y(), pixel.lr.y()};
        // The smallest and largest values of all four corners give an upright box around content
        // that may lie at an angle. Corners (10,12), (110,8), (106,208) and (6,212) give x from 6
        // to 110 and y from 8 to 212. The cast cuts decimals off, so 10.7 counts as 10.
        minX = static_cast<int>(*std::min_element(std::begin(xs), std::end(xs)));
        maxX = static_cast<int>(*std::max_element(std::begin(xs), std::end(xs)));
        minY = static_cast<int>(*std::min_element(std::begin(ys), std::end(ys)));
        maxY = static_cast<int>(*std::max_element(std::begin(ys), std::end(ys)));
        // A side that is still -1 means that the row claims known corners while not all of them
        // were stored.
        if (minX == -1 || minY == -1 || maxX == -1 || maxY == -1)
        {
            writeProtocol(UTXT("Es wurden nicht alle Koordinaten der extrahierten Eckpunkte in "
                               "der Datenbank aktualsiert"),
                          NORMAL);
            result = false;
            writeProtocol(UTXT("Die Ausdehnung des Bildes ist fehlerhaft"), NORMAL);
        }
        else if (!(minX < maxX && minY < maxY))
        {
            // Width and height both have to be larger than zero; a box that has shrunk to a line
            // is refused as well.
            result = false;
            writeProtocol(UTXT("Die Ausdehnung des Bildes ist fehlerhaft"), NORMAL);
        }
        // After a failure the corners move up to the normal level, so the protocol shows the
        // numbers next to the error.
        const unsigned int level = result ? EXTENDED : NORMAL;
        const auto corner = [&](const char* name, const Point2D& point)
        {
            writeProtocol(wide(name) + UTXT(" (x,y): (") + streamed(point.x()) + UTXT(", ") +
                              streamed(point.y()) + UTXT(")"),
                          level);
        };
        writeProtocol(UTXT("Extrahierten Eckpunkte:"), level);
        corner("LL", pixel.ll);
        corner("LR", pixel.lr);
        corner("UR", pixel.ur);
        corner("UL", pixel.ul);
    }
    if (result)
    {
        // The product goes into the work folder, under a sub-folder named like the scan's, and
        // always as "jpg". It is also the caller's scan.working, so the steps that follow read the
        // enhanced image and no longer the input.
        result = buildTargetPath(input, workFolder() + UTXT("ContrastEnhancement"), UTXT("jpg"),
                                 product, *m_protocol);
        if (result && !UTILITIES::fileExists(input.getFullPath()))
        {
            result = false;
            writeProtocol(
                UTXT("Kontrastverbesserung kann nicht durchgeführt werden da das Bild : ") +
                    input.getFullPath() + UTXT(" nicht existiert."),
                NORMAL);
        }
        if (result)
        {
            // A bare file name is what adjustJobSettings leaves in the settings of a job. The "./"
            // in front makes the system take the program from the current folder instead of
            // searching for it.
            String program = setting(CONTRAST_PROGRAM);
            if (program.find(UTXT('/')) == String::npos)
                program = UTXT("./") + program;
            // One argument per path, whatever the scan's folder is called: a quote or "-o" in
            // its name must not become options of the program.
            StringList arguments = {
                input.getFullPath(), UTXT("-o"),           product.getFullPath(),
                UTXT("-p"),          setting(CONTRAST_P1), setting(CONTRAST_P2),
                UTXT("-i"),          setting(CONTRAST_I),  UTXT("-s"),
                setting(CONTRAST_S)};
            // The box is passed with y before x: for x from 6 to 110 and y from 8 to 212 the
            // arguments are -c 8 6 212 110. Without known corners the option is left out.
            if (pixelCornersKnown)
                arguments.insert(arguments.end(),
                                 {UTXT("-c"), UTILITIES::toString(minY), UTILITIES::toString(minX),
                                  UTILITIES::toString(maxY), UTILITIES::toString(maxX)});
            // Text for the protocol only. The first three arguments are written here with quotes
            // around the paths, which is why the loop goes on at index 3.
            String command = program + UTXT(" \"") + input.getFullPath() + UTXT("\" -o \"") +
                             product.getFullPath() + UTXT("\"");
            for (std::size_t i = 3; i < arguments.size(); ++i)
                command += UTXT(" ") + arguments[i];
            writeProtocol(UTXT("Befehl Kontrastverbesserung: ") + command, DEBUG);
            String error;
            if (runTool(program, arguments, true, error))
            {
                writeProtocol(UTXT("Kontrastverbesserung für Bild '") + input.getFullPath() +
                                  UTXT("' ausgeführt."),
                              EXTENDED);
                return true;
            }
            result = false;
            writeProtocol(UTXT("Kontrastverbesserung für Bild '") + input.getFullPath() +
                              UTXT("' fehlgeschlagen."),
                          NORMAL);
            writeProtocol(UTXT("Fehler: ") + error, NORMAL);
        }
    }
    // Every failure above ends here: a bad extent, a missing file or a failed program. The input
    // is moved away, so failScan no longer finds it at its old place and does not move it a second
    // time.
    moveAside(input, setting(DIRECTORY_FAILED_FILES_CONTRAST), EXTENDED);
    return false;
}

bool ExporterQUVAProcessing::moveContrastResult(const FileName& product)
{
    // The product's own last folder is the one enhanceContrast took over from the scan, so the
    // sub-folder in the final directory has the scan's folder name again.
    FileName target;
    if (!buildTargetPath(product, setting(DIRECTORY_CONTRAST_ENHANCEMENT), product.getExtension(),
                         target, *m_protocol))
        return false;
    if (!UTILITIES::renameFile(product.getFullPath(), target.getFullPath(), true))
    {
        // A product that cannot reach its folder is no finished scan.
        writeProtocol(UTXT("Fehler beim Verschieben der Datei ") + product.getFullPath() +
                          UTXT(" nach ") + target.getFullPath(),
                      NORMAL);
        return false;
    }
    // Runs after the product itself has left the folder, so the names that still match, "4711.*"
    // for a product "4711.jpg", are its by-products and are deleted.
    StringList companions;
    UTILITIES::listDirectory(companions, product.getDirectory(),
                             product.getBaseName() + UTXT(".*"));
    for (const String& companion : companions)
        UTILITIES::removeFile(companion);
    return true;
}

bool ExporterQUVAProcessing::checkCornerPlausibility(const Point2D& pixelUL, const Point2D& pixelUR,
                                                     const Point2D& pixelLL, const Point2D&,
                                                     const Point2D& mapUL, const Point2D& mapUR,
                                                     const Point2D& mapLL, const Point2D&)
{
    // With the check switched off every set of corners passes; the test for a finite scale in
    // rectify still follows.
    if (!isOn(RUN_PLAUSIBILITY_CHECK))
        return true;
    bool passed = false;
    // Two sides meeting in the upper left corner are enough for the comparison, so the lower right
    // corners stay unnamed in the parameter list.
    const double pixelTop = pixelUL.getDistance(pixelUR);
    const double pixelLeft = pixelUL.getDistance(pixelLL);
    if (pixelTop > 0.0 && pixelLeft > 0.0)
    {
        // Map units per pixel along the top and the left side, which should be nearly equal. Pixel
        // sides 1000 and 800 with map sides 2000 and 1600 give 2 and 2, a quotient of 1, and pass;
        // with a left map side of 400 it is 2 / 0.5 = 4 and they fail.
        const double r1 = mapUL.getDistance(mapUR) / pixelTop;
        const double r2 = mapUL.getDistance(mapLL) / pixelLeft;
        // r2 is tested first, because it is the divisor. The limits allow one direction to be
        // stretched up to twice as much as the other.
        passed = r2 > 0.0 && r1 / r2 >= 0.5 && r1 / r2 <= 2.0;
    }
    if (!passed)
        writeProtocol(UTXT("Plausibilitätscheck der Koordinaten fehlgeschlagen."), NORMAL);
    return passed;
}

// Replaces the four map corners by an exact rectangle that keeps their centre and the direction of
// their top side but takes its proportions from the pixel corners. On entry the map corners are
// the measured ones, on return the computed ones; scale is the mean number of pixels per map unit.
bool ExporterQUVAProcessing::computeMapCorners(const Point2D& pixelUL, const Point2D& pixelUR,
                                               const Point2D& pixelLL, const Point2D& pixelLR,
                                               Point2D& mapUL, Point2D& mapUR, Point2D& mapLL,
                                               Point2D& mapLR, double& scale)
{
    struct Sides
    {
        // True when the right and left sides are on average longer than top and bottom. An exact
        // square counts as not upright, so its top and bottom are taken as the long sides.
        bool upright = false;
        double short1 = 0.0;
        double short2 = 0.0;
        double long1 = 0.0;
        double long2 = 0.0;
    };
    const auto sides =
        [](const Point2D& ul, const Point2D& ur, const Point2D& ll, const Point2D& lr)
    {
        const double top = ul.getDistance(ur);
        const double bottom = lr.getDistance(ll);
        const double right = ur.getDistance(lr);
        const double left = ll.getDistance(ul);
        Sides result;
        result.upright = (right + left) / 2.0 > (bottom + top) / 2.0;
        // The sides are stored by length and not by position: upright gives top, bottom, right,
        // left, otherwise right, left, top, bottom. This lets a scan be compared with a map area
        // that is turned by a quarter.
        if (result.upright)
            result = {true, top, bottom, right, left};
        else
            result = {false, right, left, top, bottom};
        return result;
    };
    const Sides pixel = sides(pixelUL, pixelUR, pixelLL, pixelLR);
    const Sides map = sides(mapUL, mapUR, mapLL, mapLR);
    // Mean of the four side quotients, short with short and long with long. Pixel sides 1000 and
    // 800 on map sides 500 and 400 give 2 each, so the scale is 2. A map side of length zero makes
    // it infinite or not a number, which rectify tests afterwards.
    scale = (pixel.short2 / map.short2 + pixel.short1 / map.short1 + pixel.long1 / map.long1 +
             pixel.long2 / map.long2) *
            0.25;

    // Unit vector along the top side of the map corners. It carries the rotation of the area into
    // the new rectangle.
    Point2D u = mapUR - mapUL;
    u.normalize();
    // At right angles to u, towards the bottom side when y grows upwards: u = (1,0) gives v =
    // (0,-1).
    Point2D v(u.y(), -u.x());
    v.normalize();
    // Middle of the diagonal from mapUL to mapLR, taken before any corner is overwritten.
    const Point2D centre = mapUL + 0.5 * (mapLR - mapUL);
    // Half the pixel side, converted into map units: 800 pixels at scale 2 give 800 / 2 / 2 = 200.
    const double shortHalf = pixel.short1 / 2.0 / scale;
    const double longHalf = pixel.long1 / 2.0 / scale;
    // Half extents along u and v. For an area that is not upright the long side lies along u: with
    // the sides 1000 and 800 at scale 2, eu is 250 and ev is 200.
    const double eu = map.upright ? shortHalf : longHalf;
    const double ev = map.upright ? longHalf : shortHalf;
    // The corners in turn, starting at the top where v is negative. With centre (250,200), u =
    // (1,0), v = (0,-1), eu = 250 and ev = 200 they are (0,400), (500,400), (500,0) and (0,0).
    const Point2D a = centre + (-ev) * v + (-eu) * u;
    const Point2D b = centre + (-ev) * v + eu * u;
    const Point2D c = centre + ev * v + eu * u;
    const Point2D d = centre + ev * v + (-eu) * u;
    if (pixel.upright == map.upright)
    {
        mapUL.assign(a);
        mapUR.assign(b);
        mapLR.assign(c);
        mapLL.assign(d);
    }
    else
    {
        // One of the two lies on its side compared with the other, so the names move on by one
        // corner: the image's upper left corner goes to d instead of a. The rectangle itself stays
        // the same.
        mapUR.assign(a);
        mapLR.assign(b);
        mapLL.assign(c);
        mapUL.assign(d);
    }
    return true;
}

bool ExporterQUVAProcessing::readMetadata(ScanState& scan)
{
    writeProtocol(UTXT("Metadaten werden aus Datenbank gelesen."), EXTENDED);
    writeProtocol(UTXT("before DB query with NegID= '") + scan.negativeText + UTXT("'."), DEBUG);
    writeProtocol(UTXT("check Connection '") + connectionState() + UTXT("'."), DEBUG);
    runDatabaseStep(
        [&]
        {
            // The connection may have been idle while the previous scan was processed, so it is
            // checked before every read.
            m_database.reconnectIfDead(m_settings, *m_protocol);
            SACommand& command = m_selectMetadataCommand;
            command.Param(SAString("NEG_NR")).setAsLong() = scan.negativeNumber;
            writeProtocol(UTXT("command build"), DEBUG);
            command.Execute();
            writeProtocol(UTXT("DB query executed."), DEBUG);
            if (command.FetchNext())
            {
                writeProtocol(UTXT("DB fetch executed."), DEBUG);
                // Hands the current row to the XML creator while the cursor stands on it. The
                // record is completed later by analyseImage and written by exportRecord, so
                // nothing of another scan may be put into the creator in between.
                m_xmlCreator.fillFromMetadataRow(command);
                m_xmlCreator.setValue(VESKA_ISOXMLCreator::IMAGE_NAME, scan.target.getFullPath());
                m_xmlCreator.setValue(VESKA_ISOXMLCreator::ORIGINAL_IMAGE_NAME,
                                      scan.target.getFileName());
                const auto real = [&command](const char* name)
                { return command.Field(SAString(name)).asDouble(); };
                scan.map.ul = Point2D(real("ULX_M"), real("ULY_M"));
                scan.map.ur = Point2D(real("URX_M"), real("URY_M"));
                scan.map.lr = Point2D(real("LRX_M"), real("LRY_M"));
                scan.map.ll = Point2D(real("LLX_M"), real("LLY_M"));
                // Copied now, because rectify overwrites the map corners.
                scan.footprint = {scan.map.ul.x(), scan.map.ul.y(), scan.map.ur.x(),
                                  scan.map.ur.y(), scan.map.lr.x(), scan.map.lr.y(),
                                  scan.map.ll.x(), scan.map.ll.y()};
                scan.pixelState = static_cast<std::int16_t>(
                    command.Field(SAString("PIXEL_COORDS_MODIFIED")).asShort());
                // Values up to 3 describe an extraction that did not finish; processFileList turns
                // them into messages.
                scan.pixelCornersKnown = scan.pixelState > 3;
                scan.mapCoordsModified =
                    command.Field(SAString("MAP_COORDS_MODIFIED")).asShort() == 1;
                // Carried into combineProcessingStatus, so the bits of earlier runs are kept.
                scan.previous =
                    static_cast<std::int16_t>(command.Field(SAString("PROCESSED")).asShort());
                // Placeholder rows hold -1.0 here, so this one coordinate is enough to tell them
                // from rows with real map corners.
                scan.rectify = scan.map.ul.x() >= 0.0;
                if (scan.pixelCornersKnown)
                {
                    writeProtocol(UTXT("before query custom pixels "), DEBUG);
                    // Read only when they are known; otherwise the columns may still hold
                    // placeholders.
                    scan.pixel.ul = Point2D(real("ULX_F"), real("ULY_F"));
                    scan.pixel.ur = Point2D(real("URX_F"), real("URY_F"));
                    scan.pixel.lr = Point2D(real("LRX_F"), real("LRY_F"));
                    scan.pixel.ll = Point2D(real("LLX_F"), real("LLY_F"));
                    writeProtocol(UTXT("Koordinaten für Bildinhalt aus Datenbank gelesen."),
                                  EXTENDED);
                }
                writeProtocol(UTXT("DB fetch finished."), DEBUG);
            }
            else
            {
                writeProtocol(UTXT("Keine Metadaten für Negativ '") + scan.negativeText +
                                  UTXT("' (Bild: ") + scan.input.getFullPath() +
                                  UTXT(") in Datenbank gefunden."),
                              NORMAL);
                scan.ok = false;
            }
            // Closed whether or not a row was found, so the next scan can execute the same
            // command.
            command.Close();
        },
        [&](const String& detail, bool)
        {
            writeProtocol(UTXT("Fehler beim Zugriff auf die Metadaten."), NORMAL);
            writeProtocol(detail, NORMAL);
            // Nothing was changed by this query, so no rollback is asked for.
            closeConnectionAfterError(m_database.connection(), *m_protocol, false);
            scan.ok = false;
        });
    // A placeholder row has no map corners: nothing can be rectified, so the scan is no success.
    if (scan.ok && !scan.rectify)
    {
        writeProtocol(UTXT("Keine Kartenkoordinaten für Negativ '") + scan.negativeText +
                          UTXT("' in der Datenbank."),
                      NORMAL);
        scan.ok = false;
    }
    return scan.ok;
}

bool ExporterQUVAProcessing::analyseImage(ScanState& scan)
{
    getProgressHandler()->setStatus(String(UTXT("Bestimme Bilddimensionen...")));
    if (!m_imagePropertiesProgram)
    {
        writeProtocol(
            UTXT("Batchprogramm zum analysieren der Bild-Datei konnte nicht erstellt werden."),
            NORMAL);
        return false;
    }
    writeProtocol(UTXT("before image anlysis."), DEBUG);
    m_imagePropertiesProgram->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    m_imagePropertiesProgram->setProgressHandler(getProgressHandler());
    // Given the working file, so after a contrast step it is the product that gets measured and
    // not the original scan.
    if (!m_imagePropertiesProgram->runProgram({{"image", narrow(scan.working.getFullPath())}}))
    {
        writeProtocol(
            UTXT("Batchprogramm zum analysieren der Bild-Datei konnte nicht ausgeführt werden."),
            NORMAL);
        return false;
    }
    writeProtocol(UTXT("image anlysis ok."), DEBUG);
    const auto results = m_imagePropertiesProgram->getResult();
    const auto number = [&results](const char* key)
    {
        const auto found = results.find(key);
        return found == results.end() ? 0 : UTILITIES::toInt(wide(found->second));
    };
    const int width = number("imageWidth");
    const int height = number("imageHeight");
    // The corners are positions of the outermost pixels, counted from 0: an image of 1000 x 800
    // has 999 as its right and 799 as its bottom coordinate.
    const double right = static_cast<std::uint32_t>(width - 1);
    const double bottom = static_cast<std::uint32_t>(height - 1);
    scan.pixel.ul = Point2D(0.0, 0.0);
    scan.pixel.ur = Point2D(right, 0.0);
    scan.pixel.ll = Point2D(0.0, bottom);
    scan.pixel.lr = Point2D(right, bottom);
    writeProtocol(UTXT("Bilddimensionen: '") + UTILITIES::toString(width) + UTXT(" x ") +
                      UTILITIES::toString(height) + UTXT("'"),
                  EXTENDED);

    writeProtocol(UTXT("before file stats."), DEBUG);
    struct stat status = {};
    if (!UTILITIES::getFileStatus(scan.working.getFullPath(), status))
    {
        writeProtocol(UTXT("Fehler beim Ermitteln der Bildgröße."), NORMAL);
        return false;
    }
    writeProtocol(UTXT("file stats ok."), DEBUG);
    // Shifting by 20 bits divides by 1048576 and drops the rest, so with a limit of 20 a file of
    // 20.9 MB still counts as low resolution and one of 21 MB does not.
    const auto megabytes = static_cast<unsigned long long>(status.st_size) >> 20;
    const auto limit = static_cast<unsigned int>(UTILITIES::toInt(setting(MAX_LOW_RES_FILE_SIZE)));
    const bool low = megabytes <= limit;
    // Only prepared here. updateStatus stores it after the image and the XML have been written.
    scan.status =
        combineProcessingStatus(low, scan.pixelCornersKnown, scan.mapCoordsModified, scan.previous);
    // Has to be set before exportRecord runs, since the size class is not part of the database
    // row.
    m_xmlCreator.setValue(VESKA_ISOXMLCreator::IS_HIGHRES, low ? UTXT("0") : UTXT("1"));
    writeProtocol(UTXT("Bildgröße: '") + UTILITIES::toString(megabytes) + UTXT("' MB."), EXTENDED);
    return true;
}

bool ExporterQUVAProcessing::rectify(ScanState& scan)
{
    const auto logText = [](const Point2D& pixel, const Point2D& map)
    {
        return UTXT("'") + twoDecimals(pixel.x()) + UTXT("', '") + twoDecimals(pixel.y()) +
               UTXT("', '") + twoDecimals(map.x()) + UTXT("', '") + twoDecimals(map.y()) +
               UTXT("'");
    };
    const auto writeCorners = [&](const char* source, unsigned int level)
    {
        const std::pair<const char*, std::pair<const Point2D*, const Point2D*>> corners[] = {
            {"LL", {&scan.pixel.ll, &scan.map.ll}},
            {"LR", {&scan.pixel.lr, &scan.map.lr}},
            {"UR", {&scan.pixel.ur, &scan.map.ur}},
            {"UL", {&scan.pixel.ul, &scan.map.ul}}};
        for (const auto& [name, points] : corners)
            writeProtocol(UTXT("Koordinaten (") + wide(name) + UTXT(") - ") + wide(source) +
                              UTXT(": ") + logText(*points.first, *points.second),
                          level);
    };
    // Tested on the measured map corners, before computeMapCorners replaces them: the computed
    // rectangle takes its proportions from the image and could no longer show a mismatch.
    const bool plausible =
        checkCornerPlausibility(scan.pixel.ul, scan.pixel.ur, scan.pixel.ll, scan.pixel.lr,
                                scan.map.ul, scan.map.ur, scan.map.ll, scan.map.lr);
    // The protocol gets the corners in either case, but after a failed check at the normal level,
    // so the reason can be seen without extended output.
    writeCorners("Lumaro", plausible ? EXTENDED : NORMAL);
    if (!plausible)
        return false;
    // Changes scan.map in place. The control points below are built from the computed rectangle,
    // while scan.footprint keeps the corners from the database.
    computeMapCorners(scan.pixel.ul, scan.pixel.ur, scan.pixel.ll, scan.pixel.lr, scan.map.ul,
                      scan.map.ur, scan.map.ll, scan.map.lr, scan.scale);
    // Without the plausibility check degenerate corners get here; the program could only fail
    // on them, so the scan fails with its own reason.
    bool finite = std::isfinite(scan.scale) && scan.scale > 0.0;
    // One coordinate that is infinite or not a number spoils the whole set, because all four
    // corners become control points.
    for (const Point2D* point : {&scan.map.ul, &scan.map.ur, &scan.map.ll, &scan.map.lr})
        finite = finite && std::isfinite(point->x()) && std::isfinite(point->y());
    if (!finite)
    {
        writeProtocol(UTXT("Die Eckkoordinaten von Bild '") + scan.input.getFullPath() +
                          UTXT("' ergeben keinen gültigen Maßstab."),
                      NORMAL);
        return false;
    }
    if (!m_rectificationProgram)
        return true;
    writeCorners("berechnet", EXTENDED);
    const auto controlPoint = [](const Point2D& pixel, const Point2D& map)
    {
        // Image position first, then map position, joined by "#":
        // "999.00#0.00#389123.46#5712000.00".
        return narrow(twoDecimals(pixel.x()) + UTXT("#") + twoDecimals(pixel.y()) + UTXT("#") +
                      twoDecimals(map.x()) + UTXT("#") + twoDecimals(map.y()));
    };
    String box;
    // The image corners in the order ul, ur, lr, ll, joined without a leading "#". An image of
    // 1000 x 800 gives "0#0#999#0#999#799#0#799".
    for (const Point2D* point : {&scan.pixel.ul, &scan.pixel.ur, &scan.pixel.lr, &scan.pixel.ll})
        box += (box.empty() ? String() : UTXT("#")) + streamed(point->x()) + UTXT("#") +
               streamed(point->y());
    // A polynomial of first order has three coefficients for each axis, so three points would
    // determine it and the fourth is one more than needed. The points are numbered in the same
    // order as in the bounding box, and the time limit comes from the timeout setting.
    const IMGJOBS::BatchProgram::ParameterMap parameters = {
        {"image", narrow(scan.working.getFullPath())},
        {"output", narrow(scan.target.getFullPath())},
        {"projectionName", narrow(setting(PROJECTION_IN))},
        {"projectionParameters", narrow(m_settings.getDependentValues(PROJECTION_IN))},
        {"spheroidName", narrow(setting(SPHEROID_IN))},
        {"datumName", narrow(setting(DATUM_IN))},
        {"mapUnits", narrow(setting(MAP_UNITS_IN))},
        {"nGCPs", "4"},
        {"polynomialOrder", "1"},
        {"point_1", controlPoint(scan.pixel.ul, scan.map.ul)},
        {"point_2", controlPoint(scan.pixel.ur, scan.map.ur)},
        {"point_3", controlPoint(scan.pixel.lr, scan.map.lr)},
        {"point_4", controlPoint(scan.pixel.ll, scan.map.ll)},
        {"interpolationMethod", narrow(setting(INTERPOLATION_METHOD))},
        {"inCoordinateType", "file"},
        {"calibrateOnly", "false"},
        {"waitTime", narrow(setting(PROCESS_TIMEOUT))},
        {"boundingBox", narrow(box)},
    };
    m_rectificationProgram->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    m_rectificationProgram->setProgressHandler(getProgressHandler());
    if (m_rectificationProgram->runProgram(parameters))
    {
        writeProtocol(UTXT("Bild-Datei '") + scan.target.getFullPath() + UTXT("' erstellt."),
                      EXTENDED);
        return true;
    }
    writeProtocol(UTXT("Fehler beim rektifizieren der Bild-Datei '") + scan.target.getFullPath() +
                      UTXT("'."),
                  NORMAL);
    return false;
}

bool ExporterQUVAProcessing::updateStatus(ScanState& scan)
{
    writeProtocol(UTXT("before db update "), DEBUG);
    // Becomes true only after the statement has run and the command is closed, so an exception
    // anywhere before that leaves the scan failed.
    bool updated = false;
    runDatabaseStep(
        [&]
        {
            m_database.reconnectIfDead(m_settings, *m_protocol);
            m_updateProcessedCommand.Param(SAString("NEG_NR")).setAsLong() = scan.negativeNumber;
            // The combined value, with the bits that the row already had, so writing it does not
            // lose what earlier runs recorded.
            m_updateProcessedCommand.Param(SAString("PROCESSED")).setAsShort() = scan.status;
            m_updateProcessedCommand.Param(SAString("MASSTAB_BERECHNET")).setAsDouble() =
                scan.scale;
            m_updateProcessedCommand.Execute();
            writeProtocol(UTXT("Processing-Status in Datenbank auf: '") +
                              UTILITIES::toString(static_cast<int>(scan.status)) +
                              UTXT("' aktualisiert."),
                          EXTENDED);
            m_updateProcessedCommand.Close();
            updated = true;
        },
        // Only a failure the database reported is rolled back.
        [this](const String& detail, bool reportedByDatabase)
        {
            writeProtocol(UTXT("Fehler Aktualisieren des Processing-Status."), NORMAL);
            writeProtocol(detail, NORMAL);
            closeConnectionAfterError(m_database.connection(), *m_protocol, reportedByDatabase);
        });
    return updated;
}

void ExporterQUVAProcessing::failScan(ScanState& scan, std::size_t index)
{
    // enhanceContrast and the branch for missing corners may have moved the input already. Only a
    // file still at its old place is moved here.
    if (UTILITIES::fileExists(scan.input.getFullPath()))
        moveAside(scan.input, setting(DIRECTORY_FAILED_FILES_ORVANE), NORMAL);
    writeProtocol(UTXT("Fehler beim bearbeiten der Datei : ") + scan.input.getFullPath(), NORMAL);
    // Counted once per scan, since processFileList ends each scan either here or in its success
    // branch. The index is the position in the list that exportData passes to writeFailedFiles.
    ++m_failedCount;
    if (m_writeFailedDataSets)
        addFailedDataSet(index);
}

// Runs every file of one folder through the steps and returns how many succeeded. A step is
// entered only while scan.ok is true, and a failure ends that scan but not the loop. The two
// progress values are the share of the bar that belongs to this folder.
unsigned int ExporterQUVAProcessing::processFileList(const StringList& files,
                                                     unsigned int progressStart,
                                                     unsigned int progressEnd)
{
    writeProtocol(UTXT("enter processFileList with '") +
                      UTILITIES::toString(static_cast<unsigned long>(files.size())) +
                      UTXT("' files."),
                  DEBUG);
    // Also keeps the division by count below from dividing by zero.
    if (files.empty())
        return 0;
    const std::size_t count = files.size();
    const std::size_t step = std::max<std::size_t>(count / 50, 1);
    // Progress per file: a share from 25 to 50 with 100 files gives 0.25, so file 40 reports 25 +
    // 40 * 0.25 = 35.
    const double factor =
        static_cast<double>(progressEnd - progressStart) / static_cast<double>(count);
    const String apollo = setting(APOLLO_DATA_DIRECTORY);
    const bool useDefiniens = isOn(USE_DEFINIENS);
    const bool useContrast = isOn(USE_CONTRAST_PROGRAM);
    unsigned int succeeded = 0;

    for (std::size_t i = 0; i < count && !isCanceled(); ++i)
    {
        // A fresh state for each file; without the contrast step the input is also the working
        // file.
        ScanState scan;
        scan.input = FileName(files[i]);
        scan.working = scan.input;
        writeProtocol(UTXT("Bearbeitung der Bild-Datei '") + scan.input.getFullPath() + UTXT("'."),
                      EXTENDED);
        // The output path is fixed first, because readMetadata enters it into the XML record.
        scan.ok = buildTargetPath(scan.input, apollo, setting(OUTPUT_FILE_FORMAT), scan.target,
                                  *m_protocol);
        scan.negativeText = scan.input.getBaseName();
        scan.negativeNumber = UTILITIES::toInt(scan.negativeText);
        if (scan.ok)
            readMetadata(scan);
        if (scan.ok && !scan.pixelCornersKnown && (useDefiniens || useContrast))
        {
            // Both optional tools depend on the corners of the image content, so a scan without
            // them cannot go on. With both switched off the scan continues without them, as
            // analyseImage sets the corners from the image size.
            scan.ok = false;
            writeProtocol(UTXT("Fehler beim extrahieren der Eckkoordinaten."), NORMAL);
            // Corners are unknown only for states up to 3, so one of the branches below always
            // supplies a text.
            const char* reason = nullptr;
            if (scan.pixelState < 1)
                reason = "Extraktion wurde nicht gestartet.";
            else if (scan.pixelState == 1)
                reason = "Extraktion wurde nach dem Öffnen des Bildes abgebrochen.";
            else if (scan.pixelState == 2)
                reason = "Extraktion wurde da das Bild nicht analysiert werden konnte (8Bit, zu "
                         "viel/wenig Kontrast, Fläche zu klein).";
            else if (scan.pixelState == 3)
                reason = "Extraktion wurde abgeschlossen aber die Koordinaten wurden nicht in die "
                         "Datenbank geschrieben.";
            if (reason)
                writeProtocol(wide(reason), NORMAL);
            // Moved here to the folder for failed extractions. failScan runs for this scan as
            // well, but then finds the input gone.
            moveToDefiniensFailed(scan.input);
        }
        if (scan.ok && useContrast)
        {
            getProgressHandler()->setStatus(
                String(UTXT("Kontrastverbesserung wird durchgeführt ...")));
            // On success scan.working names the enhanced product. The input stays where it is
            // until the whole chain has succeeded.
            scan.ok = enhanceContrast(scan.input, scan.working, scan.pixelCornersKnown, scan.pixel);
        }
        if (scan.ok)
            scan.ok = analyseImage(scan);
        if (scan.ok && scan.rectify)
        {
            getProgressHandler()->setStatus(String(UTXT("Rektifiziere Bilddaten ...")));
            scan.ok = rectify(scan);
        }
        if (scan.ok && useContrast)
            scan.ok = moveContrastResult(scan.working);
        if (scan.ok && scan.rectify)
        {
            // The order of the last steps matters: the XML needs the finished image data, the row
            // is marked as processed only once the XML is written, and the image is announced
            // last.
            writeProtocol(UTXT("before xml export"), DEBUG);
            scan.ok = m_xmlCreator.exportRecord();
        }
        if (scan.ok && scan.rectify)
            scan.ok = updateStatus(scan);
        if (scan.ok && scan.rectify)
            scan.ok = integrateImage(scan.target, scan.footprint);
        if (scan.ok)
        {
            if (isOn(DELETE_INPUT_IMAGES))
            {
                // Deleted only now, when no later step can fail the scan and need the original
                // again.
                UTILITIES::removeFile(scan.input.getFullPath());
                writeProtocol(UTXT("Bild-Datei '") + scan.input.getFullPath() + UTXT("' gelöscht."),
                              EXTENDED);
            }
            ++succeeded;
            writeProtocol(UTXT("Bild-Datei '") + scan.input.getFullPath() +
                              UTXT("' erfolgreich bearbeitet."),
                          NORMAL);
        }
        else
            failScan(scan, i);
        // Two folders out of very many can round to the same percentage; there is then nothing to
        // report between them.
        if (progressEnd != progressStart && i % step == 0)
        {
            writeProtocol(UTXT("send progress"), DEBUG);
            getProgressHandler()->setProgress(static_cast<std::uint32_t>(
                static_cast<double>(progressStart) + static_cast<double>(i) * factor));
        }
    }
    return succeeded;
}

// Does nothing in this class and lets the scan count as finished. ExporterQUVAIntegration
// overrides it to register the image, and a false from there fails the scan.
bool ExporterQUVAProcessing::integrateImage(const FileName&, const std::vector<double>&)
{
    return true;
}
} // namespace ORVANE
