#pragma once

#include "core/Exporter.h"
#include "utilities/FileName.h"
#include "utilities/Point2D.h"
#include "workflows/VESKA_ISOXMLCreator.h"
#include "workflows/WorkflowDatabase.h"

#include <sqlapi/SQLAPI.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

namespace IMGJOBS
{
class BatchProgram;
class PrivateFolder;
}

namespace ORVANE
{
// Turns folders of scanned aerial photos into rectified catalogue images. Every record names one
// folder (element VERZEICHNIS); per folder the driver lists the scans, makes sure table METADATA
// has a row for each, optionally lets eCognition find the content corners of the whole folder,
// and hands the scans to processFileList: contrast enhancement, image analysis, rectification
// onto an exact map rectangle, ISO record, status update and integrateImage. Failed scans are
// moved aside and listed. Messages are the workflow's fixed German texts.
class ExporterQUVAProcessing : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Initiale Datenaufbereitung"

    ExporterQUVAProcessing();
    ~ExporterQUVAProcessing() override;

    static Exporter* createInstance();

    bool adjustJobSettings(UTILITIES::Settings& jobSettings, const UTILITIES::String& jobFolder,
                           const UTILITIES::String& jobFolderOnNode) override;
    bool collectJobFiles(const UTILITIES::String& jobFolder,
                         std::vector<UTILITIES::FileName>& files) override;
    bool needsImagingToolkit() const override { return true; }

    bool exportData(const RunParameters& parameters, DataStorage& storage) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool finishExport() override;

    // Announces a rectified image; footprint holds x and y of the upper-left, upper-right,
    // lower-right and lower-left map corners as read from the database. False fails the scan.
    virtual bool integrateImage(const UTILITIES::FileName& target,
                                const std::vector<double>& footprint);

    // The place of a product or moved file: root, the name of the folder that holds source, and
    // source's base name with extension (empty: source's own). The sub-folder is created. False,
    // with the reason written, when source has no folder or the sub-folder cannot be made.
    static bool buildTargetPath(const UTILITIES::FileName& source, const UTILITIES::String& root,
                                const UTILITIES::String& extension, UTILITIES::FileName& target,
                                UTILITIES::Protocol& protocol);

    // The folder for temporary files of the system and the eCognition tools: $TMP, else $TMPDIR,
    // else /tmp, always with a trailing "/".
    static UTILITIES::String temporaryFolder();

    // PROCESSED of a scan: previous or'ed with 1 (low resolution) or 2, 4 for extracted pixel
    // corners and 8 for corrected map corners.
    static std::int16_t combineProcessingStatus(bool lowResolution, bool pixelCornersKnown,
                                                bool mapCoordsModified, std::int16_t previous);

    // Whether the map units per pixel along the top and the left edge differ by at most a factor
    // of two (always true with RunPlausibilityCheck off). Only UL, UR and LL are used.
    bool checkCornerPlausibility(const UTILITIES::Point2D& pixelUL,
                                 const UTILITIES::Point2D& pixelUR,
                                 const UTILITIES::Point2D& pixelLL,
                                 const UTILITIES::Point2D& pixelLR, const UTILITIES::Point2D& mapUL,
                                 const UTILITIES::Point2D& mapUR, const UTILITIES::Point2D& mapLL,
                                 const UTILITIES::Point2D& mapLR);
    // Replaces the map corners by a rectangle of the image's proportions around the middle of
    // the map's UL-LR diagonal, its top edge along the map's, and sets scale (pixels per map
    // unit). A scan lying across the map moves the corner labels on by one.
    static bool computeMapCorners(const UTILITIES::Point2D& pixelUL,
                                  const UTILITIES::Point2D& pixelUR,
                                  const UTILITIES::Point2D& pixelLL,
                                  const UTILITIES::Point2D& pixelLR, UTILITIES::Point2D& mapUL,
                                  UTILITIES::Point2D& mapUR, UTILITIES::Point2D& mapLL,
                                  UTILITIES::Point2D& mapLR, double& scale);

