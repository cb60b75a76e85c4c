/*
 * Georeferences scanned sections of historic maps and moves them from a work catalogue to a
 * results catalogue. For each record the control points come from the project database and the
 * image file from the work catalogue; the resampled image is stored by year and range, catalogued
 * with the map's metadata and given an ISO record. The database status is set after that, and the
 * work image goes last. Database commands and both catalogue connections are prepared once in
 * initExport and shared by the records. A database error closes the connection, and the next
 * record opens it again.
 */
#include "ExporterTOLB_HistKartenPost.h"

#include "TOLBImagePrograms.h"
#include "apollo/GranuleItem.h"
#include "apollo/GranuleQuery.h"
#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "core/OrvaneProject.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>

namespace ORVANE
{
using UTILITIES::Char;
using UTILITIES::Point2D;
using UTILITIES::String;
using UTILITIES::StringList;
using UTILITIES::Validator;

const String ExporterTOLB_HistKartenPost::TYPE_KEY = UTXT("TOLB_HistKartenPost");

namespace
{
const String AUSSCHNITT_ID = UTXT("AUSSCHNITT_ID");
const String APOLLO_NAME = UTXT("APOLLO_NAME");
const String RESULT_DIR = UTXT("ResultDir");
const String APOLLO_AGGREGATE = UTXT("ApolloAggregate");
const String RESULTS_GROUP = UTXT("ApolloSettingsResults");
const String RESULTS_VALUE = UTXT("ERDAS APOLLO (Ergebniskatalog)");
const String DB_XML_MAPPING = UTXT("DB_XMLMapping");
const unsigned int EXTENDED = UTILITIES::Protocol::EXTENDED_OUTPUT;

// The names after the colons are bound by the methods below through Param, so a change here needs
// the same change there. The column names in the SELECT lists are likewise used to fetch the
// fields.
const char* const METADATA_QUERY = "SELECT name,value FROM metadaten WHERE karte_id=:KARTE_ID";
const char* const SECTION_MAP_QUERY = "SELECT karte_id FROM ausschnitte WHERE id=:AUSSCHNITT_ID";
const char* const MAP_STATUS_UPDATE = "UPDATE karten SET status=5 WHERE id=:KARTE_ID";
const char* const SECTION_STATUS_UPDATE = "UPDATE ausschnitte SET status=5 WHERE id=:AUSSCHNITT_ID";

// A date d.m.yyyy of the metadata; false for any other text, which is then left out.
bool readDate(const ExporterTOLB_HistKartenPost::Metadata& metadata, const String& name,
              UTILITIES::DateTime& date)
{
    const auto found = metadata.find(name);
    int day = 0, month = 0, year = 0;
    if (found == metadata.end() || !UTILITIES::parseDate(found->second, day, month, year))
        return false;
    date.m_date.setValue(UTILITIES::Date(day, month, year));
    return true;
}
} // namespace

ExporterTOLB_HistKartenPost::ExporterTOLB_HistKartenPost()
    : Exporter(UTXT("TOLB Historische Karten - Erstellung"), TYPE_KEY,
               &ExporterTOLB_HistKartenPost::createInstance)
{
    m_settings.setValue(MAPPING_FILE,
                        OrvaneProject::getProgramDirectory() + UTXT("TOLB/MappingErstellung.xml"),
                        true);
    // The heading items of the two catalogue groups offer a single value, their own title. That
    // value is also the key under which the group's dependent items are registered.
    const auto only = [](const String& value)
    { return UTILITIES::createValidator(Validator::STRING_TYPE, false, {value}); };
    m_settings.addItem(RESULT_DIR, 100, UTXT("Ergebnisverzeichnis"), String(),
                       UTXT("Verzeichnis für die erstellten georeferenzierten Bilddateien."), false,
                       false, false,
                       UTILITIES::createValidator(Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("true")}));
    TOLB::declareProjectDatabaseGroup(m_settings);
    ConnectionParameterHelper parameters;
    const String work = UTXT("ERDAS APOLLO (Arbeitskatalog)");
    m_settings.addItem(UTXT("ApolloSettingsWork"), 300, UTXT("Einstellungen für "), work,
                       UTXT("Einstellungen für ERDAS APOLLO (Arbeitskatalog)."), false, false,
                       false, only(work));
    // The prefix keeps the parameters of the two catalogues apart within one set of settings.
    // initExport reads them back with the same "Work_" and "Results_", so both places must agree.
    parameters.declareApolloParameterGroup(m_settings, 300, UTXT("ApolloSettingsWork"), work,
                                           UTXT("Work_"));
    m_settings.addItem(RESULTS_GROUP, 320, UTXT("Einstellungen für "), RESULTS_VALUE,
                       UTXT("Einstellungen für ERDAS APOLLO (Ergebniskatalog)."), false, false,
                       false, only(RESULTS_VALUE));
    parameters.declareApolloParameterGroup(m_settings, 320, RESULTS_GROUP, RESULTS_VALUE,
                                           UTXT("Results_"));
    m_settings.addItem(APOLLO_AGGREGATE, 350, UTXT("ERDAS APOLLO Aggregate"), UTXT("ROOT"),
                       UTXT("Aggregate in ERDAS APOLLO (Ergebniskatalog) unter dem die Daten "
                            "katalogisiert werden sollen."),
                       false, true, false,
                       UTILITIES::createValidator(Validator::STRING_TYPE, false, {}));
    // The aggregate belongs to the results catalogue. The list of dependent items that the helper
    // declared is read, extended by it and stored again, so the connection parameters stay in the
    // list.
    auto shown = m_settings.getDependencies(RESULTS_GROUP);
    if (shown.count(RESULTS_VALUE) != 0)
    {
        shown[RESULTS_VALUE].push_back(APOLLO_AGGREGATE);
        m_settings.setDependencies(RESULTS_GROUP, {{RESULTS_VALUE, shown[RESULTS_VALUE]}});
    }
    TOLB::declareResampleSettings(m_settings);
    m_settings.addItem(DB_XML_MAPPING, 500, UTXT("File for database mapping"), String(),
                       UTXT("Select file to map data from database for XML Export."), true, false,
                       false,
                       UTILITIES::createValidator(Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("false")}));
    m_settings.setValue(DB_XML_MAPPING,
                        OrvaneProject::getProgramDirectory() + UTXT("TOLB/DB_XMLMapping.xml"),
                        true);

    for (const String* name : {&AUSSCHNITT_ID, &APOLLO_NAME})
        declareExportElement(*name, UTILITIES::createValidator(Validator::STRING_TYPE, false, {}),
                             false);
}

