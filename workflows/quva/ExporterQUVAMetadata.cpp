/*
 * Loads flight records into table METADATA, keyed by negative number. initExport prepares four
 * statements and, if asked, maps the leading numbers of image file names to their paths;
 * exportDataSet validates a record, builds its flight time and passes it to writeRow, which asks
 * rowExists whether to insert or to update. The commands are members that every record uses again,
 * so their parameters are bound anew before each execution. After a failed record writeRow
 * connects again if it finds the connection closed.
 */
#include "ExporterQUVAMetadata.h"

#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <exception>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterQUVAMetadata::TYPE_KEY = UTXT("Veska Metadateninitialisierung");
const String ExporterQUVAMetadata::CHECK_INPUT_FILE_EXISTS = UTXT("Param_CheckInputFileExists");
const String ExporterQUVAMetadata::INPUT_FOLDER = UTXT("InputFolder");
const String ExporterQUVAMetadata::INPUT_FILE_FORMAT = UTXT("InputFileFormat");
const String ExporterQUVAMetadata::ALLOW_METADATA_UPDATE = UTXT("AllowMetadataUpdate");
const String ExporterQUVAMetadata::MAP_COORDINATES_HAVE_CHANGED = UTXT("MapCoordinatesHaveChanged");

namespace
{
const String NEG_NR = UTXT("NEG_NR");
const String MASSTAB = UTXT("MASSTAB");
// DATUM and ZEIT are two columns of the import but one column, DATUM_ZEIT, of the table;
// exportDataSet joins them.
const String DATUM = UTXT("DATUM");
const String ZEIT = UTXT("ZEIT");
// The map corners, in the order of their columns.
const String CORNERS[] = {UTXT("ULX_M"), UTXT("ULY_M"), UTXT("URX_M"), UTXT("URY_M"),
                          UTXT("LRX_M"), UTXT("LRY_M"), UTXT("LLX_M"), UTXT("LLY_M")};
// No import column feeds these. An insert sets them to -1, and an update leaves them out, so
// values stored in the row since then survive it.
const String PIXEL_CORNERS[] = {UTXT("ULX_F"), UTXT("ULY_F"), UTXT("URX_F"), UTXT("URY_F"),
                                UTXT("LRX_F"), UTXT("LRY_F"), UTXT("LLX_F"), UTXT("LLY_F")};
const String LIB_NR = UTXT("LIB_NR");
const String FLUG_NR = UTXT("FLUG_NR");
const String HOEHE = UTXT("HOEHE");
const String TYP = UTXT("TYP");
const String LAGE = UTXT("LAGE");
const String CAMERA[] = {UTXT("C1"), UTXT("C2"), UTXT("C3"), UTXT("C4")};
// The import column is ARCHIVE_NR, the table column ARCHIV_NR. That is why bindRowValues names
// this one parameter by a literal instead of the constant.
const String ARCHIVE_NR = UTXT("ARCHIVE_NR");
const String FILM_NR = UTXT("FILM_NR");

// bindRowValues and writeRow bind these parameters by name, so a parameter renamed here has to be
// renamed there as well.
const char* const INSERT_STATEMENT =
    "insert into METADATA (NEG_NR,MASSTAB,DATUM_ZEIT,ULX_M,ULY_M,URX_M,URY_M,LRX_M,LRY_M,LLX_M,"
    "LLY_M,LIB_NR,FLUG_NR,HOEHE,TYP,LAGE,C1,C2,C3,C4,ARCHIV_NR,FILM_NR,ULX_F,ULY_F,URX_F,URY_F,"
    "LRX_F,LRY_F,LLX_F,LLY_F,PROCESSED,PIXEL_COORDS_MODIFIED,MAP_COORDS_MODIFIED) "
    "values(:NEG_NR,:MASSTAB,:DATUM_ZEIT,:ULX_M,:ULY_M,:URX_M,:URY_M,:LRX_M,:LRY_M,:LLX_M,:LLY_M,"
    ":LIB_NR,:FLUG_NR,:HOEHE,:TYP,:LAGE,:C1,:C2,:C3,:C4,:ARCHIV_NR,:FILM_NR,:ULX_F,:ULY_F,:URX_F,"
    ":URY_F,:LRX_F,:LRY_F,:LLX_F,:LLY_F,:PROCESSED,:PIXEL_COORDS_MODIFIED,:MAP_COORDS_MODIFIED)";
// Sets the imported columns only. PROCESSED, the pixel corners and the two MODIFIED flags are
// missing on purpose of the row's state: an update keeps how far the image has been processed.
const char* const UPDATE_STATEMENT =
    "update METADATA set MASSTAB=:MASSTAB,DATUM_ZEIT=:DATUM_ZEIT,ULX_M=:ULX_M,ULY_M=:ULY_M,"
    "URX_M=:URX_M,URY_M=:URY_M,LRX_M=:LRX_M,LRY_M=:LRY_M,LLX_M=:LLX_M,LLY_M=:LLY_M,"
    "LIB_NR=:LIB_NR,FLUG_NR=:FLUG_NR,HOEHE=:HOEHE,TYP=:TYP,LAGE=:LAGE,C1=:C1,C2=:C2,C3=:C3,"
    "C4=:C4,ARCHIV_NR=:ARCHIV_NR,FILM_NR=:FILM_NR where NEG_NR = :NEG_NR";
const char* const EXISTS_QUERY = "select NEG_NR from METADATA where NEG_NR=:1";
// A statement of its own, because it has to follow either an insert, which writes 0 into this
// column, or an update, which does not touch it.
const char* const FLAG_UPDATE =
    "update METADATA set MAP_COORDS_MODIFIED=:MAP_COORDS_MODIFIED where NEG_NR = :NEG_NR";

// Two decimal digits as a number, or -1.
int twoDigits(const String& field)
{
    // The digits are tested one by one, so a sign or a blank is refused: "07" gives 0 * 10 + 7 =
    // 7, while "+7" and "7 " give -1.
    if (field.size() != 2 || field[0] < '0' || field[0] > '9' || field[1] < '0' || field[1] > '9')
        return -1;
    return (field[0] - '0') * 10 + (field[1] - '0');
}

// Century years count only when divisible by 400. For the 1900s handled here this matters once:
// 1900 is no leap year, so DATUM "290200" is refused.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs a month from 1 to 12, since month - 1 is the index into DAYS. exportDataSet tests the
// month earlier in the same condition.
int daysInMonth(int month, int year)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

// The values of a record that go into its row.
struct RowValues
{
    long scale = 0;
    // Same order as CORNERS: writeRow fills and bindRowValues binds an element by the index of its
    // name.
    double corners[8] = {};
    String libraryNumber;
    String flightNumber;
    double height = 0.0;
    String type;
    String location;
    double camera[4] = {};
    String archiveNumber;
    String filmNumber;
};

// Binds what the insert and the update have in common. NEG_NR is left to the caller, and so are
// the pixel corners and the state columns that only the insert has.
void bindRowValues(SACommand& command, const RowValues& values, const SADateTime& flightTime)
{
    const auto param = [&command](const String& name) -> SAParam&
    { return command.Param(SAString(name)); };
    param(MASSTAB).setAsLong() = values.scale;
    command.Param(SAString("DATUM_ZEIT")).setAsDateTime() = flightTime;
    for (std::size_t i = 0; i < std::size(CORNERS); ++i)
        param(CORNERS[i]).setAsDouble() = values.corners[i];
    param(LIB_NR).setAsString() = SAString(values.libraryNumber);
    param(FLUG_NR).setAsString() = SAString(values.flightNumber);
    param(HOEHE).setAsDouble() = values.height;
    param(TYP).setAsString() = SAString(values.type);
    param(LAGE).setAsString() = SAString(values.location);
    for (std::size_t i = 0; i < std::size(CAMERA); ++i)
        param(CAMERA[i]).setAsDouble() = values.camera[i];
    command.Param(SAString("ARCHIV_NR")).setAsString() = SAString(values.archiveNumber);
    param(FILM_NR).setAsString() = SAString(values.filmNumber);
}
} // namespace