    // The folder-by-folder steps, in the order the driver runs them.
    bool ensureMetadataRecords(const UTILITIES::StringList& files, const UTILITIES::String& folder);
    bool runDefiniensProcessing(const UTILITIES::String& folder);
    bool moveAllToDefiniensFailed(const UTILITIES::StringList& files);
    bool moveDefiniensQuicklooks(const UTILITIES::String& folder);
    unsigned int processFileList(const UTILITIES::StringList& files, unsigned int progressStart,
                                 unsigned int progressEnd);

protected:
    // For derived exporters: their own names and creator.
    ExporterQUVAProcessing(const UTILITIES::String& displayName, const UTILITIES::String& typeKey,
                           CreateFunction create);

private:
    struct Corners
    {
        UTILITIES::Point2D ul;
        UTILITIES::Point2D ur;
        UTILITIES::Point2D ll;
        UTILITIES::Point2D lr;
    };

    void declareParameters();
    bool isOn(const UTILITIES::String& key) const;
    UTILITIES::String setting(const UTILITIES::String& key) const;
    void connectDatabase();
    // "true" or "false": whether the database is connected, for the debug lines.
    UTILITIES::String connectionState();
    void insertEmptyMetadata(std::int32_t negativeNumber);
    bool initProcessingComponents();
    void releasePrograms();
    // The folder of the setting must be given and exist: false with missing or absent written,
    // else found with the folder and a full stop at level 2.
    bool checkFolder(const UTILITIES::String& key, const UTILITIES::String& missing,
                     const UTILITIES::String& absent, const UTILITIES::String& found);
    bool checkDefiniensSettings();
    bool checkContrastSettings();
    // Counts a folder of the list that could not be processed at all and writes it to the list
    // of failed data sets.
    void failFolder(const UTILITIES::String& folder);
    bool writeFailedFiles(const UTILITIES::StringList& files,
                          const std::vector<std::size_t>& failedPositions);
    bool moveToDefiniensFailed(const UTILITIES::FileName& file);
    bool enhanceContrast(const UTILITIES::FileName& input, UTILITIES::FileName& product,
                         bool pixelCornersKnown, const Corners& pixel);
    bool moveContrastResult(const UTILITIES::FileName& product);
    // Moves file below root into the sub-folder of its own folder's name; writes the outcome.
    void moveAside(const UTILITIES::FileName& file, const UTILITIES::String& root,
                   unsigned int failureLevel);
    // Steps of one scan in processFileList.
    struct ScanState;
    bool readMetadata(ScanState& scan);
    bool analyseImage(ScanState& scan);
    bool rectify(ScanState& scan);
    bool updateStatus(ScanState& scan);
    void failScan(ScanState& scan, std::size_t index);
    // Runs an outside program without time-out, each argument arriving as one; false with the
    // job's error text.
    bool runTool(const UTILITIES::String& program, const UTILITIES::StringList& arguments,
                 bool capture, UTILITIES::String& error);
    // Removes the folders of the tree that hold nothing, the folder itself last.
    static void removeEmptyFolders(const UTILITIES::String& folder);

    WorkflowDatabase m_database;
    SACommand m_selectMetadataCommand;
    SACommand m_checkMetadataCommand;
    SACommand m_updateProcessedCommand;
    SACommand m_insertMetadataCommand;
    VESKA_ISOXMLCreator m_xmlCreator;
    UTILITIES::String m_definiensDirectory;
    IMGJOBS::BatchProgram* m_rectificationProgram = nullptr;
    IMGJOBS::BatchProgram* m_imagePropertiesProgram = nullptr;
    // The folder of one run below temporaryFolder() for what the workflow shares with the
    // eCognition tools (they find it as $TMP while the run lasts): the ruleset's scripts, the
    // quicklooks and the contrast products before they are moved. Private to the run, so that
    // runs at the same time never meet, and removed at its end (or, after a kill, by the next).
    std::unique_ptr<IMGJOBS::PrivateFolder> m_workFolder;
    UTILITIES::String m_callerTemporary; // $TMP before the run
    UTILITIES::String workFolder() const;
    std::ofstream m_failedListStream;
    bool m_failedListEmpty = false;
};
} // namespace ORVANE