ExporterTOLB_HistKartenPost::~ExporterTOLB_HistKartenPost() = default;

Exporter* ExporterTOLB_HistKartenPost::createInstance()
{
    return new ExporterTOLB_HistKartenPost();
}

bool ExporterTOLB_HistKartenPost::initExport(const StringList&)
{
    m_helper.setProgressHandler(getProgressHandler());
    m_helper.setProtocol(m_protocol);
    // A failure here is noted in result but does not end the method at once. The database is still
    // tried, so one start can report problems of both. The catalogues are contacted only when
    // everything before them succeeded.
    bool result = m_isoCreator.init(m_settings.getValue(DB_XML_MAPPING), m_settings, m_protocol);
    if (result)
        writeProtocol("XML Exporter initialisiert.", EXTENDED);
    else
        writeProtocol(m_isoCreator.getErrorMessage());

    setStatus("Datenbankverbindung wird aufgebaut...");
    // Only a database that can read the points as text carries the workflow; the others are
    // refused before connecting (the Oracle client does not even exist here).
    const String type = ConnectionParameterHelper().readDBParameters(m_settings).m_dbType;
    m_geometryBuilder = UTILITIES::createSQLGeometryBuilder(type);
    if (!m_geometryBuilder)
    {
        writeProtocol(TOLB::formatMessage("Not supported database ({1}).", type));
        result = false;
    }
    else if (!m_database.start(m_settings, *m_protocol,
                               {{&m_metadataQuery, METADATA_QUERY},
                                {&m_sectionMapQuery, SECTION_MAP_QUERY},
                                {&m_mapStatusUpdate, MAP_STATUS_UPDATE},
                                {&m_sectionStatusUpdate, SECTION_STATUS_UPDATE}}))
        result = false;
    else
    {
        // One expression serves both point tables. Reference and historic points thus arrive in
        // the same text form, with the same target code, and the same parseGeometry call can read
        // them.
        String expression;
        m_geometryBuilder->setTargetEPSGCode(31468);
        m_geometryBuilder->buildAsTextExpression(UTXT("geom"), expression);
        const std::pair<SACommand*, const Char*> points[] = {
            {&m_referencePointsQuery,
             UTXT(" AS geometry FROM refpunkte WHERE ausschnitt_id=:AUSSCHNITT_ID")},
            {&m_historicPointsQuery,
             UTXT(" AS geometry FROM hispunkte WHERE ausschnitt_id=:AUSSCHNITT_ID")}};
        // Each command needs the open connection and its text before readControlPoints can bind
        // the section id. The finished statement is "SELECT ", then the builder's expression, then
        // the rest given here, which names the column "geometry" for the later fetch.
        for (const auto& [command, rest] : points)
        {
            command->setConnection(&m_database.connection());
            command->setCommandText(SAString(UTXT("SELECT ") + expression + rest));
        }
    }

    setStatus("Apolloverbindungen werden aufgebaut...");
    ConnectionParameterHelper parameters;
    if (result &&
        !m_workCatalogue.connect(parameters.readApolloParameters(m_settings, UTXT("Work_"))))
    {
        writeProtocol(UTXT("Fehler beim Verbinden zu ERDAS APOLLO: ") +
                      m_workCatalogue.getErrorMessage());
        result = false;
    }
    // Tried only if the work catalogue is connected: result is tested first, so a failed first
    // connection leaves a single message.
    if (result &&
        !m_resultsCatalogue.connect(parameters.readApolloParameters(m_settings, UTXT("Results_"))))
    {
        writeProtocol(UTXT("Fehler beim Verbinden zu ERDAS APOLLO: ") +
                      m_resultsCatalogue.getErrorMessage());
        result = false;
    }
    if (!result)
        return false;
    String folder = m_settings.getValue(RESULT_DIR);
    if (folder.empty())
    {
        writeProtocol("Es wurde kein Ergebnisverzeichnis angegeben.");
        return false;
    }
    if (!UTILITIES::directoryExists(folder))
    {
        writeProtocol("Das angegebene Ergebnisverzeichnis existiert nicht.");
        return false;
    }
    // The text is known not to be empty here, which back() requires. The closing separator marks
    // the whole setting as a directory, so that its last part is not taken for a file name:
    // "D:/erg" becomes "D:/erg/".
    if (folder.back() != '/' && folder.back() != '\\')
        folder += UTXT("/");
    m_resultFolder = UTILITIES::FileName(folder);
    writeProtocol(UTXT("Ergebnisverzeichnis: ") + m_resultFolder.getDirectory() + UTXT("."),
                  EXTENDED);
    return true;
}