ExporterQUVAMetadata::ExporterQUVAMetadata()
    : Exporter(TYPE_KEY, TYPE_KEY, &ExporterQUVAMetadata::createInstance)
{
    using UTILITIES::Validator;
    const auto element =
        [this](const String& name, const String& type, const StringList& parameters)
    { declareExportElement(name, UTILITIES::createValidator(type, false, parameters), false); };
    element(NEG_NR, Validator::INTEGER_TYPE, {UTXT("0"), UTXT("2000000")});
    element(MASSTAB, Validator::INTEGER_TYPE, {UTXT("0"), UTXT("2000000")});
    element(DATUM, Validator::STRING_TYPE, {});
    element(ZEIT, Validator::STRING_TYPE, {});
    for (const String& corner : CORNERS)
        element(corner, Validator::DOUBLE_TYPE, {UTXT("-1410065408"), UTXT("1410065408")});
    for (const String* name : {&LIB_NR, &FLUG_NR, &HOEHE, &TYP, &LAGE, &CAMERA[0], &CAMERA[1],
                               &CAMERA[2], &CAMERA[3], &ARCHIVE_NR, &FILM_NR})
        element(*name, Validator::STRING_TYPE, {});

    const auto boolean = []
    { return UTILITIES::createValidator(Validator::BOOLEAN_TYPE, true, {}); };
    m_settings.addItem(CHECK_INPUT_FILE_EXISTS, 200, UTXT("Check existing input file"),
                       UTXT("true"),
                       UTXT("Tick this option to automatically check if the input file exists."),
                       false, false, false, boolean());
    m_settings.addItem(INPUT_FOLDER, 201, UTXT("Directory Input Data"), String(),
                       UTXT("Select directory of input data."), false, true, false,
                       UTILITIES::createValidator(Validator::PATH_TYPE, true,
                                                  {UTXT("false"), UTXT("true"), UTXT("true")}));
    m_settings.addItem(INPUT_FILE_FORMAT, 202, UTXT("Format of input data"), UTXT("tif"),
                       UTXT("Select image format of input data."), false, true, false,
                       UTILITIES::createValidator(Validator::STRING_TYPE, true,
                                                  {UTXT("jp2"), UTXT("jpg"), UTXT("tif"),
                                                   UTXT("img"), UTXT("jpg,jp2,tif")}));
    m_settings.addItem(ALLOW_METADATA_UPDATE, 203, UTXT("Overwrite Metadata"), UTXT("false"),
                       UTXT("Tick this option if metadata in the database should be updated."),
                       false, false, false, boolean());
    m_settings.addItem(MAP_COORDINATES_HAVE_CHANGED, 204, UTXT("Update Map Coordinates"),
                       UTXT("false"),
                       UTXT("Tick this option if the map coodrinates should be updated."), false,
                       false, false, boolean());
    // Ties folder and format to the value "true" of the check, the case in which initExport goes
    // on to createImageDataMapping, which reads both.
    m_settings.setDependencies(CHECK_INPUT_FILE_EXISTS,
                               {{UTXT("true"), {INPUT_FOLDER, INPUT_FILE_FORMAT}}});
    ConnectionParameterHelper().declareDBParameters(m_settings, 210);
}

