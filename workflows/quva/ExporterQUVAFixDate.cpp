/*
 * Corrects the dates of catalogue entries by name and writes a copy of each image's XML sidecar
 * without its empty keyword blocks. The base class declares and validates the record elements,
 * initExport prepares the update statement on the shared database member, and exportDataSet then
 * needs that statement for its records. Within a record the database comes first: the XML step is
 * reached only once at least one row has been updated. finishExport hands the end of the run to
 * the database helper.
 */
#include "ExporterQUVAFixDate.h"

#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <exception>
#include <fstream>
#include <iterator>

namespace ORVANE
{
using UTILITIES::String;

const String ExporterQUVAFixDate::TYPE_KEY = UTXT("Veska Datum korrigieren");

namespace
{
const String CATALOG_NAME = UTXT("CATALOG_NAME");
const String FILE_NAME = UTXT("FILE_NAME");
const String NEW_DATE = UTXT("NEW_DATE");
const String NEW_TIME = UTXT("NEW_TIME");
const String NEW_DATE_TIME = UTXT("NEW_DATE_TIME");

// The named parameter DATE_TIME stands in seven places but is bound once, so all seven columns
// receive the same value. The row is chosen by NAME alone, so if several rows share the name, all
// of them change.
const char* const DATE_UPDATE =
    "update CATALOG_ITEM set CO_TE_START_DATE=:DATE_TIME,CO_TE_END_DATE=:DATE_TIME,"
    "DR_CREATION_DATE=:DATE_TIME,DR_MODIF_DATE=:DATE_TIME,IR_ACQ_DATE=:DATE_TIME,"
    "IR_AVAIL_DATE=:DATE_TIME,IR_LAST_MODIF_DATE=:DATE_TIME where NAME = :CATALOG_ITEM_NAME";

// Both markers are compared as plain text, not parsed as XML. An opening tag with other spacing,
// attributes or prefix is not recognised, and its block stays in the copy.
const std::string KEYWORDS_OPENING = "<gmd:MD_Keywords xsi:type=\"gmd:MD_Keywords_Type\">";
const std::string KEYWORDS_CLOSING = "</gmd:MD_Keywords>";
} // namespace

ExporterQUVAFixDate::ExporterQUVAFixDate()
    : Exporter(TYPE_KEY, TYPE_KEY, &ExporterQUVAFixDate::createInstance)
{
    using UTILITIES::Validator;
    const auto element = [this](const String& name, const String& type)
    { declareExportElement(name, UTILITIES::createValidator(type, false, {}), false); };
    element(CATALOG_NAME, Validator::STRING_TYPE);
    element(FILE_NAME, Validator::STRING_TYPE);
    element(NEW_DATE, Validator::DATE_TYPE);
    element(NEW_TIME, Validator::TIME_TYPE);
    // Declared as a string, unlike the two elements above, because its text goes into the
    // statement as it stands.
    element(NEW_DATE_TIME, Validator::STRING_TYPE);
    ConnectionParameterHelper().declareDBParameters(m_settings, 100);
}

ExporterQUVAFixDate::~ExporterQUVAFixDate() = default;

Exporter* ExporterQUVAFixDate::createInstance() { return new ExporterQUVAFixDate(); }

bool ExporterQUVAFixDate::initExport(const UTILITIES::StringList&)
{
    getProgressHandler()->setStatus(String(UTXT("Datenbankverbindung wird aufgebaut...")));
    return m_database.start(m_settings, *m_protocol, {{&m_dateUpdate, DATE_UPDATE}});
}

bool ExporterQUVAFixDate::exportDataSet(const UTILITIES::StringList&, const Record& record)
{
    getProgressHandler()->setStatus(String(UTXT("Datum in Apollo Katalog wird korrigiert...")));
    if (!validateData(record))
        return false;

    // A missing file name does not end the record here: the catalogue is still updated, and only
    // then does the record fail, before the XML step.
    bool result = true;
    String isoFile;
    String fileName;
    if (getValue(fileName, FILE_NAME, record) && !fileName.empty())
    {
        const String fullPath = UTILITIES::FileName(fileName).getFullPath();
        isoFile = fullPath + UTXT(".xml");
        writeProtocol(UTXT("Bearbeitung der Bild-Datei '") + fullPath + UTXT("'."));
    }
    else
    {
        writeProtocol(UTXT("Exportelement '") + FILE_NAME + UTXT("' kann nicht gefunden werden"));
        result = false;
    }
    String catalogName;
    String dateTime;
    getValue(catalogName, CATALOG_NAME, record);
    getValue(dateTime, NEW_DATE_TIME, record);

    // Shared by the three handlers below, so that each failure writes the general message, then
    // its detail, and closes the connection. The reconnect at the start of the next record's
    // update depends on this.
    const auto databaseFailed = [this](const String& detail)
    {
        writeProtocol(String(UTXT("Fehler beim Zugriff auf die Datenbank.")));
        writeProtocol(detail);
        closeConnectionAfterError(m_database.connection(), *m_protocol, false);
    };
    try
    {
        m_database.reconnectIfDead(m_settings, *m_protocol);
        m_dateUpdate.Param(SAString("DATE_TIME")).setAsString() = SAString(dateTime);
        m_dateUpdate.Param(SAString("CATALOG_ITEM_NAME")).setAsString() = SAString(catalogName);
        m_dateUpdate.Execute();
        // A correction that corrected nothing is no success: the name is wrong or the row gone.
        if (m_dateUpdate.RowsAffected() == 0)
        {
            writeProtocol(UTXT("Kein Eintrag mit NAME '") + catalogName +
                          UTXT("' in CATALOG_ITEM gefunden."));
            return false;
        }
    }
    catch (const SAException& error)
    {
        databaseFailed(WorkflowDatabase::ERROR_DETAIL + error.ErrText().wide());
        return false;
    }
    catch (const std::exception& error)
    {
        databaseFailed(WorkflowDatabase::ERROR_DETAIL + UTILITIES::narrowToWide(error.what()));
        return false;
    }
    catch (...)
    {
        databaseFailed(String(UTXT("Unbekannter Fehler")));
        return false;
    }

    getProgressHandler()->setStatus(String(UTXT("Datum in XML-Datei wird korrigiert...")));
    if (!result)
        return false;
    // The update has already been executed at this point, so a false from here on does not mean
    // that the catalogue row was left alone.
    if (!UTILITIES::fileExists(isoFile))
    {
        writeProtocol(UTXT("XML-Datei '") + isoFile + UTXT("' wurde nicht gefunden."));
        return false;
    }
    return writeCleanCopy(isoFile);
}

// The result goes to a second file with "_temp" appended to the name; the source file is only
// read.
bool ExporterQUVAFixDate::writeCleanCopy(const String& isoFile)
{
    std::string path;
    if (!UTILITIES::tryWideToNarrow(isoFile, path))
        return false;
    // Binary mode keeps the line ends as they are, so the copy differs from the source only by the
    // dropped lines.
    std::ifstream in(path, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A file that cannot be opened has the fail bit set without the end-of-file bit and is caught
    // here. An empty file passes and gives an empty copy.
    if (!in.good() && !in.eof())
    {
        writeProtocol(UTXT("XML-Datei '") + isoFile + UTXT("' kann nicht gelesen werden."));
        return false;
    }
    const String copy = isoFile + UTXT("_temp");
    if (!UTILITIES::replaceFile(copy, withoutEmptyKeywords(document)))
    {
        writeProtocol(UTXT("Datei '") + copy + UTXT("' kann nicht geschrieben werden."));
        return false;
    }
    return true;
}

// Drops a line with the opening tag together with the next line if that one holds the closing tag.
// From "a", opening, closing, "b" on four lines only "a" and "b" remain. Whole lines go, including
// other text on them.
std::string ExporterQUVAFixDate::withoutEmptyKeywords(const std::string& document)
{
    std::string out;
    out.reserve(document.size());
    std::size_t start = 0;
    // One line with its line end, empty at the end of the document.
    const auto nextLine = [&document](std::size_t& at) -> std::string_view
    {
        if (at >= document.size())
            return {};
        const std::size_t end = document.find('\n', at);
        // The line end belongs to the line. For "ab\ncd" the first call stops at 3 and returns
        // "ab\n", the second finds no line end, stops at 5 and returns "cd". The views point into
        // the document, which must outlive them.
        const std::size_t stop = end == std::string::npos ? document.size() : end + 1;
        const std::string_view line(document.data() + at, stop - at);
        at = stop;
        return line;
    };
    while (start < document.size())
    {
        const std::string_view line = nextLine(start);
        if (line.find(KEYWORDS_OPENING) == std::string_view::npos)
        {
            out += line;
            continue;
        }
        // This moves start past the second line too, so that line is either dropped or copied here
        // and is never itself tested as an opening. After an opening on the last line it is empty,
        // and the opening is kept.
        const std::string_view following = nextLine(start);
        if (!following.empty() && following.find(KEYWORDS_CLOSING) != std::string_view::npos)
            continue;
        out += line;
        out += following;
    }
    return out;
}

bool ExporterQUVAFixDate::finishExport() { return m_database.finish(*m_protocol); }
} // namespace ORVANE
