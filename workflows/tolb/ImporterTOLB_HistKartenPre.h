#pragma once

#include "core/Importer.h"

#include <sqlapi/SQLAPI.h>

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ORVANE
{
// Starts the historic-map workflow: reads the maps that the map archive lists and the project
// database does not know yet, finds each map's scanned image below the chosen folder and gathers
// its metadata from the map archive and the sheet-name archive into one record per map.
class ImporterTOLB_HistKartenPre : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY; // "TOLB_HistKartenPre"

    ImporterTOLB_HistKartenPre();
    ~ImporterTOLB_HistKartenPre() override;
    static Importer* create() { return new ImporterTOLB_HistKartenPre(); }

    UTILITIES::String getActionCaption() override;
    UTILITIES::String getActionToolTip() override;
    // One folder.
    int getSourceSelectionMode() override { return 2; }

    // The five archive columns, the five detail columns, "Dateipfad" and "nomnr".
    bool initDataStorage(DataStorage& storage) override;
    // Stores the folder and connects the map archive, the sheet-name archive and the project
    // database; true when the project database is connected.
    bool openDataSource(const UTILITIES::String& source) override;
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

private:
    using ColumnList =
        std::vector<std::pair<UTILITIES::String, std::unique_ptr<UTILITIES::Validator>>>;
    // A row of the archive search, read before its turn: what its turn will do.
    struct ArchiveRow
    {
        enum class Kind
        {
            Known,   // the project has the map
            Missing, // no file, or several
            New,     // a record to make
            Failed   // reading it failed: the failure comes at its turn
        };
        Kind kind = Kind::New;
        UTILITIES::StringList values; // the archive columns (New)
        UTILITIES::String path;
        long archiveNumber = 0;
        UTILITIES::String sheetIndex;
        std::exception_ptr failure;
        bool fetched = true; // Failed: whether the row itself arrived
    };
    // The connections in the order they are opened and closed, with their key prefixes.
    struct Link
    {
        SAConnection* connection;
        const UTILITIES::Char* prefix;
    };

    bool connect(SAConnection& connection, const UTILITIES::String& prefix,
                 const std::vector<SACommand*>& commands);
    // The maps of the project database, name to status. False after an access error.
    bool readKnownMaps(std::map<UTILITIES::String, long>& known);
    bool readArchive(DataStorage& storage, const std::map<UTILITIES::String, long>& known);
    // Reads rows of the archive search ahead, until `maps` new maps are among them, the search
    // ends or a row fails; false when the search has ended.
    bool readAhead(std::deque<ArchiveRow>& rows, std::size_t maps,
                   const std::map<UTILITIES::String, long>& known, bool& indexed);
    // Fills the columns of the list from the current row of the command.
    void readColumns(SACommand& command, const ColumnList& columns, UTILITIES::StringList& values);
    // Every file below the source folder by its name: the folder is walked once per load.
    void indexSourceFolder();
    // The one file of that name below the source folder; false for none or several.
    bool findSourceFile(const UTILITIES::String& fileName, UTILITIES::String& path) const;
    // The failure lines of an access error, then the connection is dropped without rollback.
    void reportAccessError(const char* first, const UTILITIES::String& detail,
                           SAConnection& connection);

    ColumnList m_archiveColumns;
    ColumnList m_detailColumns;
    std::map<UTILITIES::String, std::size_t> m_columnIndex;
    UTILITIES::String m_sourceDirectory;
    // Entry name to its paths below the source folder (folders included).
    std::map<UTILITIES::String, std::vector<UTILITIES::String>> m_sourceFiles;
    SAConnection m_archiveConnection;
    SAConnection m_sheetConnection;
    SAConnection m_projectConnection;
    SACommand m_archiveSearch;
    SACommand m_archiveDetail;
    SACommand m_sheetName;
    SACommand m_projectQuery;
};
} // namespace ORVANE
