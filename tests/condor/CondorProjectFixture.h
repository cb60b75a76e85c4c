/*
 * Drives a complete import and export through OrvaneProject in a scratch environment, so that
 * tests can compare local and distributed runs. CondorPool supplies the folders and the
 * environment, and CondorProject puts program settings and a run controller on top. A test selects
 * importer and exporter, writes records, calls import and then exportAsTheWindowDoes; for a
 * distributed run it also waits for the queue before it reads results. What the run reports ends
 * up in protocol and progress, and the folder of the last distributed run in workingFolder.
 */
#pragma once

#include "CondorTestSupport.h"
#include "condor/CondorCluster.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "importers/ImporterPrototypes.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "support/RecordingProtocol.h"
#include "utilities/ProgressHandler.h"
#include "utilities/StringHelpers.h"

#include <gdal_priv.h>

#include <memory>
#include <string>
#include <vector>

namespace TESTING
{
inline UTILITIES::String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }
inline std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }

// Keeps the status texts and progress values a run reports.
class RecordingProgress : public UTILITIES::ProgressHandler
{
public:
    using ProgressHandler::setStatus;
    // An override hides the base class's other setStatus overloads; the using declaration above
    // keeps them callable on this type.
    void setStatus(std::wstring status) override { statuses.push_back(narrow(status)); }
    void updateProgress(std::uint32_t percent) override { progress.push_back(percent); }

    std::vector<std::string> statuses;
    std::vector<std::uint32_t> progress;
};