bool ExporterTOLB_HistKartenPost::finishExport()
{
    // The outcome of closing the database is kept and returned after the geometry builder is
    // released, so a failure there still reaches the caller.
    const bool closed = m_database.finish(*m_protocol);
    m_geometryBuilder.reset();
    return closed;
}

// Everything that only reads comes first: up to the check of the folders a failure can return
// directly, because nothing has been written. From geocodeImage on, failures go through undo.
// After the commit in setProcessedStatus undo is no longer used, since the result is then the
// valid one.
bool ExporterTOLB_HistKartenPost::exportDataSet(const StringList&, const Record& record)
{
    String text;
    if (!getValue(text, AUSSCHNITT_ID, record))
        return false;
    const long sectionId = UTILITIES::toInt(text);
    String workName;
    if (!getValue(workName, APOLLO_NAME, record))
        return false;
    PointList historic, reference;
    if (!readControlPoints(sectionId, historic, reference))
        return false;
    UTILITIES::FileName workImage;
    if (!readCatalogueImageInfo(workName, workImage))
        return false;
    StringList folders;
    workImage.getDirectoryComponents(folders);
    // The last two folders of the work image carry the range and the year and are repeated below
    // the result folder. The components "arbeit", "1850", "7936" give the year 1850 and the range
    // 7936. A path with fewer than three components is refused, which also keeps the index size()
    // - 2 in range.
    if (folders.size() < 3)
    {
        writeProtocol(TOLB::formatMessage(
            "Fehler beim Bestimmen der Verzeichnisstructur aus Verzeichnis '{1}'.",
            workImage.getDirectory()));
        return false;
    }
    const String year = folders[folders.size() - 2];
    const String range = folders.back();
    String outputFolder;
    m_helper.createDirectoryStructure(m_resultFolder.getDirectory(), year, range, outputFolder);

    // Whatever this record writes beside the result image (pyramids, the ISO record) is removed
    // again when the record fails; files that were there before are left alone.
    UTILITIES::FileName resultImage(workImage);
    // The path is fixed before geocodeImage, which builds the same one again, because the list of
    // existing files must be taken before the first write and undo needs the path even if
    // geocoding fails.
    resultImage.setDirectory(outputFolder + UTXT("/"));
    const std::set<String> before = TOLB::filesOfImage(resultImage);
    String resultGranule;
    // Takes back the catalogue entry first, then the new files. resultGranule stays empty until
    // the image has been added, so an earlier failure deletes nothing from the catalogue. The
    // function returns false so that a caller can leave with "return undo()".
    const auto undo = [&]
    {
        if (!resultGranule.empty())
            m_resultsCatalogue.deleteItem(resultGranule, APOLLO_LIB::GranuleItem::TYPE_NAME);
        for (const String& file : TOLB::filesOfImage(resultImage))
            if (before.count(file) == 0)
                UTILITIES::removeFile(file);
        return false;
    };
    if (!geocodeImage(workImage, outputFolder, historic, reference, resultImage))
        return undo();
    String aggregate;
    // Mirrors the year and range folders as aggregates below the configured one. The aggregate it
    // delivers becomes the parent of the new granule.
    m_helper.createCatalogueStructure(m_settings.getValue(APOLLO_AGGREGATE), year, range,
                                      UTXT("erg_"), aggregate, m_resultsCatalogue);
    Metadata metadata;
    long mapId = 0;
    // The order matters: the metadata fill the catalogue entry, and mapId, found along with them,
    // is needed for the status. The status comes last because undo can remove files and the
    // catalogue entry but cannot reverse a commit.
    if (!readMapMetadata(sectionId, metadata, mapId) ||
        !addImageToCatalogue(resultImage, aggregate, metadata, resultGranule) ||
        !setProcessedStatus(mapId, sectionId))
        return undo();
    // Only once the status is committed is the work image dispensable.
    return removeWorkImage(workImage, workName);
}

