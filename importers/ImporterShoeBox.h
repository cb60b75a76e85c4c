#pragma once

#include "core/Importer.h"

class c_FileGroup;
class c_File;

namespace ORVANE
{
// Imports ShoeBox files (".ixp"): every image file of the collection becomes one record of its
// group's title, description and expanded flag, its path, description and projection. Failed
// records are written back as a ShoeBox file for a later run.
class ImporterShoeBox : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY; // "ShoeBox"

    ImporterShoeBox();
    ~ImporterShoeBox() override;
    // A new, unconfigured instance owned by the caller.
    static Importer* createInstance();

    bool initDataStorage(DataStorage& storage) override;
    // Writes one group "failedDataSets" with a file per failed record. True without writing when
    // the list is empty or the storage is not the importer's; an existing file is replaced whole
    // or not at all.
    bool writeFailedDataSets(const UTILITIES::FileName& file, const DataStorage& storage,
                             const std::vector<std::size_t>& indices) override;
    bool canWriteFailedDataSets() override;
    // True when the file can be opened for reading.
    bool openDataSource(const UTILITIES::String& source) override;
    // False only when the file cannot be read as a ShoeBox. Each rejected file is reported and
    // reading goes on with the next one.
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

private:
    void loadGroup(const c_FileGroup& group, DataStorage& storage);
    bool addFileRecord(const c_File& file, const UTILITIES::String& groupName,
                       const UTILITIES::String& groupDescription, bool expanded,
                       DataStorage& storage);

    UTILITIES::String m_sourcePath;
};
} // namespace ORVANE
