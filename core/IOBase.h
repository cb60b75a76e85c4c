#pragma once

#include "DynamicData.h"

#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Progressor.h"
#include "utilities/Protocol.h"
#include "utilities/Settings.h"

#include <vector>

namespace ORVANE
{
// How the main window lets the user choose a run's sources.
enum SourceSelectionMode
{
    SOURCE_ONE_FILE = 0,
    SOURCE_SEVERAL_FILES = 1,
    SOURCE_FOLDERS = 2,
    SOURCE_NONE_WITHOUT_PARAMETERS = 3,
    SOURCE_NOT_POSSIBLE = 4,
    SOURCE_NOT_NEEDED = 5,
};

// Common base of importers and exporters: display name, type key, settings group, declared
// run-time parameters, protocol and progress link.
class IOBase : public UTILITIES::ErrorHandler, public UTILITIES::Progressor
{
public:
    IOBase(const UTILITIES::String& displayName, const UTILITIES::String& typeKey);
    IOBase(const IOBase&) = delete;
    IOBase& operator=(const IOBase&) = delete;
    ~IOBase() override = default;

    // Replaces the settings by a copy of the group (validators cloned; observers notified).
    virtual void setSettings(const UTILITIES::Settings& settings);
    // Makes the group in a job's copy of the program settings fit the job folder of a pool run.
    virtual bool adjustJobSettings(UTILITIES::Settings& jobSettings,
                                   const UTILITIES::String& jobFolder,
                                   const UTILITIES::String& jobFolderOnNode);
    // Copies the data files the settings name into the job folder and lists them.
    virtual bool collectJobFiles(const UTILITIES::String& jobFolder,
                                 std::vector<UTILITIES::FileName>& files);
    // Whether a run of this element starts the imaging toolkit's programs: its environment is
    // then reported and packed for pool nodes.
    virtual bool needsImagingToolkit() const { return false; }
    virtual UTILITIES::String getLoadDataFileFilter();
    virtual UTILITIES::String getActionCaption() = 0;
    virtual UTILITIES::String getActionToolTip() = 0;
    virtual int getSourceSelectionMode() = 0;
    virtual UTILITIES::StringList getDynamicDataNames();
    // The declaration of that name, or an empty declaration.
    virtual const DynamicDataElement& getDynamicDataElement(const UTILITIES::String& name);
    virtual bool hasDynamicData(const UTILITIES::String& name);

    // The display name, translated.
    UTILITIES::String getDisplayName() const;
    UTILITIES::String getTypeKey() const { return m_typeKey; }
    UTILITIES::Settings& getSettings() { return m_settings; }
    const UTILITIES::Settings& getSettings() const { return m_settings; }
    DynamicData& getDynamicData() { return m_dynamicData; }

    // The protocol is not owned and must outlive its use; null selects the own protocol, which
    // discards every line.
    void setProtocol(UTILITIES::Protocol* protocol);
    void useOwnProtocol();
    UTILITIES::Protocol* getProtocol() const { return m_protocol; }

    // In the job group, the path setting key becomes the file name alone of this element's value.
    void adjustPathSettingForJob(UTILITIES::Settings& jobSettings, const UTILITIES::String& key);
    // Copies the file named by this element's setting key into the job folder and lists it.
    void copyJobFile(const UTILITIES::String& jobFolder, const UTILITIES::String& key,
                     std::vector<UTILITIES::FileName>& files);

protected:
    // Writes a translated message with its placeholders filled.
    void writeProtocol(const char* message, unsigned int level = 1);
    void writeProtocol(const UTILITIES::String& text, unsigned int level = 1);
    void writeProtocol(const UTILITIES::Format& format, unsigned int level = 1);
    void setStatus(const char* message);
    bool isCanceled() const;

    UTILITIES::Protocol* m_protocol;
    UTILITIES::Settings m_settings;
    DynamicData m_dynamicData;
    UTILITIES::Protocol m_ownProtocol;
    UTILITIES::String m_displayName;
    UTILITIES::String m_typeKey;
};

// Fills numbered placeholders of a message after translating it.
UTILITIES::Format translateFormat(const char* message);
} // namespace ORVANE
