#pragma once

#include "core/Importer.h"

namespace ORVANE
{
// Turns file-system paths into records of the single column "FILE_DIR": single files, several
// files, or folders, each folder taken as itself or as the entries in it (optionally in its whole
// tree) that match the wildcard patterns of "fileFilter_LoadData".
class ImporterFileDir : public Importer
{
public:
    static const UTILITIES::String TYPE_KEY;       // "File/Dir"
    static const UTILITIES::String FORMAT;         // "Format"
    static const UTILITIES::String RECURSIVE;      // "Recursive"
    static const UTILITIES::String DIR_ONLY;       // "DirOnly"
    static const UTILITIES::String COLUMN;         // "FILE_DIR"
    static const UTILITIES::String SINGLE_FILE;    // "SINGLE FILE"
    static const UTILITIES::String MULTIPLE_FILES; // "MULTIPLE FILES"
    static const UTILITIES::String DIRECTORY;      // "DIRECTORY"

    ImporterFileDir();
    ~ImporterFileDir() override;
    // A new, unconfigured instance owned by the caller.
    static Importer* createInstance();

    UTILITIES::String getActionCaption() override;
    UTILITIES::String getActionToolTip() override;
    int getSourceSelectionMode() override;
    bool initDataStorage(DataStorage& storage) override;
    bool openDataSource(const UTILITIES::String& source) override;
    // Adds one record per entry. An entry that two patterns match is added once.
    bool loadData(DataStorage& storage) override;
    bool closeDataSource() override;

private:
    bool collectEntries(UTILITIES::StringList& entries);

    UTILITIES::String m_sourcePath;
};
} // namespace ORVANE