ExporterQUVAMetadata::~ExporterQUVAMetadata() = default;

Exporter* ExporterQUVAMetadata::createInstance() { return new ExporterQUVAMetadata(); }

bool ExporterQUVAMetadata::initExport(const StringList&)
{
    // Both texts are cut at positions 0, 2 and 4 into pieces of two characters: DATUM "240567"
    // becomes "24", "05" and "67".
    m_dateStarts = {0, 2, 4};
    m_dateLengths = {2, 2, 2};
    m_timeStarts = {0, 2, 4};
    m_timeLengths = {2, 2, 2};

    getProgressHandler()->setStatus(String(UTXT("Datenbankverbindung wird aufgebaut...")));
    if (!m_database.start(m_settings, *m_protocol,
                          {{&m_insert, INSERT_STATEMENT},
                           {&m_update, UPDATE_STATEMENT},
                           {&m_exists, EXISTS_QUERY},
                           {&m_flagUpdate, FLAG_UPDATE}}))
        return false;

    // Without the check no mapping is built, and exportDataSet does not look into it either.
    if (!UTILITIES::toBool(m_settings.getValue(CHECK_INPUT_FILE_EXISTS)))
        return true;
    return createImageDataMapping();
}

void ExporterQUVAMetadata::imageFilePatterns(const String& format, StringList& patterns,
                                             String& filter)
{
    // Taken as it stands: put through the splitting below, "*.*" would get a second prefix and
    // become "*.*.*".
    if (format == UTXT("*.*"))
    {
        patterns.push_back(format);
        filter = format;
        return;
    }
    StringList extensions;
    // "jpg,tif" gives the patterns "*.jpg" and "*.tif" and the text "*.jpg, *.tif, ". Both results
    // are appended to, so the caller passes them in empty.
    UTILITIES::split(format, extensions, UTXT(","));
    for (const String& extension : extensions)
    {
        patterns.push_back(UTXT("*.") + extension);
        filter += patterns.back() + UTXT(", ");
    }
}

