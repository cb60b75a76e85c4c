#pragma once

#include "DataStorage.h"
#include "DynamicData.h"
#include "utilities/FileName.h"
#include "utilities/Progressor.h"
#include "utilities/Protocol.h"

#include <cstddef>
#include <memory>
#include <vector>

class CondorCluster;

namespace ORVANE
{
class Exporter;
class Importer;
class ProjectSettings;

// The run controller: owns the chosen importer and exporter, the data storage between them and
// the protocol of the run, keeps the elements on the current values of their settings groups,
// and runs one import and one export. The main window and the batch run both drive it.
class OrvaneProject : public UTILITIES::Progressor
{
public:
    // Observes the program settings, which must outlive this object.
    explicit OrvaneProject(ProjectSettings* settings);
    OrvaneProject(const OrvaneProject&) = delete;
    OrvaneProject& operator=(const OrvaneProject&) = delete;
    ~OrvaneProject() override;

    void update(UTILITIES::Subject* subject,
                const UTILITIES::UpdateParameters& parameters) override;
    void setProgressHandler(UTILITIES::ProgressHandler* handler) override;
    void resetProgressHandler() override;

    // Takes ownership (null: none). True when an element is set.
    bool setImporter(Importer* importer);
    bool setExporter(Exporter* exporter);
    // Takes ownership; null returns to the built-in protocol, which discards every line.
    bool setProtocol(UTILITIES::Protocol* protocol);

    UTILITIES::String getSetting(const UTILITIES::String& key);
    void clearDataStorage();

    bool importData(const RunParameters& parameters);
    bool exportData(const RunParameters& parameters);
    // Whether the last export failed some records (they were reported in the protocol).
    bool hadFailedRecords() const { return m_failedRecords > 0; }
    std::size_t getFailedRecordCount() const { return m_failedRecords; }
    // Whether the last import rejected any row (each was reported in the protocol).
    bool hadRejectedRecords() const { return m_dataStorage.getRejectedCount() > 0; }

    // True when "useCondor" and "isCondorClient" both read "true".
    bool isCondorClient();
    // True when "useCondor" reads "true" and "isCondorClient" does not: an export run is then
    // packed and submitted to the HTCondor pool instead of being run here.
    bool isCondorMaster();
    // The "bin" folder of "condorHomeDir", ending with a separator; empty when no folder is set
    // (the tools are then searched along PATH).
    UTILITIES::String getCondorBinDirectory();
    // Splits the imported records into blocks and packs them with the program files into a new
    // working folder of the cluster. True when the submit description was written; on failure
    // the protocol says why and no working folder is left.
    bool createCondorPackages(CondorCluster& cluster);
    // The same for a run with the exporter's run-time parameters (its targets), which every
    // job receives on its command line.
    bool createCondorPackages(CondorCluster& cluster, const RunParameters& exporterParameters);
    // Submits a packed cluster; true without doing anything when the run was cancelled.
    bool startCondorProcessing(CondorCluster& cluster);
    // Sets the node's protocol and failed-list names of block blockNumber in a settings copy.
    bool writeBlockSettings(ProjectSettings& settings, CondorCluster& cluster,
                            std::size_t blockNumber);
    // Copies the libraries, the executable and the message catalogues (under flattened names)
    // into the working folder and lists them. False, with the file named in the protocol, when a
    // copy fails.
    bool copyProgramFiles(const UTILITIES::String& workingFolder,
                          std::vector<UTILITIES::FileName>& jobFiles);

    UTILITIES::Protocol* getProtocol() const { return m_protocol; }
    Importer* getImporter() const { return m_importer.get(); }
    Exporter* getExporter() const { return m_exporter.get(); }
    DataStorage& getDataStorage() { return m_dataStorage; }
    ProjectSettings* getProjectSettings() const { return m_settings; }
    UTILITIES::String getImporterTypeKey() const;
    UTILITIES::String getExporterTypeKey() const;
    UTILITIES::String getImporterDisplayName() const;
    UTILITIES::String getExporterDisplayName() const;

    // The folder of the running executable, ending with a separator; set once at start-up.
    static UTILITIES::String getProgramDirectory();
    static void setProgramDirectory(const UTILITIES::String& folder);
    // The full path of the running executable (what the nodes of a pool run); unless set, the
    // path the system gives for the running process.
    static UTILITIES::String getProgramFile();
    static void setProgramFile(const UTILITIES::String& path);

private:
    void applyLanguageAndSettings();
    void applyImporterSettings();
    void applyExporterSettings();
    void passProtocol();
    void passProgressHandler();
    bool failCondorPackaging(CondorCluster& cluster, const UTILITIES::String& message);
    void rememberSourceFolder(const RunParameters& parameters, const UTILITIES::String& group,
                              const UTILITIES::String& typeKey, bool notify);

    std::unique_ptr<Importer> m_importer;
    std::unique_ptr<Exporter> m_exporter;
    UTILITIES::Protocol* m_protocol;
    std::unique_ptr<UTILITIES::Protocol> m_ownedProtocol;
    ProjectSettings* m_settings;
    DataStorage m_dataStorage;
    UTILITIES::Protocol m_builtInProtocol;
    std::size_t m_failedRecords = 0;
};
} // namespace ORVANE