// The run controller over the program settings of a private per-user folder, with the stand-in
// pool as HTCondor installation, the sample CSV definition and mapping, and the built program as
// the executable that the nodes run.
class CondorProject : public CondorPool
{
protected:
    explicit CondorProject(const std::string& userFolder = "user") : CondorPool(userFolder)
    {
        // The prototypes have to be registered before createProject, because the settings get
        // their groups from the elements known at that moment.
        ORVANE::createImporterPrototypes();
        ORVANE::createExporterPrototypes(false);
        GDALAllRegister();
        ORVANE::OrvaneProject::setProgramDirectory(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
        ORVANE::OrvaneProject::setProgramFile(wide(ORVANE_EXECUTABLE));
        createProject();
    }

    // A new run controller over new program settings, with groups for every registered element.
    void createProject()
    {
        // The old controller goes first, since it works with a raw pointer to the settings that
        // the next line destroys. From here until the new protocol is set, protocol points to a
        // deleted object.
        project.reset();
        settings = std::make_unique<ORVANE::ProjectSettings>(wide(user));
        project = std::make_unique<ORVANE::OrvaneProject>(settings.get());
        protocol = new RecordingProtocol();
        project->setProtocol(protocol);
        project->setProgressHandler(&progress);
        setGlobal(ORVANE::ProjectSettings::USE_CONDOR, "true");
        setGlobal(ORVANE::ProjectSettings::CONDOR_HOME_DIR, standIn());
        // With a count of 3, ten records give a block size of 3 and so four blocks of 3, 3, 3 and
        // 1 records.
        setGlobal(ORVANE::ProjectSettings::CONDOR_DATA_SET_SPLIT_METHOD, "BlockCount");
        setGlobal(ORVANE::ProjectSettings::CONDOR_BLOCK_COUNT, "3");
    }

    ~CondorProject() override
    {
        // The controller holds a pointer to progress, which is declared after it and would be
        // destroyed before it. Resetting here ends the controller while both progress and settings
        // still exist.
        project.reset();
        settings.reset();
    }

    // A rejected value is a fatal failure, but ASSERT_TRUE leaves just this helper; the calling
    // test goes on.
    void setGlobal(const UTILITIES::String& key, const std::string& value)
    {
        ASSERT_TRUE(settings->setValue(ORVANE::ProjectSettings::GLOBAL_SETTINGS, L"", key,
                                       wide(value), true))
            << narrow(key) << "=" << value;
    }
    void setGroup(const UTILITIES::String& group, const std::string& typeKey,
                  const std::string& key, const std::string& value)
    {
        ASSERT_TRUE(settings->setValue(group, wide(typeKey), wide(key), wide(value), true))
            << typeKey << ": " << key << "=" << value;
    }

    // The CSV importer with the sample definition, the catalogue exporter with the sample mapping.
    void useSampleElements(const std::string& mapping = std::string(ORVANE_SAMPLES_DIR) +
                                                        "/images-mapping.xml")
    {
        project->setImporter(ORVANE::createImporter(L"CSV"));
        project->setExporter(ORVANE::createExporter(L"ERDAS Apollo Image Manager"));
        setGroup(ORVANE::ProjectSettings::IMPORT_SETTINGS, "CSV", "dataStorageFormatFile",
                 std::string(ORVANE_SAMPLES_DIR) + "/images-format.xml");
        setGroup(ORVANE::ProjectSettings::IMPORT_SETTINGS, "CSV", "tokenDelimiter", ";");
        setGroup(ORVANE::ProjectSettings::EXPORT_SETTINGS, "ERDAS Apollo Image Manager",
                 "exporterMappingFile", mapping);
    }

    // A CSV of count records in the sample's columns, the images named by absolute path in
    // imageFolder (relative to the scratch folder); with images, tiny GeoTIFFs are written there.
    std::string writeRecords(int count, const std::string& imageFolder, bool images,
                             const std::string& name = "records.csv",
                             const std::vector<std::string>& otherFolders = {})
    {
        std::string csv = "FILE;NORTH;SOUTH;WEST;EAST;PLACE;SUBJECT;PUBLISHED;CREATED;"
                          "CREATED_AT;FLIGHT_DATE;FLIGHT_START;FLIGHT_END;QUALITY;FORMAT;SENSOR\n";
        std::filesystem::create_directories(folder.native(imageFolder));
        for (int i = 0; i < count; ++i)
        {
            // otherFolders is matched to records by index; an empty entry or a missing one means
            // imageFolder. {"", "missing"} moves just record 1.
            const std::string place =
                i < static_cast<int>(otherFolders.size()) && !otherFolders[i].empty()
                    ? otherFolders[i]
                    : imageFolder;
            const std::string image = folder.native(place + "/bild_" + std::to_string(i) + ".tif");
            // Images in other folders are named in the CSV but not created, which gives a test
            // records whose export fails.
            if (images && place == imageFolder)
                writeGeoTiff(image);
            // Record 3 gets north 48.13, south 48.03, place "Ort 3" and quality 53, so the records
            // differ from one another.
            csv += image + ";48." + std::to_string(10 + i) + ";48.0" + std::to_string(i % 10) +
                   ";11.5;11.6;Ort " + std::to_string(i) +
                   ";Orthophoto;17.05.2010;02.05.2010;14:20:00;02.05.2010;10:15:00;10:42:30;" +
                   std::to_string(50 + i) + ";GeoTIFF;DMC\n";
        }
        folder.write(name, csv);
        return folder.native(name);
    }

    // Creates a 3 x 2 pixel image with one byte band. The folder must exist already, and closing
    // the dataset is what completes the file on disk.
    static void writeGeoTiff(const std::string& path)
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        ASSERT_NE(driver, nullptr);
        GDALDataset* dataset = driver->Create(path.c_str(), 3, 2, 1, GDT_Byte, nullptr);
        ASSERT_NE(dataset, nullptr);
        // GDAL's order is west edge, pixel width, rotation, north edge, rotation, pixel height.
        // The negative height makes rows run southwards, here from 48.2 to 48.18.
        double transform[6] = {11.5, 0.01, 0, 48.2, 0, -0.01};
        dataset->SetGeoTransform(transform);
        GDALClose(dataset);
    }

    bool import(const std::vector<std::string>& sources)
    {
        ORVANE::RunParameters parameters;
        for (const std::string& source : sources)
            parameters.emplace(ORVANE::Importer::SOURCE_FILE, wide(source));
        return project->importData(parameters);
    }

    // What the window's export worker does after the import.
    bool exportAsTheWindowDoes()
    {
        // A local run exports in this process and leaves workingFolder as it was.
        if (!project->isCondorMaster())
            return project->exportData({});
        CondorCluster cluster(project->getCondorBinDirectory());
        bool result = project->createCondorPackages(cluster);
        if (result)
            result = project->startCondorProcessing(cluster);
        // The path is kept even when packing or starting failed, and it outlives the cluster
        // object, so a test can open the run again from it.
        workingFolder = narrow(cluster.getWorkingFolderPath());
        return result;
    }

    // Must outlive project, which was given a raw pointer to it.
    std::unique_ptr<ORVANE::ProjectSettings> settings;
    std::unique_ptr<ORVANE::OrvaneProject> project;
    RecordingProtocol* protocol = nullptr; // owned by the project
    RecordingProgress progress;
    std::string workingFolder;
};
} // namespace TESTING