// Shared end of the three guarded database steps. It closes the connection after the error;
// readControlPoints, the first database step of a record, notices this and connects again. The
// steps later in the record rely on that and do not check themselves.
bool ExporterTOLB_HistKartenPost::databaseFailed(const String& detail)
{
    writeProtocol("Fehler beim Zugriff auf die Projektdatenbank.");
    if (!detail.empty())
        writeProtocol(detail);
    closeConnectionAfterError(m_database.connection(), *m_protocol, false);
    return false;
}

bool ExporterTOLB_HistKartenPost::readControlPoints(long sectionId, PointList& historic,
                                                    PointList& reference)
{
    setStatus("Lese Koordinaten aus TOLB Projektdatenbank....");
    // The lists are emptied first, so they hold the points of this section alone whatever the
    // caller passed in.
    historic.clear();
    reference.clear();
    const bool read = WorkflowDatabase::guardWork(
        [&]
        {
            // A database error of an earlier record closed the connection; this record starts anew.
            if (!m_database.connection().isConnected())
                m_database.connect(m_settings, *m_protocol);
            const auto readPoints = [&](SACommand& command, PointList& points, const Char* table)
            {
                command.Param(SAString(AUSSCHNITT_ID)).setAsLong() = sectionId;
                command.Execute();
                bool readable = true;
                // After an unreadable point the loop goes on to the last row without parsing, so
                // each table reports its first bad point only and the command is closed in the
                // normal way. The placeholder points added meanwhile do no harm: the false result
                // makes the caller drop the lists.
                while (command.FetchNext())
                {
                    const String text = command.Field(SAString("geometry")).asWideString();
                    Point2D point;
                    if (readable && !m_geometryBuilder->parseGeometry(text, point))
                    {
                        // Dropping the row would pair every later point with the wrong partner.
                        writeProtocol(
                            (UTILITIES::Format(UTILITIES::translate(
                                 "Fehler, ein gemessener Punkt des Ausschnitts {1} in {2} ist kein "
                                 "Punkt mit zwei Koordinaten: '{3}'.")) %
                             sectionId % table % text)
                                .str());
                        readable = false;
                    }
                    points.push_back(point);
                }
                command.Close();
                return readable;
            };
            // The historic points are not queried if the reference points already failed.
            return readPoints(m_referencePointsQuery, reference, UTXT("refpunkte")) &&
                   readPoints(m_historicPointsQuery, historic, UTXT("hispunkte"));
        },
        [this](const String& detail, bool) { return databaseFailed(detail); });
    if (!read)
        return false;
    // Points are paired by their position in the two lists, so five historic and four reference
    // points would leave one without a partner. geocodeImage relies on equal sizes, as it takes
    // the historic count for both lists.
    if (historic.size() != reference.size())
    {
        writeProtocol("Fehler, die Anzahl der gemessenen Punkte in Historischer- und Referenzkarte "
                      "sind verschieden.");
        return false;
    }
    return true;
}

