/*
 * Adds images to the Apollo catalogue, replaces images already there, or refreshes only the
 * metadata of their entries, one record at a time according to the chosen mode. initExport must
 * run first: it connects to the catalogue and the database, prepares three SQL commands and takes
 * back or finishes swaps that an earlier process left. exportDataSet then passes one catalogue
 * entry through the steps: the checks fill or reject it, the METADATA row is updated and read back
 * into both the entry and the XML creator, and the catalogue change comes last. A replacement goes
 * through CatalogueImageSwap, whose journal lets files and entry be put back. The commands, the
 * two connections and the XML creator are shared by the records, so each step leaves its command
 * closed for the next.
 */
#include "ExporterQUVADatenupdate.h"

#include "apollo/AggregateItem.h"
#include "apollo/AggregateQuery.h"
#include "apollo/GranuleQuery.h"
#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "utilities/FileSystem.h"
#include "utilities/GeometryJson.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <limits>

namespace ORVANE
{
using APOLLO_LIB::CatalogItemList;
using APOLLO_LIB::CatalogQuery;
using APOLLO_LIB::GranuleItem;
using UTILITIES::FileName;
using UTILITIES::Line2D;
using UTILITIES::Protocol;
using UTILITIES::String;
using UTILITIES::StringList;

// The constructor hands this key to the base class twice, together with create.
const String ExporterQUVADatenupdate::TYPE_KEY = UTXT("Veska Datenupdate");

namespace
{
constexpr unsigned int NORMAL = Protocol::NORMAL_OUTPUT;
constexpr unsigned int EXTENDED = Protocol::EXTENDED_OUTPUT;
constexpr unsigned int DEBUG = Protocol::DEBUG_OUTPUT;

// Keys of the settings and, for IMAGE, of the record's field; the constructor declares them and
// setting or getValue reads them by the same text.
const String IMAGE = UTXT("IMAGE");
const String MODE = UTXT("mode");
const String AGGREGATE_NAME = UTXT("AggregateName");
const String GEOREF_QUALITY = UTXT("GeorefQuality");
const String DELETE_INPUT_IMAGES = UTXT("DeleteInputImages");
const String DB_XML_MAPPING = UTXT("DB_XMLMapping");

// These texts serve both as the stored value of the mode setting, which exportDataSet compares,
// and as the key that translate gets for messages. Changing one therefore changes what a stored
// setting must contain.
const char* const MODE_ADD = "Add new image data";
const char* const MODE_UPDATE = "Update image data";
const char* const MODE_METADATA = "Update metadata only";

const char* const EXISTS_METADATA = "select NEG_NR from METADATA where NEG_NR=:NEG_NR";
const char* const SELECT_METADATA = "select * from METADATA where NEG_NR=:NEG_NR";
// writeMetadataValues binds every parameter named here: NEG_NR, MASSTAB and the nine names in
// WRITTEN_REALS. A column added to the statement must be added there and in WrittenValues too, or
// its parameter stays unbound and a rollback does not restore it.
const char* const UPDATE_METADATA =
    "update METADATA set MASSTAB=:MASSTAB,MASSTAB_BERECHNET=:MASSTAB_BERECHNET,ULX_M=:ULX_M,"
    "ULY_M=:ULY_M,URX_M=:URX_M,URY_M=:URY_M,LRX_M=:LRX_M,LRY_M=:LRY_M,LLX_M=:LLX_M,LLY_M=:LLY_M "
    "where NEG_NR = :NEG_NR";

// The real-number columns of METADATA that the update writes, in the order of
// WrittenValues::reals.
const char* const WRITTEN_REALS[] = {
    "MASSTAB_BERECHNET", "ULX_M", "ULY_M", "URX_M", "URY_M", "LRX_M", "LRY_M", "LLX_M", "LLY_M"};

// Extensions of the files that belong to an image beside it.
const char* const SIDE_EXTENSIONS[] = {"j2i", "ige", "aux", "rrd", "rge"};

String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Works on a copy because setExtension changes the object it is called on; 123456.tif with txt
// gives the path of 123456.txt in the same folder.
String withExtension(const FileName& file, const String& extension)
{
    FileName copy = file;
    copy.setExtension(extension);
    return copy.getFullPath();
}

// The negative number of an image: its base name read as an integer (0 for no number).
long negativeNumber(const String& baseName) { return UTILITIES::toInt(baseName); }

// Runs a database step; a failure is reported with its detail and closes the connection, so that
// the next step connects again.
template <typename Step>
bool runDatabaseStep(Step step, SAConnection& connection, Protocol& protocol)
{
    // The step's own false, for example for a missing row, is an ordinary result and leaves the
    // connection open. Only a failure that guardWork catches reaches the handler, whose false then
    // becomes the result.
    return WorkflowDatabase::guardWork(
        step,
        [&](const String& detail, bool)
        {
            protocol.writeLine(UTXT("Fehler beim Zugriff auf die Metadaten."), NORMAL);
            protocol.writeLine(detail, NORMAL);
            // The commands are used again for the next record; closing here makes reconnectIfDead
            // at the start of the next step set up a working connection instead of carrying on
            // with a broken one.
            closeConnectionAfterError(connection, protocol, false);
            return false;
        });
}
} // namespace

// Declares the record's one input, the image path, and the settings with their validators,
// defaults and dependence on the mode.
ExporterQUVADatenupdate::ExporterQUVADatenupdate()
    : Exporter(TYPE_KEY, TYPE_KEY, &ExporterQUVADatenupdate::create)
{
    using UTILITIES::Validator;
    declareExportElement(IMAGE, UTILITIES::createValidator(Validator::STRING_TYPE, false, {}),
                         false);
    // Fixes the arguments that are the same for each setting of this exporter, so that the calls
    // below show only what differs.
    const auto item = [this](const String& key, int number, const char* label,
                             const String& defaultValue, const char* description, bool dependent,
                             const String& type, bool optional, const StringList& properties)
    {
        m_settings.addItem(key, number, wide(label), defaultValue, wide(description), false,
                           dependent, false,
                           UTILITIES::createValidator(type, optional, properties));
    };
    StringList modes;
    // A choice is written as value#label. Both halves are the same text here, so the stored value
    // is exactly the one exportDataSet compares with.
    for (const char* mode : {MODE_ADD, MODE_UPDATE, MODE_METADATA})
        modes.push_back(wide(mode) + UTXT("#") + wide(mode));
    item(MODE, 150, "Processing mode", wide(MODE_UPDATE), "Select mode for data processing.", false,
         Validator::STRING_TYPE, false, modes);
    item(AGGREGATE_NAME, 160, "Aggregate name", UTXT("ROOT"),
         "Parent aggregate name to catalogue image under.", true, Validator::STRING_TYPE, false,
         {});
    // The part before # is what gets stored: choosing Medium Quality stores 20, which
    // setGranuleFlags turns into the integer flag GEOREF_QUALITY.
    item(GEOREF_QUALITY, 170, "Georef quality", UTXT("20"), "Value of flag GEOREF_QUALITY.", true,
         Validator::STRING_TYPE, false,
         {UTXT("10#Bad Quality"), UTXT("20#Medium Quality"), UTXT("30#Good  Quality")});
    ConnectionParameterHelper helper;
    helper.declareApolloParameters(m_settings, 200);
    helper.declareDBParameters(m_settings, 250);
    item(DELETE_INPUT_IMAGES, 301, "Delete input images", UTXT("false"),
         "Delete input images when processing was successful?", true, Validator::BOOLEAN_TYPE,
         false, {});
    item(DB_XML_MAPPING, 3000, "File for database mapping", String(),
         "Select file to map data from database for XML Export.", false, Validator::PATH_TYPE, true,
         {UTXT("false"), UTXT("true"), UTXT("false")});
    // Lists which dependent settings belong to which mode. The aggregate name counts only when
    // adding, since a replacement keeps the parent of the entry found; a metadata update uses none
    // of the three.
    m_settings.setDependencies(
        MODE, {{wide(MODE_ADD), {AGGREGATE_NAME, GEOREF_QUALITY, DELETE_INPUT_IMAGES}},
               {wide(MODE_UPDATE), {GEOREF_QUALITY, DELETE_INPUT_IMAGES}},
               {wide(MODE_METADATA), {}}});
}

ExporterQUVADatenupdate::~ExporterQUVADatenupdate() = default;

Exporter* ExporterQUVADatenupdate::create() { return new ExporterQUVADatenupdate(); }

// Settings are read anew at each call, so no copy of a value has to be kept in step with
// m_settings.
String ExporterQUVADatenupdate::setting(const String& key) const
{
    // The cast lets this const method call getValue, which is not available on a const Settings
    // object.
    return const_cast<UTILITIES::Settings&>(m_settings).getValue(key);
}

// Prepares the run. A failed XML or database set-up makes the result false, while a failed
// catalogue connection is only remembered in m_catalogueConnected and reported by queryCatalogue.
bool ExporterQUVADatenupdate::initExport(const StringList&)
{
    getProgressHandler()->setStatus(String(UTXT("Apolloverbindung wird aufgebaut...")));
    // A failed connection shows in the first catalogue step, with the service's reason.
    m_catalogueConnected =
        m_catalogService.connect(ConnectionParameterHelper().readApolloParameters(m_settings));
    // A failure here does not end the method: the database is still started, so one run can report
    // both problems.
    bool result = m_isoCreator.init(setting(DB_XML_MAPPING), m_settings, m_protocol);
    if (result)
        writeProtocol(UTXT("XML Exporter initialisiert."), EXTENDED);
    else
        writeProtocol(m_isoCreator.getErrorMessage(), NORMAL);
    getProgressHandler()->setStatus(String(UTXT("Datenbankverbindung wird aufgebaut...")));
    // Pairs each command with its SQL text, so the steps below only have to bind parameters and
    // execute.
    if (!m_database.start(m_settings, *m_protocol,
                          {{&m_existsCommand, EXISTS_METADATA},
                           {&m_selectCommand, SELECT_METADATA},
                           {&m_updateCommand, UPDATE_METADATA}}))
        result = false;
    // This must come before the first record. A new swap of the same image uses the same temporary
    // names and would overwrite the old copies that an abandoned journal still needs. A swap that
    // cannot be taken back does not stop the run.
    if (result)
        recoverAbandonedSwaps();
    return result;
}

bool ExporterQUVADatenupdate::finishExport() { return m_database.finish(*m_protocol); }

// Handles one record. The checks that only read come first, the METADATA row is written next and
// the catalogue is changed last, so a record rejected by a check has changed nothing.
bool ExporterQUVADatenupdate::exportDataSet(const StringList&, const Record& record)
{
    const String mode = setting(MODE);
    const bool add = mode == wide(MODE_ADD);
    const bool update = mode == wide(MODE_UPDATE);
    String path;
    getValue(path, IMAGE, record);
    const FileName image(path);
    Line2D footprint;
    double scale = 0.0;
    Granule entry = std::make_shared<GranuleItem>();

    // A metadata update needs neither the image nor its text file. The footprint then stays empty
    // and the scale 0, which does no harm because updateMetadataRow is skipped under the same
    // condition.
    if ((add || update) && !checkImageFile(image, footprint, scale))
        return false;
    if (!checkNegativeNumber(image))
        return false;
    const String baseName = image.getBaseName();
    if (!checkMetadataExists(baseName))
        return false;
    // When adding, success means that no entry exists and entry stays the empty item made above;
    // in the other modes entry becomes a copy of the one found.
    if (!findCatalogueEntry(image, add, entry))
        return false;
    // The entry as the catalogue holds it, to put back should its replacement fail.
    const Granule original = std::make_shared<GranuleItem>(*entry);
    // Filled only for a replacement. updateMetadataRow stores the row's old values here before it
    // overwrites them, and replaceImage writes them back when the swap fails.
    WrittenValues before;
    // Only a replacement can be rolled back.
    if ((add || update) &&
        !updateMetadataRow(baseName, footprint, scale, update ? &before : nullptr))
        return false;
    // Runs after the row update on purpose: IMAGE_SCALE and the XML values are read from the row,
    // so an earlier read would pass on the old scale.
    if (!loadMetadata(image, add, entry))
        return false;

    bool done = false;
    if (add)
    {
        // Gives the entry its parent and its file, both of which addItems needs in the step below.
        done = resolveParentAggregate(entry, image);
        // An old record beside the image goes only once the image has its place.
        if (done)
        {
            // The suffix is appended to the full name, not put in place of the extension:
            // 123456.tif has 123456.tif.xml beside it.
            const String document = image.getFullPath() + UTXT(".xml");
            if (UTILITIES::fileExists(document))
                UTILITIES::removeFile(document);
            done = addAndDocument(entry, footprint);
        }
    }
    else if (update)
        done = replaceImage(image, entry, original, footprint, before);
    else
    {
        // Sends the entry with the values loadMetadata has just put into it. This branch reports
        // its own result and returns, so no XML record is written and no input file is removed.
        if (!m_catalogService.updateItems({entry}))
        {
            writeProtocol(UTXT("Fehler beim Aktualisieren der Metadaten für Bilddatei ") +
                              baseName + UTXT(". Fehler: ") + m_catalogService.getErrorMessage(),
                          NORMAL);
            return false;
        }
        writeProtocol(UTXT("Die Metadaten der Bilddatei ") + baseName +
                          UTXT(" wurde erfolgreich im ERDAS Apollo Katalog aktualisiert."),
                      NORMAL);
        return true;
    }
    // Common end for a failed add or replacement. The message takes its detail from the catalogue
    // service, which is why the steps before clear or set that text with care.
    if (!done)
    {
        writeProtocol(UTXT("Die Bilddatei ") + image.getFullPath() +
                          UTXT(" konnte nicht in den ERDAS Apollo Katalog integriert werden. "
                               "Fehler: ") +
                          m_catalogService.getErrorMessage(),
                      NORMAL);
        return false;
    }
    // Reached only after the catalogue, and the XML record with it, has been completed; before
    // that the input files may still be needed for another attempt.
    removeInputFiles(image, update);
    if (add)
        writeProtocol(UTXT("Bilddatei ") + image.getFullPath() +
                          UTXT(" wurde erfolgreich zum ERDAS Apollo Katalog hinzugefügt."),
                      NORMAL);
    else
        writeProtocol(UTXT("Bilddatei ") + image.getFullPath() +
                          UTXT(" wurde erfolgreich im ERDAS Apollo Katalog aktualisiert."),
                      NORMAL);
    return true;
}

// Adds the entry to the catalogue and then writes the XML record from the values that loadMetadata
// left in m_isoCreator, so loadMetadata must have run for the same image.
bool ExporterQUVADatenupdate::addAndDocument(const Granule& entry, const Line2D& footprint)
{
    entry->m_footprint.setValue(footprint);
    setGranuleFlags(entry);
    std::map<String, String> added;
    // An error text left by an earlier call would otherwise turn up as the reason in
    // exportDataSet's failure message.
    m_catalogService.clearErrorMessage();
    if (!m_catalogService.addItems({entry}, added))
        return false;
    if (!m_isoCreator.exportRecord())
    {
        writeProtocol(m_isoCreator.getErrorMessage(), NORMAL);
        return false;
    }
    return true;
}

bool ExporterQUVADatenupdate::checkImageFile(const FileName& image, Line2D& footprint,
                                             double& scale)
{
    if (!UTILITIES::fileExists(image.getFullPath()))
    {
        writeProtocol(UTXT("Die Bilddatei ") + image.getFullPath() +
                          UTXT(" existiert nicht an der angegebenen Stelle im Dateisystem."),
                      NORMAL);
        return false;
    }
    // Footprint and scale come from a text file with the image's name and the extension txt, so
    // 123456.tif needs 123456.txt beside it.
    FileName text = image;
    text.setExtension(UTXT("txt"));
    return readRectificationTextFile(text, footprint, scale);
}

// Reads lines of the form key=value and takes the keys scale and boundingBox in whatever order
// they stand; other lines are skipped. When a key is repeated, the later usable line wins. Both
// must have been found for the result to be true.
bool ExporterQUVADatenupdate::readRectificationTextFile(const FileName& text, Line2D& footprint,
                                                        double& scale)
{
    const String path = text.getFullPath();
    if (!UTILITIES::fileExists(path))
    {
        writeProtocol(UTXT("Die Textdatei ") + path +
                          UTXT(" existiert nicht an der angegebenen Stelle im Dateisystem."),
                      NORMAL);
        return false;
    }
    std::ifstream stream(UTILITIES::wideToNarrow(path));
    if (!stream.is_open())
    {
        writeProtocol(UTXT("Die Textdate ") + path + UTXT(" kann nicht gelesen werden."), NORMAL);
        return false;
    }
    // Separate flags are needed because the caller's start values, a scale of 0 and an empty
    // footprint, do not tell whether a line was read.
    bool scaleFound = false;
    bool footprintFound = false;
    const String parseError =
        UTXT("Fehler beim Parsen der 'Bounding Box' aus Textdatei ") + path + UTXT(".");
    std::string narrowLine;
    while (std::getline(stream, narrowLine))
    {
        String line = wide(narrowLine);
        // getline removes only the line feed. In a file with Windows line ends the carriage return
        // would otherwise stay at the end of the value.
        if (!line.empty() && line.back() == UTXT('\r'))
            line.pop_back();
        // A byte order mark at the start of the file would become part of the first key, so that a
        // first line scale=5000 would not be recognised.
        if (!line.empty() && line.front() == UTXT('\xFEFF'))
            line.erase(0, 1);
        StringList parts;
        UTILITIES::split(line, parts, UTXT("="));
        // Passes over lines without an equals sign and also lines with more than one, since those
        // do not split into exactly a key and a value.
        if (parts.size() != 2)
            continue;
        if (parts[0] == UTXT("scale"))
        {
            scale = UTILITIES::toDouble(parts[1]);
            scaleFound = true;
        }
        else if (parts[0] == UTXT("boundingBox"))
        {
            Line2D read;
            if (!UTILITIES::readGeometryJson(read, parts[1]))
            {
                // Unreadable geometry ends the reading, whereas a wrong number of points below is
                // reported and reading goes on. Either way the flags decide the result after the
                // loop.
                writeProtocol(parseError, NORMAL);
                break;
            }
            // updateMetadataRow reads the points 0 to 3 and writes them to four pairs of columns,
            // so a shape with any other number of points is not accepted.
            if (read.getNumberOfPoints() == 4)
            {
                footprint = read;
                footprintFound = true;
            }
            else
                writeProtocol(parseError, NORMAL);
        }
    }
    if (!scaleFound || !footprintFound)
    {
        writeProtocol(UTXT("Maßstab und/oder 'Bounding Box' konnten nicht aus Textdatei ") + path +
                          UTXT(" gelesen werden."),
                      NORMAL);
        return false;
    }
    return true;
}

bool ExporterQUVADatenupdate::checkNegativeNumber(const FileName& image)
{
    // Only the length is tested, without the extension. Whether the name stands for a known
    // negative is decided by checkMetadataExists, which looks for its row.
    if (image.getBaseName().size() == 6)
        return true;
    writeProtocol(UTXT("Die Bilddatei ") + image.getBaseName() + UTXT(" muss 6stellig sein."),
                  NORMAL);
    return false;
}

// Asks only whether the row exists, so that an image without metadata is rejected before the
// catalogue is searched or the table written.
bool ExporterQUVADatenupdate::checkMetadataExists(const String& baseName)
{
    return runDatabaseStep(
        [&]
        {
            // Stands inside the guarded step so that a failed reconnection is reported in the same
            // way as a failed query.
            m_database.reconnectIfDead(m_settings, *m_protocol);
            m_existsCommand.Param(SAString("NEG_NR")).setAsLong() = negativeNumber(baseName);
            m_existsCommand.Execute();
            writeProtocol(UTXT("DB query executed."), DEBUG);
            const bool found = m_existsCommand.FetchNext();
            // Closed before the result is looked at, so that the command is free for the next
            // record on both paths.
            m_existsCommand.Close();
            if (!found)
            {
                writeProtocol(UTXT("Für die Bilddatei ") + baseName +
                                  UTXT(" gibt es keine Metadaten in der 'Lumaro-DB."),
                              NORMAL);
                return false;
            }
            writeProtocol(UTXT("Metadaten für Datei.") + baseName + UTXT(" gefunden."), EXTENDED);
            return true;
        },
        m_database.connection(), *m_protocol);
}

// Writes scale and corners to the image's row. With before given, the old values are read first in
// the same step; if that read fails, the step ends and nothing is overwritten.
bool ExporterQUVADatenupdate::updateMetadataRow(const String& baseName, const Line2D& footprint,
                                                double scale, WrittenValues* before)
{
    return runDatabaseStep(
        [&]
        {
            m_database.reconnectIfDead(m_settings, *m_protocol);
            if (before)
                readWrittenValues(baseName, *before);
            // MASSTAB is an integer column: the scale rounded; the computed scale keeps it all.
            const double rounded = std::round(scale);
            // The comparison is negated so that a scale that is not a number fails it as well,
            // since every comparison with NaN is false. Casting such a value or one beyond the
            // range to long would be undefined; the exception leaves the step before the row is
            // written.
            if (!(std::fabs(rounded) <= static_cast<double>(std::numeric_limits<long>::max())))
                throw std::runtime_error("scale out of range");
            WrittenValues values;
            values.scale = static_cast<long>(rounded);
            // The unrounded scale goes to MASSTAB_BERECHNET, the first name in WRITTEN_REALS: a
            // scale of 4999.7 is stored there as it is and as 5000 in MASSTAB.
            values.reals[0] = scale;
            for (std::size_t i = 0; i < 4; ++i)
            {
                // Point 0 goes to reals 1 and 2, which are ULX_M and ULY_M, and point 3 to reals 7
                // and 8, which are LLX_M and LLY_M. The order of the corners in the text file
                // therefore decides which columns they land in.
                values.reals[1 + 2 * i] = footprint.getPoint(i).x();
                values.reals[2 + 2 * i] = footprint.getPoint(i).y();
            }
            writeMetadataValues(baseName, values);
            writeProtocol(UTXT("Datensatz ") + baseName + UTXT(" in Lumaro-DB aktualisiert."),
                          EXTENDED);
            return true;
        },
        m_database.connection(), *m_protocol);
}

// Reads the columns that writeMetadataValues writes. Database errors are not handled here but pass
// to the guarded step that calls it.
void ExporterQUVADatenupdate::readWrittenValues(const String& baseName, WrittenValues& values)
{
    // Starts from empty values, so a column that is null stays without a value and is later
    // written back as null rather than as 0.
    values = WrittenValues();
    SACommand& row = m_selectCommand;
    row.Param(SAString("NEG_NR")).setAsLong() = negativeNumber(baseName);
    row.Execute();
    if (row.FetchNext())
    {
        // Tells a row whose columns are all null from a row that was not found; restoreMetadataRow
        // writes only in the first case.
        values.read = true;
        const SAField& masstab = row.Field(SAString("MASSTAB"));
        if (!masstab.isNull())
            values.scale = masstab.asLong();
        for (std::size_t i = 0; i < values.reals.size(); ++i)
        {
            const SAField& field = row.Field(SAString(WRITTEN_REALS[i]));
            if (!field.isNull())
                values.reals[i] = field.asDouble();
        }
    }
    row.Close();
}

void ExporterQUVADatenupdate::restoreMetadataRow(const String& baseName,
                                                 const WrittenValues& before)
{
    // Without this test, values that were never read would set all ten columns to null.
    if (!before.read)
        return;
    // The result is not passed on: a failure is in the protocol by then, and the caller is already
    // returning its own failure.
    runDatabaseStep(
        [&]
        {
            m_database.reconnectIfDead(m_settings, *m_protocol);
            writeMetadataValues(baseName, before);
            return true;
        },
        m_database.connection(), *m_protocol);
}

// Used both for the new values and for putting the old ones back, so that the two write the same
// columns. It must be called inside a guarded step.
void ExporterQUVADatenupdate::writeMetadataValues(const String& baseName,
                                                  const WrittenValues& values)
{
    SACommand& command = m_updateCommand;
    command.Param(SAString("NEG_NR")).setAsLong() = negativeNumber(baseName);
    // Each parameter is set on every call, to a value or to null. The command is reused, and a
    // parameter left out would still hold the value of the previous row.
    if (values.scale)
        command.Param(SAString("MASSTAB")).setAsLong() = *values.scale;
    else
        command.Param(SAString("MASSTAB")).setAsNull();
    for (std::size_t i = 0; i < values.reals.size(); ++i)
    {
        SAParam& param = command.Param(SAString(WRITTEN_REALS[i]));
        if (values.reals[i])
            param.setAsDouble() = *values.reals[i];
        else
            param.setAsNull();
    }
    command.Execute();
    command.Close();
}

// Reads the whole METADATA row once and fills two receivers from it: the XML creator and the
// catalogue entry.
bool ExporterQUVADatenupdate::loadMetadata(const FileName& image, bool add, const Granule& entry)
{
    FileName place = image;
    // The XML record has to name the image where it will stand. An added image stays where it is,
    // while a replacement is copied to the folder of the catalogued file; the file name is that of
    // the record in both cases.
    if (!add)
        place.setDirectory(entry->m_granuleFile.m_value.getDirectory());
    writeProtocol(String(UTXT("check Connection '")) +
                      (m_database.connection().isConnected() ? UTXT("true") : UTXT("false")) +
                      UTXT("'."),
                  DEBUG);
    return runDatabaseStep(
        [&]
        {
            m_database.reconnectIfDead(m_settings, *m_protocol);
            SACommand& command = m_selectCommand;
            command.Param(SAString("NEG_NR")).setAsLong() = negativeNumber(place.getBaseName());
            command.Execute();
            if (!command.FetchNext())
            {
                // This command also serves readWrittenValues, so it is closed on this path too.
                command.Close();
                writeProtocol(UTXT("Keine Metadaten für Negativ '") + place.getBaseName() +
                                  UTXT("' (Bild: ") + place.getFullPath() +
                                  UTXT(") in Datenbank gefunden."),
                              NORMAL);
                return false;
            }
            writeProtocol(UTXT("DB fetch executed."), DEBUG);
            // Both calls take their fields from the row just fetched and must therefore come
            // before Close.
            m_isoCreator.fillFromMetadataRow(command);
            fillGranuleFromMetadata(entry, command);
            command.Close();
            m_isoCreator.setValue(VESKA_ISOXMLCreator::IMAGE_NAME, place.getFullPath());
            m_isoCreator.setValue(VESKA_ISOXMLCreator::ORIGINAL_IMAGE_NAME, place.getFileName());
            m_isoCreator.setValue(VESKA_ISOXMLCreator::IS_HIGHRES, UTXT("1"));
            return true;
        },
        m_database.connection(), *m_protocol);
}

// Copies columns of the fetched row into the entry. In a replacement or metadata update the entry
// is a copy of the catalogue's, so metadata not named here keeps its present value.
void ExporterQUVADatenupdate::fillGranuleFromMetadata(const Granule& entry, SACommand& row)
{
    const auto text = [&row](const char* name) { return row.Field(SAString(name)).asWideString(); };
    const SAField& recorded = row.Field(SAString("DATUM_ZEIT"));
    // Without a recorded time the four date fields of the entry are left as they are.
    if (!recorded.isNull())
    {
        const SADateTime when = recorded.asDateTime();
        UTILITIES::DateTime moment;
        moment.m_date.setValue(UTILITIES::Date(when.GetDay(), when.GetMonth(), when.GetYear()));
        // Fraction counts billionths of a second: 12 seconds with a fraction of 500000000 become
        // 12.5.
        moment.m_time.setValue(UTILITIES::Time(when.GetHour(), when.GetMinute(),
                                               when.GetSecond() + when.Fraction() / 1e9));
        entry->m_acquisitionDate.setValue(moment);
        entry->m_availabilityDate.setValue(moment);
        entry->m_lastModificationDate.setValue(moment);
        // One moment is all the row has, so the extent begins and ends with it.
        entry->m_temporalExtent.setValue({moment, moment});
    }
    // Scales reach 1:2,000,000: 32 bits, never 16.
    entry->setMetadata(UTXT("IMAGE_SCALE"),
                       static_cast<int>(row.Field(SAString("MASSTAB")).asLong()));
    entry->setMetadata(UTXT("HOEHE"), row.Field(SAString("HOEHE")).asDouble());
    entry->setMetadata(UTXT("CAMERA_FOCAL_LENGTH"), text("C1") + UTXT(", ") + text("C2") +
                                                        UTXT(", ") + text("C3") + UTXT(", ") +
                                                        text("C4") + UTXT(" [inch]"));
    const std::pair<const char*, const char*> texts[] = {
        {"FILM_NUMBER", "FILM_NR"},      {"LIB_NUMBER", "LIB_NR"},     {"LAGE", "LAGE"},
        {"ARCHIVE_NUMBER", "ARCHIV_NR"}, {"FLIGHT_NUMBER", "FLUG_NR"}, {"TYP", "TYP"}};
    for (const auto& [key, column] : texts)
        entry->setMetadata(wide(key), text(column));
}

// Runs a query and reports a failure in the protocol. True with an empty list means that nothing
// matched, which callers treat differently from a failed request.
bool ExporterQUVADatenupdate::queryCatalogue(const CatalogQuery& query, CatalogItemList& found)
{
    // A service that never connected keeps the reason of its connect.
    if (m_catalogueConnected)
    {
        // Success is judged partly by an empty error text, so a message from an earlier call must
        // not remain.
        m_catalogService.clearErrorMessage();
        found = m_catalogService.queryItems(query);
    }
    if (m_catalogueConnected && !m_catalogService.hasRequestFailed() &&
        m_catalogService.getErrorMessage().empty())
        return true;
    writeProtocol(m_catalogService.getErrorMessage(), NORMAL);
    return false;
}

// Looks for the entry of the image and applies the rule of the mode: none may exist when adding,
// exactly one must exist otherwise. The search uses LIKE, so the result may hold more names than
// the one asked for.
bool ExporterQUVADatenupdate::findCatalogueEntry(const FileName& image, bool add, Granule& entry)
{
    const String baseName = image.getBaseName();
    APOLLO_LIB::GranuleQuery query;
    query.setProfile(CatalogQuery::PROFILE_FULL);
    query.addRestriction(CatalogQuery::createNameRestriction(
        baseName, APOLLO_LIB::SimpleRestriction::OPERATION_LIKE));
    CatalogItemList found;
    if (!queryCatalogue(query, found))
        return false;
    // The georeferenced and rotated variants are never the entry looked for.
    CatalogItemList plain;
    for (const auto& item : found)
    {
        const String name = item->m_name.m_value;
        // With 123456, 123456_rot and 123456_georef found, only 123456 remains. Without this step
        // an image that has variants would be rejected below as ambiguous.
        if (name.find(UTXT("_rot")) == String::npos && name.find(UTXT("_georef")) == String::npos)
            plain.push_back(item);
    }
    if (add)
    {
        if (plain.empty())
            return true;
        writeProtocol(UTXT("Die Bilddatei ") + baseName +
                          UTXT(" wurde im ERDAS Apollo Katalog gefunden. Für Workflow '") +
                          UTILITIES::translate(MODE_ADD) + UTXT("' ist dies nicht erlaubt."),
                      NORMAL);
        return false;
    }
    const String workflows = UTXT(" im ERDAS Apollo Katalog gefunden. Für Workflow '") +
                             UTILITIES::translate(MODE_UPDATE) + UTXT("' und '") +
                             UTILITIES::translate(MODE_METADATA) +
                             UTXT("' ist dies nicht erlaubt.");
    if (plain.empty())
    {
        writeProtocol(UTXT("Die Bilddatei ") + baseName + UTXT(" wurde nicht") + workflows, NORMAL);
        return false;
    }
    // Choosing one of several matches could replace the wrong image, so the record is refused.
    if (plain.size() > 1)
    {
        writeProtocol(UTXT("Die Bilddatei ") + baseName + UTXT(" wurde mehrfach") + workflows,
                      NORMAL);
        return false;
    }
    const auto granule = std::dynamic_pointer_cast<GranuleItem>(plain.front());
    // Works on a copy, so that later changes to the entry do not reach the item the query
    // returned. An item of another type gives a new granule, into which the next step copies the
    // part common to all catalogue items.
    entry = granule ? std::make_shared<GranuleItem>(*granule) : std::make_shared<GranuleItem>();
    if (!granule)
        static_cast<APOLLO_LIB::CatalogItem&>(*entry) = *plain.front();
    // Tested before the table row or a file is changed, so a refusal here leaves nothing to take
    // back.
    if (UTILITIES::isFileLocked(entry->m_granuleFile.m_value.getFullPath()))
    {
        writeProtocol(UTXT("Die Bilddatei ") + image.getFullPath() +
                          UTXT(" ist noch durch ein externes Programm (z.B. Web-Klient) geöffnet "
                               "und kann daher nicht ausgetauscht werden."),
                      NORMAL);
        return false;
    }
    return true;
}

// Finds or creates the aggregate for the image's folder below the configured parent aggregate,
// then sets parent and file in the entry. The image is catalogued where it lies; nothing is
// copied.
bool ExporterQUVADatenupdate::resolveParentAggregate(const Granule& entry, const FileName& image)
{
    StringList folders;
    if (!image.getDirectoryComponents(folders) || folders.empty())
    {
        writeProtocol(UTXT("Fehler beim analysieren des Verzeichnisses: '") + image.getDirectory() +
                          UTXT("'."),
                      NORMAL);
        return false;
    }
    // The last component of the directory names the aggregate: for an image in scans/1943 it is
    // 1943.
    const String folder = folders.back();
    const String parent = setting(AGGREGATE_NAME);
    APOLLO_LIB::AggregateQuery query;
    query.setProfile(CatalogQuery::PROFILE_MIN);
    query.addRestriction(CatalogQuery::createLogicRestriction(
        CatalogQuery::createNameRestriction(folder, APOLLO_LIB::SimpleRestriction::OPERATION_LIKE),
        CatalogQuery::createParentRestriction(parent),
        APOLLO_LIB::LogicRestriction::OPERATION_AND));
    CatalogItemList found;
    if (!queryCatalogue(query, found))
        return false;
    String aggregateName;
    // The first image of a folder creates its aggregate; images that follow from the same folder
    // find it by the query above.
    if (found.empty())
    {
        auto aggregate = std::make_shared<APOLLO_LIB::AggregateItem>();
        aggregate->m_name.setValue(folder);
        aggregate->m_parent.setValue(parent);
        std::map<String, String> added;
        if (!m_catalogService.addItems({aggregate}, added))
        {
            writeProtocol(m_catalogService.getErrorMessage(), NORMAL);
            return false;
        }
        const auto named = added.find(folder);
        // The service may answer with a name of its own for the new aggregate, and the image must
        // refer to that one. The folder's name is used when the answer does not mention it.
        aggregateName = named == added.end() ? folder : named->second;
    }
    else if (found.size() == 1)
        aggregateName = found.front()->m_name.m_value;
    else
    {
        writeProtocol(UTXT("Unter dem Aggregate ") + parent +
                          UTXT(" gibt es mehrere Verzeichnisse mit dem Namen ") + folder +
                          UTXT("*. Es ist nicht eindeutig unter welchem Verzeichnis die Bilder "
                               "katalogisiert werden sollen."),
                      NORMAL);
        return false;
    }
    entry->m_parent.setValue(aggregateName);
    entry->m_granuleFile.setValue(image);
    return true;
}

// Deletes the entry by its name. Between this and the following addItems the image has no entry,
// which is why the swap's journal holds a description of the old one.
bool ExporterQUVADatenupdate::retireCatalogueEntry(const Granule& entry)
{
    if (!m_catalogService.deleteItems({entry->m_name.m_value}, GranuleItem::TYPE_NAME))
    {
        writeProtocol(UTXT("Fehler beim Löschen. Fehler: ") + m_catalogService.getErrorMessage(),
                      NORMAL);
        return false;
    }
    return true;
}

// Lowers the quality of the georeferenced and rotated variants, which were derived from the
// replaced image. It may run only after the new entry stands, since a replacement that is taken
// back leaves the variants valid.
void ExporterQUVADatenupdate::markVariantsOutdated(const Granule& entry)
{
    CatalogItemList variants;
    const String baseName = entry->m_granuleFile.m_value.getBaseName();
    const auto& flags = entry->m_intMetadata.m_value;
    for (const auto& [key, suffix] :
         {std::pair<const char*, const char*>{"GEOREF_IMAGE_AVAILABLE", "_georef"},
          {"ROTATED_IMAGE_AVAILABLE", "_rot"}})
    {
        const auto flag = flags.find(wide(key));
        // Only a variant whose flag is set to 1 is updated; a missing flag or another value means
        // there is no variant entry to address.
        if (!entry->m_intMetadata.m_isSet || flag == flags.end() || flag->second != 1)
            continue;
        auto variant = std::make_shared<GranuleItem>();
        // For the file 123456.tif with GEOREF_IMAGE_AVAILABLE at 1 this names 123456_georef. Its
        // IMAGE_QUALITY becomes 10, while setGranuleFlags gives the new image 30.
        variant->m_name.setValue(baseName + wide(suffix));
        variant->setMetadata(UTXT("IMAGE_QUALITY"), 10);
        variants.push_back(variant);
    }
    // A failure is only reported, because the old copies are gone by now and the replacement can
    // no longer be taken back.
    if (!variants.empty() && !m_catalogService.updateItems(variants))
        writeProtocol(UTXT("Fehler beim Aktualisieren. Fehler: ") +
                          m_catalogService.getErrorMessage(),
                      NORMAL);
}

void ExporterQUVADatenupdate::removeImageFiles(const FileName& image)
{
    UTILITIES::removeFile(image.getFullPath());
    // Builds the exact name for each extension instead of searching by pattern, so files of other
    // images in the folder are not touched.
    for (const char* extension : SIDE_EXTENSIONS)
    {
        const String path = withExtension(image, wide(extension));
        if (UTILITIES::fileExists(path))
            UTILITIES::removeFile(path);
    }
}

// Hands the swap the source, the catalogued path and the old entry as JSON for its journal. After
// a failure no takeBack is needed, because prepare undoes its own steps.
bool ExporterQUVADatenupdate::copyImageToCatalogueLocation(const FileName& image,
                                                           const Granule& entry,
                                                           const Granule& original,
                                                           CatalogueImageSwap& swap)
{
    Json::Value described;
    // The description comes from original, since entry already holds the new metadata at this
    // point and would be no use for putting the old state back.
    GranuleItem asFound = *original;
    asFound.toJson(described, false);
    if (swap.prepare(image, entry->m_granuleFile.m_value, described))
        return true;
    reportSwapFailure(swap);
    return false;
}

void ExporterQUVADatenupdate::reportSwapFailure(const CatalogueImageSwap& swap)
{
    writeProtocol(swap.getErrorMessage(), NORMAL);
    if (!swap.getErrorReason().empty())
        writeProtocol(UTXT("Fehlermeldung: ") + swap.getErrorReason(), NORMAL);
}

// Undoes a swap: files first, then the entry if it may have changed. The entry is left alone when
// the files could not be put back, so that the old entry is not restored over the wrong image.
void ExporterQUVADatenupdate::takeBack(CatalogueImageSwap& swap, bool entryChanged)
{
    if (!swap.restoreFiles())
        reportSwapFailure(swap);
    else if (!entryChanged || restoreEntry(swap.entry()))
        swap.forget();
    // Otherwise the journal stays, and the next run puts the entry back.
}

// Puts back the entry described in a journal. It can be repeated after an interruption, because it
// first looks at what the catalogue holds now.
bool ExporterQUVADatenupdate::restoreEntry(const Json::Value& described)
{
    const auto restored = std::make_shared<GranuleItem>();
    restored->fromJson(described);
    const String name = restored->m_name.m_value;
    APOLLO_LIB::GranuleQuery query;
    query.setProfile(CatalogQuery::PROFILE_MIN);
    query.addRestriction(
        CatalogQuery::createNameRestriction(name, APOLLO_LIB::SimpleRestriction::OPERATION_LIKE));
    CatalogItemList found;
    if (!queryCatalogue(query, found))
        return false;
    bool present = false;
    for (const auto& item : found)
        present = present || item->m_name.m_value == name;
    std::map<String, String> added;
    // A process that ended while swapping may have left the old entry, the new one or none. An
    // existing entry is overwritten with the old description, a missing one is added again.
    if (present ? m_catalogService.updateItems({restored})
                : m_catalogService.addItems({restored}, added))
        return true;
    writeProtocol(UTXT("Der Katalogeintrag ") + name +
                      UTXT(" konnte nicht wiederhergestellt werden. Fehler: ") +
                      m_catalogService.getErrorMessage(),
                  NORMAL);
    return false;
}

// Settles the journals of ended processes one by one. A swap whose new entry already stood is
// completed; any other is taken back.
void ExporterQUVADatenupdate::recoverAbandonedSwaps()
{
    // findAbandoned returns its list by value, so the list outlives the temporary swap object that
    // supplied it.
    for (const String& journal : CatalogueImageSwap().findAbandoned())
    {
        CatalogueImageSwap swap;
        if (!swap.load(journal))
        {
            // The unreadable journal is left in place and the remaining ones are still handled.
            reportSwapFailure(swap);
            continue;
        }
        // In this phase the new image and its entry belong together, so only the old copies and
        // the journal have to be removed.
        if (swap.phase() == CatalogueImageSwap::Phase::ADDED)
        {
            swap.finish();
            writeProtocol(UTXT("Der abgebrochene Austausch der Bilddatei ") + swap.target() +
                              UTXT(" wurde abgeschlossen."),
                          NORMAL);
            continue;
        }
        // While preparing, the catalogue had not been touched. In the other phases left here the
        // entry may be missing or new, so it has to be restored as well.
        const bool entryChanged = swap.phase() != CatalogueImageSwap::Phase::PREPARING;
        takeBack(swap, entryChanged);
        writeProtocol(UTXT("Der abgebrochene Austausch der Bilddatei ") + swap.target() +
                          UTXT(" wurde zurückgenommen."),
                      NORMAL);
    }
}

bool ExporterQUVADatenupdate::replaceImage(const FileName& image, const Granule& entry,
                                           const Granule& original, const Line2D& footprint,
                                           const WrittenValues& before)
{
    // The catalogued name must never be without an image, nor the image without its entry: the
    // new files are renamed over the old ones while the old entry stands, then the entry is
    // replaced. A journal names each step, so that a process killed half-way leaves the next run
    // enough to take the swap back. Until the new entry stands, the table row and the variants
    // go on describing the old image.
    CatalogueImageSwap swap;
    if (!copyImageToCatalogueLocation(image, entry, original, swap))
    {
        // exportDataSet has already written the new scale and corners to the row, so each failure
        // up to the new entry must put the old values back.
        restoreMetadataRow(image.getBaseName(), before);
        return false;
    }
    if (!swap.swap())
    {
        // Reported before takeBack, because restoreFiles may fail too and would then replace the
        // message and reason held by the swap.
        reportSwapFailure(swap);
        takeBack(swap, false);
        restoreMetadataRow(image.getBaseName(), before);
        return false;
    }
    if (!retireCatalogueEntry(entry))
    {
        // A failed deletion counts as an unchanged entry, so only the files are put back.
        takeBack(swap, false);
        restoreMetadataRow(image.getBaseName(), before);
        return false;
    }
    entry->m_footprint.setValue(footprint);
    setGranuleFlags(entry);
    std::map<String, String> added;
    m_catalogService.clearErrorMessage();
    if (!m_catalogService.addItems({entry}, added))
    {
        // Saved first because takeBack queries the catalogue again, and queryCatalogue clears the
        // service's message.
        const String failure = m_catalogService.getErrorMessage();
        takeBack(swap, true);
        restoreMetadataRow(image.getBaseName(), before);
        // The record's message names why the new entry failed, not how the old one came back.
        m_catalogService.setErrorMessage(failure);
        return false;
    }
    // Should the process end before the old copies are gone, the next run only removes them.
    swap.markAdded();
    // From here on the old image cannot be brought back, so the failures below no longer call
    // takeBack or restoreMetadataRow.
    swap.finish();
    markVariantsOutdated(original);
    if (!m_isoCreator.exportRecord())
    {
        writeProtocol(m_isoCreator.getErrorMessage(), NORMAL);
        // The new image and its entry stay although the record counts as failed. The real reason
        // has just been written, and clearing the text keeps an unrelated catalogue message out of
        // exportDataSet's closing line.
        m_catalogService.clearErrorMessage();
        return false;
    }
    return true;
}

// Marks the entry as a plain high-resolution image, neither georeferenced nor rotated. For a
// replacement this overwrites the values copied from the old entry, so it must run before
// addItems.
void ExporterQUVADatenupdate::setGranuleFlags(const Granule& entry)
{
    entry->setMetadata(UTXT("IS_GEOREF"), 0);
    entry->setMetadata(UTXT("IS_ROTATED"), 0);
    entry->setMetadata(UTXT("IS_HIGHRES"), 1);
    entry->setMetadata(UTXT("IMAGE_QUALITY"), 30);
    entry->setMetadata(UTXT("GEOREF_QUALITY"), UTILITIES::toInt(setting(GEOREF_QUALITY)));
}

bool ExporterQUVADatenupdate::removeInputFiles(const FileName& image, bool update)
{
    // Deletion happens only for the exact text true, so an empty or different setting keeps the
    // files.
    if (setting(DELETE_INPUT_IMAGES) != UTXT("true"))
        return true;
    // Exactly the files of this image: another scan's name may begin with this one's.
    UTILITIES::removeFile(withExtension(image, UTXT("txt")));
    // An added image is catalogued at its input path, so deleting it would remove the catalogued
    // file itself; only its text file goes. A replacement has been copied to the catalogue's
    // folder, which leaves the input image and its side files free to go.
    if (update)
        removeImageFiles(image);
    return true;
}
} // namespace ORVANE
