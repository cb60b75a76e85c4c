/*
 * Takes one image file per record, archives a copy under a cleaned name, writes a provisionally
 * georeferenced work image, enters that image in the APOLLO work catalogue and stores map,
 * metadata and section in the project database. initExport must succeed first, since it prepares
 * the statements, connects the catalogue and reads folders, offsets and scale that each record
 * uses. exportDataSet then runs the steps in order, each needing the result of the one before:
 * folders, archive copy, geocoding, catalogue name, database rows. When a step fails, the files
 * made for the record are removed, and a catalogue entry already made is deleted too, so a record
 * is either entered completely or taken back.
 */
#include "ExporterTOLB_HistKartenPre.h"

#include "TOLBImagePrograms.h"
#include "apollo/GranuleItem.h"
#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "core/OrvaneProject.h"
#include "imgjobs/BatchProgram.h"
#include "utilities/FileSystem.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>

namespace ORVANE
{
using UTILITIES::Point2D;
using UTILITIES::String;
using UTILITIES::StringList;
using UTILITIES::Validator;

const String ExporterTOLB_HistKartenPre::TYPE_KEY = UTXT("TOLB_HistKartenPre");
const String ExporterTOLB_HistKartenPre::DATEI_PFAD = UTXT("DATEI_PFAD");

namespace
{
const String WORK_DIR = UTXT("WorkDir");
const String ARCHIVE_DIR = UTXT("OriginalArchivDir");
const String APOLLO_AGGREGATE = UTXT("ApolloAggregate");
const String OFFSET_X = UTXT("OffsetX");
const String OFFSET_Y = UTXT("OffsetY");
const String SCALE = UTXT("Scale");
const String EPSG_CODE = UTXT("EPSGCode");
const String INTERPOLATION_METHOD = UTXT("interpolationMethod");
const String KARTENNAME = UTXT("Kartenname");
const unsigned int NORMAL = UTILITIES::Protocol::NORMAL_OUTPUT;
const unsigned int EXTENDED = UTILITIES::Protocol::EXTENDED_OUTPUT;

// The sequence name is bound as a parameter. The id is drawn before any insert because the map row
// and its metadata and section rows all need it.
const char* const SEQUENCE_QUERY = "SELECT nextval (:SEQ) AS id";
// A new map starts with status 0, as does its section below. The second workflow stage later sets
// both to 5.
const char* const MAP_INSERT =
    "insert into karten (id,name,apollo_name,status) values(:ID,:NAME,:APOLLO_NAME,0)";
const char* const METADATA_INSERT =
    "insert into metadaten (karte_id,name,value) values(:KARTEN_ID,:NAME,:VALUE)";
// The wms_id is fixed at 1, and both extent columns are filled from separate parameters that
// receive the same text.
const char* const SECTION_INSERT =
    "insert into ausschnitte (karte_id,wms_id,extent_links,bbox_links,status) "
    "values(:KARTEN_ID,1,:EXTENT,:BBOX_LINKS,0)";
} // namespace

ExporterTOLB_HistKartenPre::ExporterTOLB_HistKartenPre()
    : Exporter(UTXT("TOLB Historische Karten - Initialisierung"), TYPE_KEY,
               &ExporterTOLB_HistKartenPre::createInstance)
{
    declareExportElement(DATEI_PFAD,
                         UTILITIES::createValidator(Validator::PATH_TYPE, false,
                                                    {UTXT("false"), UTXT("true"), UTXT("false")}),
                         false);
    // Every field the helper knows becomes an optional input column. The validator is cloned, so
    // the helper keeps its own set, which addImageToProjectDatabase walks again to write one
    // metadata row per field. A field added in the helper therefore appears in both places without
    // a change here.
    for (const auto& [name, validator] : m_helper.fieldValidators())
        declareExportElement(name, validator->clone(), false);

    m_settings.setValue(
        MAPPING_FILE,
        OrvaneProject::getProgramDirectory() + UTXT("TOLB/MappingInitialisierung.xml"), true);
    // The three small factories build a fresh validator per call, so no two settings share one
    // instance.
    const auto folder = []
    {
        return UTILITIES::createValidator(Validator::PATH_TYPE, true,
                                          {UTXT("false"), UTXT("true"), UTXT("true")});
    };
    const auto only = [](const String& value)
    { return UTILITIES::createValidator(Validator::STRING_TYPE, false, {value}); };
    const auto number = [](const StringList& range)
    { return UTILITIES::createValidator(Validator::DOUBLE_TYPE, false, range); };
    m_settings.addItem(WORK_DIR, 100, UTXT("Arbeitsverzeichnis"), String(),
                       UTXT("Verzeichnis für Bilddateien die georeferenziert werden sollen."),
                       false, false, false, folder());
    m_settings.addItem(ARCHIVE_DIR, 110, UTXT("Archiv-Verzeichnis für Originaldaten"), String(),
                       UTXT("Verzeichnis in dem die originalen Bilddateien archiviert werden."),
                       false, false, false, folder());
    TOLB::declareProjectDatabaseGroup(m_settings);
    ConnectionParameterHelper parameters;
    const String apollo = UTXT("ERDAS APOLLO Einstellungen");
    // This setting accepts a single value, its own default text. It serves as the group head on
    // which the connection parameters declared next depend.
    m_settings.addItem(UTXT("ApolloSettings"), 300, UTXT("ERDAS APOLLO Einstellungen"), apollo,
                       UTXT("Einstellungen für ERDAS APOLLO."), false, false, false, only(apollo));
    parameters.declareApolloParameterGroup(m_settings, 300, UTXT("ApolloSettings"), apollo);
    m_settings.addItem(APOLLO_AGGREGATE, 350, UTXT("ERDAS APOLLO Aggregate"), UTXT("ROOT"),
                       UTXT("Aggregate in ERDAS APOLLO unter dem die Daten katalogisiert werden "
                            "sollen."),
                       false, true, false,
                       UTILITIES::createValidator(Validator::STRING_TYPE, false, {}));
    // The aggregate is not among the parameters the helper declares, so it is appended to the list
    // of items that depend on the group head. This has to follow declareApolloParameterGroup,
    // which is given that head; if no list exists for the value, nothing is changed.
    auto shown = m_settings.getDependencies(UTXT("ApolloSettings"));
    if (shown.count(apollo) != 0)
    {
        shown[apollo].push_back(APOLLO_AGGREGATE);
        m_settings.setDependencies(UTXT("ApolloSettings"), {{apollo, shown[apollo]}});
    }
    m_settings.addItem(OFFSET_X, 400, UTXT("OffsetX"), UTXT("4470960"),
                       UTXT("Offset für 'fake'-Geokodierung."), true, false, false, number({}));
    m_settings.addItem(OFFSET_Y, 401, UTXT("OffsetY"), UTXT("5554567"),
                       UTXT("Offset für 'fake'-Geokodierung."), true, false, false, number({}));
    m_settings.addItem(SCALE, 402, UTXT("Scale"), UTXT("1.0"),
                       UTXT("Scale für 'fake'-Geokodierung."), true, false, false,
                       number({UTXT("-100.0"), UTXT("100.0")}));
    TOLB::declareResampleSettings(m_settings);

    // Both bounds are inclusive and the ranges join without a gap from 500 to 100000000. The round
    // scales 5000, 10000, 25000 and 50000 have entries of their own, while 100000 opens a wider
    // range. The names become folder and catalogue levels, so renaming one splits new maps from
    // those already filed.
    m_scaleRanges = {
        {500, 4999, UTXT("500_4999")},           {5000, 5000, UTXT("5000")},
        {5001, 9999, UTXT("5001_9999")},         {10000, 10000, UTXT("10000")},
        {10001, 24999, UTXT("10001_24999")},     {25000, 25000, UTXT("25000")},
        {25001, 49999, UTXT("25001_49999")},     {50000, 50000, UTXT("50000")},
        {50001, 99999, UTXT("50001_99999")},     {100000, 300000, UTXT("100000_300000")},
        {300001, 600000, UTXT("300001_600000")}, {600001, 100000000, UTXT("600001_ff")}};
}

ExporterTOLB_HistKartenPre::~ExporterTOLB_HistKartenPre() = default;

// The base constructor receives this function as the factory for the type. The caller takes over
// the new object.
Exporter* ExporterTOLB_HistKartenPre::createInstance() { return new ExporterTOLB_HistKartenPre(); }

// Prepares everything that stays the same for all records and returns false at the first obstacle,
// with a message for catalogue and folder problems. The header lines are not used.
bool ExporterTOLB_HistKartenPre::initExport(const StringList&)
{
    m_helper.setProgressHandler(getProgressHandler());
    m_helper.setProtocol(m_protocol);
    setStatus("Datenbankverbindung wird aufgebaut...");
    // Each statement text is paired with the member command that runs it, so the commands are tied
    // to the connection here and later only need their parameters set.
    const bool connected = m_database.start(m_settings, *m_protocol,
                                            {{&m_sequenceQuery, SEQUENCE_QUERY},
                                             {&m_mapInsert, MAP_INSERT},
                                             {&m_metadataInsert, METADATA_INSERT},
                                             {&m_sectionInsert, SECTION_INSERT}});
    setStatus("Apolloverbindung wird aufgebaut...");
    if (!connected)
        return false;
    if (!m_workCatalogue.connect(ConnectionParameterHelper().readApolloParameters(m_settings)))
    {
        writeProtocol(UTXT("Fehler beim Verbinden zu ERDAS APOLLO: ") +
                      m_workCatalogue.getErrorMessage());
        return false;
    }
    const String work = m_settings.getValue(WORK_DIR);
    const String archive = m_settings.getValue(ARCHIVE_DIR);
    // Only the first problem found is reported. Testing for empty text before testing for
    // existence gives the more exact message, and it also guarantees the non-empty text that
    // asFolder relies on when it looks at the last character.
    const char* problem = nullptr;
    if (work.empty())
        problem = "Es wurde kein Arbeitsverzeichnis angegeben.";
    else if (!UTILITIES::directoryExists(work))
        problem = "Das angegebene Arbeitsverzeichnis existiert nicht.";
    else if (archive.empty())
        problem = "Es wurde kein Archiv-Verzeichnis angegeben.";
    else if (!UTILITIES::directoryExists(archive))
        problem = "Das angegebene Archiv-Verzeichnis existiert nicht.";
    if (problem)
    {
        writeProtocol(problem);
        return false;
    }
    // A folder text without trailing separator still names the folder, not a file in it.
    const auto asFolder = [](String text)
    {
        if (text.back() != '/' && text.back() != '\\')
            text += UTXT("/");
        return UTILITIES::FileName(text);
    };
    // From here on only getDirectory of these two names is used; the year and scale range folders
    // are created below it for each record.
    m_workFolder = asFolder(work);
    m_archiveFolder = asFolder(archive);
    writeProtocol(UTXT("Arbeitsverzeichnis: ") + m_workFolder.getDirectory() + UTXT("."), EXTENDED);
    writeProtocol(UTXT("Archiv-Verzeichnis: ") + m_archiveFolder.getDirectory() + UTXT("."),
                  EXTENDED);
    // The numbers are converted once, so a setting changed during a run has no effect until
    // initExport is called again.
    m_offsetX = UTILITIES::toDouble(m_settings.getValue(OFFSET_X));
    m_offsetY = UTILITIES::toDouble(m_settings.getValue(OFFSET_Y));
    m_scale = UTILITIES::toDouble(m_settings.getValue(SCALE));
    return true;
}

bool ExporterTOLB_HistKartenPre::finishExport() { return m_database.finish(*m_protocol); }

// Processes one record completely or takes it back. The files come first, then the catalogue
// entry, then the database rows, because the map row stores the name the catalogue assigns. The
// commit in the database step is the last action that can fail, so nothing after it needs undoing.
bool ExporterTOLB_HistKartenPre::exportDataSet(const StringList&, const Record& record)
{
    // Only what this record made is removed on failure: a file of the same base name that was
    // there before belongs to someone else.
    StringList madeFiles;
    // The list is captured by reference, so this removes whatever collectMade last put in it.
    // Before collectMade has run the list is empty and no file is touched.
    const auto removeMadeFiles = [&madeFiles]
    {
        for (const String& file : madeFiles)
            UTILITIES::removeFile(file);
    };
    const char* generalFailure =
        "Fehler bei der Verarbeitung.\n   Die für die Bilddatei {1} erstellten Dateien werden "
        "gelöscht.";
    String workPath;
    // The common exit for all failures up to the catalogue step. It reads workPath at the time of
    // the call, so the message carries an empty path if the failure comes before the work path is
    // built.
    const auto fail = [&]
    {
        writeProtocol(TOLB::formatMessage(generalFailure, workPath));
        removeMadeFiles();
        return false;
    };

    String path;
    if (!getValue(path, DATEI_PFAD, record) || path.empty())
        return fail();
    // Year and scale range are settled before anything is written, so a record with unusable
    // values leaves no folders or files behind.
    String year, range;
    if (!yearFromEditingState(year, record) || !scaleRangeFromMapScale(range, record))
        return fail();
    String archiveTarget, workTarget;
    // The same year and range levels are built under both roots, archive first. Folders are not
    // part of madeFiles, so they stay when a later step fails.
    if (!m_helper.createDirectoryStructure(m_archiveFolder.getDirectory(), year, range,
                                           archiveTarget) ||
        !m_helper.createDirectoryStructure(m_workFolder.getDirectory(), year, range, workTarget))
        return fail();

    writeProtocol(UTXT("Aufbereitung der Bilddatei: ") + path, EXTENDED);
    setStatus("Kopiere Originalbild in Archivverzeichnis...");
    const UTILITIES::FileName source(path);
    String cleanName = source.getBaseName();
    // Drops punctuation and blanks and spells out umlauts, so "Blatt 3 (Süd)" becomes
    // "Blatt3Sued". Only the file names use this form; the database keeps the base name as it was
    // delivered.
    UTILITIES::applyReplacements(cleanName, {{UTXT(";"), String()},
                                             {UTXT("("), String()},
                                             {UTXT(")"), String()},
                                             {UTXT("."), String()},
                                             {UTXT(":"), String()},
                                             {UTXT(" "), String()},
                                             {UTXT("ö"), UTXT("oe")},
                                             {UTXT("ä"), UTXT("ae")},
                                             {UTXT("ü"), UTXT("ue")},
                                             {UTXT("Ö"), UTXT("Oe")},
                                             {UTXT("Ä"), UTXT("Ae")},
                                             {UTXT("Ü"), UTXT("Ue")},
                                             {UTXT("ß"), UTXT("ss")}});
    // Starting from the source name keeps its extension; only directory and base name are
    // replaced. The work image is derived from the archive name, so both files have the same name
    // in different folders.
    UTILITIES::FileName archiveImage(source);
    archiveImage.setDirectory(archiveTarget + UTXT("/"));
    archiveImage.setBaseName(cleanName);
    UTILITIES::FileName workImage(archiveImage);
    workImage.setDirectory(workTarget + UTXT("/"));
    workPath = workImage.getFullPath();

    // Two maps whose names clean to the same text would share one archive file: the second
    // must not replace the first.
    if (UTILITIES::fileExists(archiveImage.getFullPath()))
    {
        writeProtocol(TOLB::formatMessage("Die Archivdatei {1} existiert bereits.",
                                          archiveImage.getFullPath()));
        return fail();
    }
    // Both snapshots must be taken before the copy. They are the only way to tell files of this
    // record from files that already existed under the same image name.
    const std::set<String> archiveBefore = TOLB::filesOfImage(archiveImage);
    const std::set<String> workBefore = TOLB::filesOfImage(workImage);
    // Fills the list with the files found now that are missing from the snapshot. The address
    // comparison picks the image that belongs to the snapshot in hand. Clearing the list first
    // makes a repeated call give the current state and not duplicates.
    const auto collectMade = [&]
    {
        madeFiles.clear();
        for (const auto* pair : {&archiveBefore, &workBefore})
        {
            const UTILITIES::FileName& image = pair == &archiveBefore ? archiveImage : workImage;
            for (const String& file : TOLB::filesOfImage(image))
                if (pair->count(file) == 0)
                    madeFiles.push_back(file);
        }
    };
    if (!UTILITIES::copyFile(path, archiveImage.getFullPath()))
    {
        // A copy that broke off may have left a partial file, so the list is filled before fail
        // removes its contents.
        collectMade();
        writeProtocol(
            TOLB::formatMessage("Die Bilddatei {1} konnte nicht ins Archiv kopiert werden.",
                                archiveImage.getFullPath()));
        return fail();
    }

    Point2D upperLeft, upperRight, lowerRight, lowerLeft;
    // Geocoding reads the archive copy and not the delivered file, so the source is only ever read
    // by the copy step. The result is held back and tested further down, after the files have been
    // collected.
    const bool geocoded = geocodeImage(archiveImage.getFullPath(), workPath, upperLeft, upperRight,
                                       lowerRight, lowerLeft);
    // The aux file beside the archive image is dropped whether or not geocoding succeeded, unless
    // it was there before this record. Doing so before collectMade keeps it out of the list.
    UTILITIES::FileName auxFile(archiveImage);
    auxFile.setExtension(UTXT("aux"));
    if (archiveBefore.count(auxFile.getFullPath()) == 0)
        UTILITIES::removeFile(auxFile.getFullPath());
    // Has to come before the test of geocoded: a failed run can leave partial output, and only
    // collected files are removed by fail.
    collectMade();
    if (!geocoded)
        return fail();

    String aggregate;
    if (!m_helper.createCatalogueStructure(m_settings.getValue(APOLLO_AGGREGATE), year, range,
                                           UTXT("work_"), aggregate, m_workCatalogue))
        return fail();
    String catalogueName;
    if (!addImageToCatalogue(aggregate, workImage, catalogueName))
        return fail();

    // Only two opposite corners are passed on, as they are enough for the extent text. Upper left
    // and lower right are needed by geocodeImage alone.
    if (!addImageToProjectDatabase(catalogueName, source.getBaseName(), lowerLeft, upperRight,
                                   record))
    {
        // The slashes are changed in a copy used for the message only; workPath itself keeps its
        // form.
        String shownPath = workPath;
        UTILITIES::replaceAll(shownPath, UTXT("\\"), UTXT("/"));
        writeProtocol((UTILITIES::Format(UTILITIES::translate(
                           "Fehler bei der Verarbeitung.\n   Die für die Bilddatei {1} erstellten "
                           "Dateien werden gelöscht.\n   Die zum ERDAS APOLLO Katalog "
                           "hinzugefügte Bilddatei {2} wird entfernt.")) %
                       shownPath % catalogueName)
                          .str());
        // The database step has discarded its own rows, but the catalogue is outside that
        // transaction, so its entry must be deleted explicitly before the files it refers to are
        // removed.
        m_workCatalogue.deleteItem(catalogueName, APOLLO_LIB::GranuleItem::TYPE_NAME);
        removeMadeFiles();
        return false;
    }
    return true;
}

// On success catalogueName holds the name assigned by the catalogue. An empty name counts as
// failure, because it is later stored in the map row and is the key for deleting the entry again.
// On failure the name is cleared.
bool ExporterTOLB_HistKartenPre::addImageToCatalogue(const String& aggregate,
                                                     const UTILITIES::FileName& image,
                                                     String& catalogueName)
{
    setStatus("Bild wird zum ERDAS APOLLO Katalog hinzugefügt....");
    auto granule = std::make_shared<APOLLO_LIB::GranuleItem>();
    granule->m_parent.setValue(aggregate);
    granule->m_granuleFile.setValue(image);
    if (m_workCatalogue.addItem(granule, catalogueName) && !catalogueName.empty())
        return true;
    writeProtocol(TOLB::formatMessage(
        "Fehler beim Hinzufügen des Bildes {1} zum ERDAS APOLLO Katalog.", image.getFullPath()));
    writeProtocol(m_workCatalogue.getErrorMessage());
    catalogueName.clear();
    return false;
}

// Gives left, bottom, right and top, followed by the constant 31468, which does not come from the
// settings. With corners (4470960, 5554067) and (4471960, 5554567) the numbers appear as 4470960,
// 5554067, 4471960, 5554567, each formatted by sixDecimals.
String ExporterTOLB_HistKartenPre::extentText(const Point2D& lowerLeft, const Point2D& upperRight)
{
    return UTILITIES::narrowToWide(
        TOLB::sixDecimals(lowerLeft[0]) + "," + TOLB::sixDecimals(lowerLeft[1]) + "," +
        TOLB::sixDecimals(upperRight[0]) + "," + TOLB::sixDecimals(upperRight[1]) + ",31468");
}

// Writes one map row, its metadata rows and one section row in a single transaction. The map row
// goes first because the others refer to its id.
bool ExporterTOLB_HistKartenPre::addImageToProjectDatabase(const String& catalogueName,
                                                           const String& mapName,
                                                           const Point2D& lowerLeft,
                                                           const Point2D& upperRight,
                                                           const Record& record)
{
    setStatus("Bild wird zur TOLB Projektdatenbank hinzugefügt....");
    // Handed to guardWork as the failure handler; its false result tells exportDataSet to take
    // back the catalogue entry and the files.
    const auto failed = [this](const String& detail, bool)
    {
        writeProtocol("Fehler beim Zugriff auf die Projektdatenbank.");
        writeProtocol(detail);
        // Closing without rollback discards the open transaction: nothing of the map stays.
        closeConnectionAfterError(m_database.connection(), *m_protocol, false);
        return false;
    };
    return WorkflowDatabase::guardWork(
        [&]
        {
            // A database error of an earlier record closed the connection; this record starts anew.
            if (!m_database.connection().isConnected())
                m_database.connect(m_settings, *m_protocol);
            m_sequenceQuery.Param(SAString("SEQ")).setAsString() = SAString("karten_id_seq");
            m_sequenceQuery.Execute();
            if (!m_sequenceQuery.FetchNext())
                throw std::runtime_error("nextval lieferte keine Zeile");
            // The value passes through a signed 32-bit type, so ids up to 2147483647 arrive
            // unchanged. It is read before Close ends the result set.
            const auto id = static_cast<long>(
                static_cast<std::int32_t>(m_sequenceQuery.Field(SAString("id")).asULong()));
            m_sequenceQuery.Close();

            m_mapInsert.Param(SAString("ID")).setAsLong() = id;
            m_mapInsert.Param(SAString("NAME")).setAsString() = SAString(mapName);
            m_mapInsert.Param(SAString("APOLLO_NAME")).setAsString() = SAString(catalogueName);
            m_mapInsert.Execute();

            // One command serves all metadata rows; each call sets all three parameters again
            // before executing.
            const auto insertValue = [&](const String& name, const String& value)
            {
                m_metadataInsert.Param(SAString("KARTEN_ID")).setAsLong() = id;
                m_metadataInsert.Param(SAString("NAME")).setAsString() = SAString(name);
                m_metadataInsert.Param(SAString("VALUE")).setAsString() = SAString(value);
                m_metadataInsert.Execute();
            };
            // A field the record does not supply yields the empty text it starts with, so it still
            // gets a metadata row and does not stop the import.
            const auto value = [&](const String& name)
            {
                String text;
                getValue(text, name, record);
                return text;
            };
            for (const auto& field : m_helper.fieldValidators())
                insertValue(field.first, value(field.first));
            // The map name is not an input column but is joined from two fields: "A" and "B" give
            // "A_B", and two empty fields give "_".
            insertValue(KARTENNAME, value(TOLBHistHelper::HIST_KART) + UTXT("_") +
                                        value(TOLBHistHelper::GEBIET));

            const String extent = extentText(lowerLeft, upperRight);
            m_sectionInsert.Param(SAString("KARTEN_ID")).setAsLong() = id;
            m_sectionInsert.Param(SAString("EXTENT")).setAsString() = SAString(extent);
            m_sectionInsert.Param(SAString("BBOX_LINKS")).setAsString() = SAString(extent);
            m_sectionInsert.Execute();
            // The single commit makes all rows visible together. Committing earlier would leave a
            // map without its section if a later insert failed.
            m_database.connection().Commit();
            return true;
        },
        failed);
}

// Asks the image program for the size and reads it from the returned text values. Height and width
// are assigned only if the run succeeded and both keys are present; otherwise they stay untouched
// and the method returns false.
bool ExporterTOLB_HistKartenPre::analyseOriginalImage(const String& image, std::uint32_t& height,
                                                      std::uint32_t& width)
{
    setStatus("Originalbild wird untersucht...");
    TOLB::ProgramHandle program = TOLB::createProgram("getImageProperties");
    if (!program)
    {
        writeProtocol("Komponente zum Analysieren der Bilddateien konnte nicht initialisiert "
                      "werden.");
        return false;
    }
    program->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    program->setProgressHandler(getProgressHandler());
    bool read = false;
    if (program->runProgram({{"image", UTILITIES::wideToNarrow(image)}}))
    {
        const auto result = program->getResult();
        const auto h = result.find("imageHeight");
        const auto w = result.find("imageWidth");
        if (h != result.end() && w != result.end())
        {
            height =
                static_cast<std::uint32_t>(UTILITIES::toInt(UTILITIES::narrowToWide(h->second)));
            width =
                static_cast<std::uint32_t>(UTILITIES::toInt(UTILITIES::narrowToWide(w->second)));
            read = true;
        }
    }
    if (!read)
    {
        writeProtocol(
            TOLB::formatMessage("Fehler, die Bilddatei {1} konnte nicht gelsen werden um ihre "
                                "Dimension zu bestimmen.",
                                image));
        return false;
    }
    writeProtocol(
        (UTILITIES::Format(UTILITIES::translate("Bilddimension: {1} x {2}.")) % width % height)
            .str(),
        EXTENDED);
    return true;
}

// Lays the image on a provisional rectangle with no rotation: the offset is the upper left corner
// and the scale is the map distance per pixel. The corners are set before resampling starts, so
// they hold values even if that fails and must be used only when the method returns true.
bool ExporterTOLB_HistKartenPre::geocodeImage(const String& input, const String& output,
                                              Point2D& upperLeft, Point2D& upperRight,
                                              Point2D& lowerRight, Point2D& lowerLeft)
{
    std::uint32_t height = 0, width = 0;
    if (!analyseOriginalImage(input, height, width))
        return false;
    setStatus(TOLB::GEOCODING_STATUS);
    // Pixel indices start at 0, so the last column is width - 1. An image of 1001 x 501 pixels at
    // scale 1.0 and offset (4470960, 5554567) gets w = 1000 and h = 500, which puts the lower
    // right corner at (4471960, 5554067). Rows count downwards while map y grows upwards, hence
    // the minus for h.
    const std::uint32_t w = width - 1;
    const std::uint32_t h = height - 1;
    const double x0 = m_offsetX, y0 = m_offsetY, s = m_scale;
    upperLeft = Point2D(x0, y0);
    upperRight = Point2D(x0 + w * s, y0);
    lowerRight = Point2D(x0 + w * s, y0 - h * s);
    lowerLeft = Point2D(x0, y0 - h * s);
    // Builds one control point as column#row#x#y, pixel position first and map position second.
    const auto point = [](std::uint32_t column, std::uint32_t row, const Point2D& map)
    {
        return std::to_string(column) + "#" + std::to_string(row) + "#" +
               TOLB::sixDecimals(map[0]) + "#" + TOLB::sixDecimals(map[1]);
    };
    // All values are passed as text. The number in nGCPs must match the point entries below. A
    // first-order polynomial needs three points; the four corners lie on one such mapping exactly,
    // so the fourth adds no distortion.
    const std::map<std::string, std::string> parameters = {
        {"model", "Polynomial"},
        {"inputImage", UTILITIES::wideToNarrow(input)},
        {"outputImage", UTILITIES::wideToNarrow(output)},
        {"mapUnits", "meters"},
        {"epsgCode", UTILITIES::wideToNarrow(m_settings.getValue(EPSG_CODE))},
        {"interpolationMethod", UTILITIES::wideToNarrow(m_settings.getValue(INTERPOLATION_METHOD))},
        {"nGCPs", "4"},
        {"polynomialOrder", "1"},
        {"refDimension", "2"},
        {"inCoordinateType", "file"},
        {"forcePyramidCreation", "true"},
        {"point_1", point(0, 0, upperLeft)},
        {"point_2", point(w, 0, upperRight)},
        {"point_3", point(w, h, lowerRight)},
        {"point_4", point(0, h, lowerLeft)}};
    return TOLB::runResample(parameters, output, *m_protocol, getProgressHandler());
}

// Returns false only when the record has no map scale. A scale outside the table, such as 400, is
// accepted and filed under "SONST". A negative number wraps to a large unsigned one, -1 to
// 4294967295, and so ends there as well.
bool ExporterTOLB_HistKartenPre::scaleRangeFromMapScale(String& range, const Record& record)
{
    range = UTXT("SONST");
    String value;
    if (!getValue(value, TOLBHistHelper::KARTENMASSSTAB, record))
    {
        writeProtocol(TOLB::formatMessage("Fehler beim Bestimmen des Massstabsbereiches aus dem "
                                          "Kartenmassstab '{1}'.",
                                          value));
        return false;
    }
    const auto scale = static_cast<std::uint32_t>(UTILITIES::toInt(value));
    // The ranges do not overlap, so the first hit is the only one and the order of the table does
    // not affect the result.
    for (const ScaleRange& entry : m_scaleRanges)
        if (entry.lower <= scale && scale <= entry.upper)
        {
            range = entry.name;
            break;
        }
    return true;
}

// Only the year of the parsed date is kept, as text for the folder and catalogue levels. A missing
// field and an unreadable date are treated alike: the message shows the value, year stays
// unchanged and the record is given up.
bool ExporterTOLB_HistKartenPre::yearFromEditingState(String& year, const Record& record)
{
    String value;
    int day = 0, month = 0, number = 0;
    if (getValue(value, TOLBHistHelper::BEARBEITUNGSSTAND, record) &&
        UTILITIES::parseDate(value, day, month, number))
    {
        year = UTILITIES::toString(static_cast<unsigned int>(number));
        return true;
    }
    writeProtocol(TOLB::formatMessage(
        "Fehler beim Bestimmen der Jahrensangabe aus dem Bearbeitungsstand '{1}'.", value));
    return false;
}
} // namespace ORVANE