bool ExporterTOLB_HistKartenPost::readCatalogueImageInfo(const String& name,
                                                         UTILITIES::FileName& workImage)
{
    setStatus("Lese Bildinformationen aus ERDAS APOLLO Katalog...");
    APOLLO_LIB::GranuleQuery query;
    // The smallest answer profile does not carry the granule's file.
    query.setProfile(APOLLO_LIB::CatalogQuery::PROFILE_DEFAULT);
    query.addRestriction(APOLLO_LIB::CatalogQuery::createNameRestriction(
        name, APOLLO_LIB::SimpleRestriction::OPERATION_EQ));
    const APOLLO_LIB::CatalogItemList items = m_workCatalogue.queryItems(query);
    // Exactly one item with a file is accepted. No match, several matches and an item that is not
    // an image each have their own message; success returns from the last branch, so problem is
    // set whenever the code after the chain is reached.
    const char* problem = nullptr;
    if (items.empty())
        problem = "Fehler, das Katalogelement '{1}' konnte nicht gefunden werden.";
    else if (items.size() > 1)
        problem = "Fehler, das Katalogelement '{1}' konnte nicht eindeutig bestimmt werden.";
    else if (const auto* granule = dynamic_cast<const APOLLO_LIB::GranuleItem*>(items[0].get());
             granule == nullptr || !granule->m_granuleFile.m_isSet)
        problem = "Fehler, das Katalogelement '{1}' konnte nicht als Bild gefunden werden.";
    else
    {
        workImage = granule->m_granuleFile.m_value;
        return true;
    }
    writeProtocol(TOLB::formatMessage(problem, name));
    return false;
}