bool ExporterQUVAMetadata::createImageDataMapping()
{
    getProgressHandler()->setStatus(String(UTXT("Bilddatenmapping wird erstellt...")));
    // A second run starts from nothing; otherwise files of an earlier folder would still count as
    // found.
    m_imageDataMapping.clear();
    const String folder = m_settings.getValue(INPUT_FOLDER);
    const String format = m_settings.getValue(INPUT_FILE_FORMAT);

    StringList patterns;
    String filter;
    imageFilePatterns(format, patterns, filter);
    writeProtocol(UTXT("Filter für Bilddatenmapping: '") + filter + UTXT("'."));
    writeProtocol(UTXT("Verzeichnis für Bilddatenmapping: '") + folder + UTXT("'."));

    StringList files;
    if (folder.empty() || !UTILITIES::listFilesRecursive(files, folder, patterns))
        return false;
    // The listing gives each file as the normalised folder followed by its name. The leading
    // number of the name is that of its base name: reading stops before the extension's dot.
    for (String& file : files)
    {
        // Either kind of slash ends the folder part. For "/scans/F12/4711.tif" the last one is at
        // position 10, so the text from 11 on, "4711.tif", gives the number 4711.
        const std::size_t slash = file.find_last_of(UTXT("/\\"));
        const std::size_t start = slash == String::npos ? 0 : slash + 1;
        const std::int32_t number = UTILITIES::toInt(file.substr(start));
        // The path is moved out of the list, so the number had to be read from it first.
        m_imageDataMapping.insert_or_assign(number, std::move(file));
    }
    writeProtocol(UTXT("Mapping für '") + UTILITIES::toString(m_imageDataMapping.size()) +
                  UTXT("' Bilddaten erstellt."));
    return true;
}

