#pragma once

#include "core/Importer.h"

namespace ORVANE
{
// Imports XML file lists: every "uncElement" becomes a record of one column "image", the path of
// an existing image file. Failed records are written back as a file list for a later run.
class ImporterXMLFileList : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY; // "XML FileList"
    static const UTILITIES::String COLUMN;   // "image"

    ImporterXMLFileList();
    ~ImporterXMLFileList() override;
    // A new, unconfigured instance owned by the caller.
    static Importer* createInstance();

    bool initDataStorage(DataStorage& storage) override;
    // Writes the failed records' paths as one file list. True without writing when the list is
    // empty or the storage is not the importer's; an existing file is replaced whole or not at
    // all.
    bool writeFailedDataSets(const UTILITIES::FileName& file, const DataStorage& storage,
                             const std::vector<std::size_t>& indices) override;
    bool canWriteFailedDataSets() override;
    // True when the file can be opened for reading.
    bool openDataSource(const UTILITIES::String& source) override;
    // False only when the file cannot be read as a file list. Each rejected entry is reported
    // and reading goes on; a cancel request ends the reading with success.
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

private:
    UTILITIES::String m_sourcePath;
};
} // namespace ORVANE