bool ExporterTOLB_HistKartenPost::geocodeImage(const UTILITIES::FileName& workImage,
                                               const String& outputFolder,
                                               const PointList& historic,
                                               const PointList& reference,
                                               UTILITIES::FileName& resultImage)
{
    setStatus(TOLB::GEOCODING_STATUS);
    resultImage = workImage;
    resultImage.setDirectory(outputFolder + UTXT("/"));
    // The order 1 makes this an affine mapping: shift, scale, rotation and shear. The input points
    // are declared as map coordinates, matching the coordinates read from the database, and not as
    // pixel positions. EPSG code and interpolation come from the settings.
    std::map<std::string, std::string> parameters = {
        {"model", "Polynomial"},
        {"inputImage", UTILITIES::wideToNarrow(workImage.getFullPath())},
        {"outputImage", UTILITIES::wideToNarrow(resultImage.getFullPath())},
        {"mapUnits", "meters"},
        {"epsgCode", UTILITIES::wideToNarrow(m_settings.getValue(UTXT("EPSGCode")))},
        {"interpolationMethod",
         UTILITIES::wideToNarrow(m_settings.getValue(UTXT("interpolationMethod")))},
        {"nGCPs", std::to_string(historic.size())},
        {"polynomialOrder", "1"},
        {"refDimension", "2"},
        {"inCoordinateType", "map"},
        {"forcePyramidCreation", "true"}};
    // The keys count from 1, the lists from 0: with nGCPs = 4 the points are point_1 to point_4.
    // Each value joins four numbers with "#", the two historic coordinates first, then the two of
    // the reference point at the same index.
    for (std::size_t i = 0; i < historic.size(); ++i)
        parameters["point_" + std::to_string(i + 1)] =
            TOLB::sixDecimals(historic[i][0]) + "#" + TOLB::sixDecimals(historic[i][1]) + "#" +
            TOLB::sixDecimals(reference[i][0]) + "#" + TOLB::sixDecimals(reference[i][1]);
    return TOLB::runResample(parameters, resultImage.getFullPath(), *m_protocol,
                             getProgressHandler());
}

bool ExporterTOLB_HistKartenPost::readMapMetadata(long sectionId, Metadata& metadata, long& mapId)
{
    setStatus("Lese Metadaten aus TOLB Projektdatenbank....");
    metadata.clear();
    return WorkflowDatabase::guardWork(
        [&]
        {
            m_sectionMapQuery.Param(SAString(AUSSCHNITT_ID)).setAsLong() = sectionId;
            m_sectionMapQuery.Execute();
            // The answer is kept and the id read while the row is current; then the command is
            // closed in both cases, before a missing section is reported. mapId is left unchanged
            // if there is no row.
            const bool found = m_sectionMapQuery.FetchNext();
            if (found)
                mapId = m_sectionMapQuery.Field(SAString("karte_id")).asLong();
            m_sectionMapQuery.Close();
            if (!found)
            {
                writeProtocol(
                    TOLB::formatMessage("Fehler, es wurde kein Ausschnitt mit der ID {1} in der "
                                        "Projektdatenbank (ausschnitte) gefunden.",
                                        UTILITIES::toString(sectionId)));
                return false;
            }
            m_metadataQuery.Param(SAString("KARTE_ID")).setAsLong() = mapId;
            m_metadataQuery.Execute();
            // Each row is one name with its value. If a name occurs twice, the row fetched last
            // wins.
            while (m_metadataQuery.FetchNext())
                metadata[m_metadataQuery.Field(SAString("name")).asWideString()] =
                    m_metadataQuery.Field(SAString("value")).asWideString();
            m_metadataQuery.Close();
            return true;
        },
        [this](const String& detail, bool) { return databaseFailed(detail); });
}