bool ExporterQUVAMetadata::exportDataSet(const StringList&, const Record& record)
{
    getProgressHandler()->setStatus(
        String(UTXT("Metadaten werden in DB geschrieben/aktuaisiert ...")));
    // Values that are no numbers fail the record with the validator's reason; they never reach
    // the table as 0.
    if (!validateData(record))
        return false;

    String negativeText;
    // Without a negative number there is no row to address, so this is the lookup whose failure
    // ends the record. The results of the other lookups are not checked.
    if (!getValue(negativeText, NEG_NR, record))
        return false;
    const std::int32_t negativeNumber = UTILITIES::toInt(negativeText);

    // DATUM is day, month and two-digit year of the 1900s, ZEIT hour, minute and second; a text
    // too short to cut keeps the default of its half.
    int day = 1, month = 1, year = 1900, hour = 0, minute = 0, second = 0;
    String date;
    String time;
    getValue(date, DATUM, record);
    getValue(time, ZEIT, record);
    StringList fields;
    if (UTILITIES::splitFixedColumns(date, fields, m_dateStarts, m_dateLengths))
    {
        day = twoDigits(fields[0]);
        month = twoDigits(fields[1]);
        const int years = twoDigits(fields[2]);
        year = 1900 + years;
        // twoDigits gives -1 for anything but digits, which the lower limits catch. The month is
        // tested before daysInMonth uses it as an index. "310467" is day 31 of month 4, which has
        // 30 days, and is refused.
        if (day < 1 || month < 1 || month > 12 || years < 0 || day > daysInMonth(month, year))
        {
            writeProtocol(UTXT("Datensatz mit NEG_NR: ") + negativeText + UTXT(": DATUM '") + date +
                          UTXT("' ist kein gültiges Datum (TTMMJJ)."));
            return false;
        }
    }
    // Emptied so that no piece of the date can be taken for a piece of the time.
    fields.clear();
    if (UTILITIES::splitFixedColumns(time, fields, m_timeStarts, m_timeLengths))
    {
        hour = twoDigits(fields[0]);
        minute = twoDigits(fields[1]);
        second = twoDigits(fields[2]);
        // "235959" is the latest time accepted; "240000" fails on the hour, and a piece that is
        // not two digits arrives as -1 and fails on the lower limit.
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        {
            writeProtocol(UTXT("Datensatz mit NEG_NR: ") + negativeText + UTXT(": ZEIT '") + time +
                          UTXT("' ist keine gültige Uhrzeit (hhmmss)."));
            return false;
        }
    }
    const SADateTime flightTime(year, month, day, hour, minute, second);

    if (!writeRow(record, negativeNumber, negativeText, flightTime))
        return false;

    // The row has been written by now. A missing image file fails the record, but nothing here
    // takes the row back.
    if (UTILITIES::toBool(m_settings.getValue(CHECK_INPUT_FILE_EXISTS)) &&
        m_imageDataMapping.find(negativeNumber) == m_imageDataMapping.end())
    {
        writeProtocol(UTXT("Für die Negativ-nr.: ") + negativeText +
                      UTXT(" konnte keine Bilddatei gefunden werden."));
        return false;
    }
    return true;
}

bool ExporterQUVAMetadata::rowExists(std::int32_t negativeNumber)
{
    // Kept as a lambda because it may run twice, first on the present connection and once more on
    // a new one.
    const auto query = [this, negativeNumber]
    {
        m_exists.Param(1).setAsLong() = negativeNumber;
        m_exists.Execute();
        // The result is taken before Close ends the result set; after that the command is free for
        // the next record.
        const bool found = m_exists.FetchNext() && m_exists.Field(1).asLong() == negativeNumber;
        m_exists.Close();
        return found;
    };
    try
    {
        return query();
    }
    catch (const SAException&)
    {
        // The first statement of a record is where a link that the server ended meanwhile shows;
        // nothing of the record has been written yet, so it is run on a new connection. Asking
        // the server before every record instead would cost a round trip each.
        if (m_database.connection().isAlive())
            throw;
    }
    // Reached only when the first attempt failed on a connection that is no longer alive. It
    // stands outside the try block, so a failure of the connect or of the second query goes on to
    // the handlers in writeRow.
    m_database.connect(m_settings, *m_protocol);
    return query();
}

