#pragma once

#include "core/Importer.h"

#include <sqlapi/SQLAPI.h>

#include <fstream>
#include <memory>
#include <vector>

namespace ORVANE
{
// Imports the rows of an SQL query as records. Each source is a file holding one statement;
// the columns and their validators come from a CSV format definition and are looked up in the
// result by name. The statement runs in a read-only transaction that is rolled back when the
// source closes, so an import never changes the database.
class ImporterDB : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY;                 // "Database"
    static const UTILITIES::String DATA_STORAGE_FORMAT_FILE; // "dataStorageFormatFile"

    ImporterDB();
    ~ImporterDB() override;
    static Importer* create() { return new ImporterDB(); }

    bool adjustJobSettings(UTILITIES::Settings& jobSettings, const UTILITIES::String& jobFolder,
                           const UTILITIES::String& jobFolderOnNode) override;
    bool collectJobFiles(const UTILITIES::String& jobFolder,
                         std::vector<UTILITIES::FileName>& files) override;
    UTILITIES::String getActionCaption() override;
    UTILITIES::String getActionToolTip() override;

    bool initDataStorage(DataStorage& storage) override;
    // Opens the statement file (a path) and connects with the database settings of the moment.
    // False without a message when the file cannot be opened; a failed connection is written
    // to the protocol.
    bool openDataSource(const UTILITIES::String& source) override;
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

private:
    // The connection string as the protocol may show it: passwords masked.
    UTILITIES::String maskedConnectionString();
    // The field position (from 1) of each column in the current result; throws SAException
    // when one is missing.
    std::vector<int> fieldPositions(const UTILITIES::StringList& columns);

    // The statement file of the open source; UTF-8 text.
    std::unique_ptr<std::ifstream> m_statementFile;
    SAConnection m_connection;
    // Declared after the connection, so that it is destroyed first.
    SACommand m_command;
};
} // namespace ORVANE