bool ExporterTOLB_HistKartenPost::addImageToCatalogue(const UTILITIES::FileName& resultImage,
                                                      const String& aggregate,
                                                      const Metadata& metadata, String& addedName)
{
    setStatus("Bild wird zum ERDAS APOLLO Katalog hinzugefügt....");
    auto granule = std::make_shared<APOLLO_LIB::GranuleItem>();
    granule->m_granuleFile.setValue(resultImage);
    granule->m_parent.setValue(aggregate);
    m_isoCreator.initColumns();
    // A name that the map has no row for is left out of the entry. One with an empty value is
    // still set, unlike the tags below.
    for (const Char* name : {UTXT("Datenformat"), UTXT("Kartenmassstab"), UTXT("Hist_Kart"),
                             UTXT("Stand_FE"), UTXT("TKNummer"), UTXT("Kartenname")})
    {
        const auto found = metadata.find(name);
        if (found != metadata.end())
            granule->setMetadata(name, found->second);
    }
    granule->setMetadata(UTXT("Aufnahmetyp"), UTXT("Karte"));
    granule->setMetadata(UTXT("Kartenart"), UTXT("Historisch"));
    granule->setMetadata(UTXT("Kartenlayer"), UTXT("Sonstiges"));
    // Tags are bare values without a name, so an empty one would say nothing and is skipped. The
    // scale "Kartenmassstab" appears in both lists and becomes metadata as well as a tag.
    for (const Char* name :
         {UTXT("Archnr"), UTXT("Kartenmassstab"), UTXT("Datenherkunft"), UTXT("Gebiet")})
    {
        const auto found = metadata.find(name);
        if (found != metadata.end() && !found->second.empty())
            granule->addTag(found->second);
    }
    granule->addTag(UTXT("Historisch"));
    UTILITIES::DateTime date;
    // The map shows one state, so the extent starts and ends on the same day: "1.7.1890" gives 1
    // July 1890 for both. Without a readable date the extent stays unset and the image is
    // catalogued all the same.
    if (readDate(metadata, UTXT("Bearbeitungsstand"), date))
        granule->m_temporalExtent.setValue({date, date});
    UTILITIES::DateTime acquisition;
    if (readDate(metadata, UTXT("Erstellungsdatum"), acquisition))
        granule->m_acquisitionDate.setValue(acquisition);

    // An entry without a returned name counts as a failure too, because undo could not address it.
    // On failure the name is cleared, so undo does not try to delete; if only the ISO record fails
    // later, the name remains and undo removes the entry.
    if (!m_resultsCatalogue.addItem(granule, addedName) || addedName.empty())
    {
        writeProtocol(
            TOLB::formatMessage("Fehler beim Hinzufügen des Bildes {1} zum ERDAS APOLLO Katalog.",
                                resultImage.getFullPath()));
        writeProtocol(m_resultsCatalogue.getErrorMessage());
        addedName.clear();
        return false;
    }
    // The values must be handed over before exportRecord writes them. The whole metadata map goes
    // in, not just the names picked for the catalogue above.
    m_isoCreator.setValues(resultImage, metadata);
    if (!m_isoCreator.exportRecord())
    {
        writeProtocol("Fehler beim Erstellen der ISO-XML-Datei für das Bild.");
        writeProtocol(m_isoCreator.getErrorMessage());
        return false;
    }
    return true;
}

bool ExporterTOLB_HistKartenPost::setProcessedStatus(long mapId, long sectionId)
{
    return WorkflowDatabase::guardWork(
        [&]
        {
            // Map and section are updated in one transaction: Commit follows both, so an error in
            // the second update goes to databaseFailed before anything has been committed here.
            m_mapStatusUpdate.Param(SAString("KARTE_ID")).setAsLong() = mapId;
            m_mapStatusUpdate.Execute();
            m_sectionStatusUpdate.Param(SAString(AUSSCHNITT_ID)).setAsLong() = sectionId;
            m_sectionStatusUpdate.Execute();
            m_database.connection().Commit();
            return true;
        },
        [this](const String& detail, bool) { return databaseFailed(detail); });
}

// Runs after the commit, so a false from here marks the record as failed although the result
// image, its catalogue entry and the new status remain.
bool ExporterTOLB_HistKartenPost::removeWorkImage(const UTILITIES::FileName& workImage,
                                                  const String& name)
{
    const String path = workImage.getFullPath();
    // Checked before anything is deleted: if the file cannot be accessed, both the file and its
    // entry in the work catalogue stay, and the two still match.
    if (!UTILITIES::hasAccess(path, 6))
    {
        writeProtocol(
            TOLB::formatMessage("Fehler beim Löschen des Bildes {1} von der Festplatte. Die Datei "
                                "wird noch von einem anderen Prozess verwendet.",
                                path));
        return false;
    }
    UTILITIES::removeFile(path);
    // The entry is removed by the name that the record supplied, the same one that
    // readCatalogueImageInfo found to be unique.
    if (!m_workCatalogue.deleteItem(name, APOLLO_LIB::GranuleItem::TYPE_NAME))
    {
        writeProtocol(
            TOLB::formatMessage("Fehler beim Löschen des Bildes {1} aus dem ERDAS APOLLO Katalog "
                                "(Arbeitskatalog).",
                                name));
        writeProtocol(m_workCatalogue.getErrorMessage());
        return false;
    }
    return true;
}
} // namespace ORVANE