bool ExporterQUVAMetadata::writeRow(const Record& record, std::int32_t negativeNumber,
                                    const String& negativeText, const SADateTime& flightTime)
{
    RowValues values;
    String text;
    getValue(text, MASSTAB, record);
    values.scale = UTILITIES::toInt(text);
    for (std::size_t i = 0; i < std::size(CORNERS); ++i)
    {
        // text is used for one column after another; clearing it keeps a lookup that sets nothing
        // from passing on the previous column's value.
        text.clear();
        getValue(text, CORNERS[i], record);
        values.corners[i] = UTILITIES::toDouble(text);
    }
    getValue(values.libraryNumber, LIB_NR, record);
    getValue(values.flightNumber, FLUG_NR, record);
    text.clear();
    getValue(text, HOEHE, record);
    values.height = UTILITIES::toDouble(text);
    getValue(values.type, TYP, record);
    getValue(values.location, LAGE, record);
    for (std::size_t i = 0; i < std::size(CAMERA); ++i)
    {
        text.clear();
        getValue(text, CAMERA[i], record);
        values.camera[i] = UTILITIES::toDouble(text);
    }
    getValue(values.archiveNumber, ARCHIVE_NR, record);
    getValue(values.filmNumber, FILM_NR, record);

    // Common end of the three handlers. It returns false for them to pass on, and only an error
    // thrown by the database client asks for a rollback.
    const auto failed = [this](const String& first, const String& detail, bool rollback)
    {
        writeProtocol(first);
        if (!detail.empty())
            writeProtocol(detail);
        closeConnectionAfterError(m_database.connection(), *m_protocol, rollback);
        return false;
    };
    try
    {
        // A failure in an earlier record may have closed the connection. Opening it here lets the
        // following records still be written.
        if (!m_database.connection().isConnected())
            m_database.connect(m_settings, *m_protocol);
        const bool exists = rowExists(negativeNumber);

        // Stays false when the row exists and updating is switched off. Such a record succeeds
        // without touching the table, and its map corners are not flagged either.
        bool written = false;
        if (!exists)
        {
            m_insert.Param(SAString(NEG_NR)).setAsLong() = negativeNumber;
            bindRowValues(m_insert, values, flightTime);
            // The value -1 marks pixel corners that nobody has determined yet; the processing
            // exporter tests for it before it uses them as an image extent.
            for (const String& corner : PIXEL_CORNERS)
                m_insert.Param(SAString(corner)).setAsDouble() = -1.0;
            for (const char* state : {"PROCESSED", "PIXEL_COORDS_MODIFIED", "MAP_COORDS_MODIFIED"})
                m_insert.Param(SAString(state)).setAsShort() = 0;
            m_insert.Execute();
            writeProtocol(UTXT("Datensatz mit NEG_NR: ") + negativeText +
                          UTXT(" zur Datenbank hinzugefügt."));
            written = true;
        }
        else if (UTILITIES::toBool(m_settings.getValue(ALLOW_METADATA_UPDATE)))
        {
            bindRowValues(m_update, values, flightTime);
            m_update.Param(SAString(NEG_NR)).setAsLong() = negativeNumber;
            m_update.Execute();
            writeProtocol(UTXT("Datensatz mit NEG_NR: ") + negativeText + UTXT(" aktualisiert."));
            written = true;
        }
        if (written && UTILITIES::toBool(m_settings.getValue(MAP_COORDINATES_HAVE_CHANGED)))
        {
            // Comes after the insert or update, since the insert itself has just put 0 into this
            // column.
            m_flagUpdate.Param(SAString("MAP_COORDS_MODIFIED")).setAsShort() = 1;
            m_flagUpdate.Param(SAString(NEG_NR)).setAsLong() = negativeNumber;
            m_flagUpdate.Execute();
        }
        return true;
    }
    catch (const SAException& error)
    {
        return failed(UTXT("Fehler beim Arbeiten mit der Datenbank"),
                      WorkflowDatabase::ERROR_DETAIL + error.ErrText().wide(), true);
    }
    catch (const std::exception& error)
    {
        const String what = error.what() ? UTILITIES::narrowToWide(error.what()) : String();
        return failed(UTXT("Fehler Aktualisieren des Processing-Status."),
                      what.empty() ? String() : WorkflowDatabase::ERROR_DETAIL + what, false);
    }
    catch (...)
    {
        return failed(UTXT("Fehler Aktualisieren des Processing-Status."),
                      UTXT("Unbekannter Fehler"), false);
    }
}

bool ExporterQUVAMetadata::finishExport() { return m_database.finish(*m_protocol); }
} // namespace ORVANE
