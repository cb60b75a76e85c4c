// A packing for HTCondor in a process of its own, for the tests that kill one or hold one
// half-way: the run controller packs and submits as the window's export worker does, with the
// program settings of the per-user folder ($APPDATA), the CSV importer with the sample definition
// and the catalogue exporter with the sample mapping. Arguments: the records file, the HTCondor
// installation folder and, optionally, a FIFO: once the first block is written the packing waits
// until it has read a byte from it. Prints the working folder; exit status 0 when the run was
// packed and submitted.
#include "condor/CondorCluster.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/ProgressHandler.h"
#include "utilities/ProtocolFile.h"
#include "utilities/StringHelpers.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace
{
using UTILITIES::String;

String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Holds the packing at its first progress once armed, until the FIFO yields a byte.
class HoldingProgress : public UTILITIES::ProgressHandler
{
public:
    void updateProgress(std::uint32_t) override
    {
        if (m_fifo.empty())
            return;
        const int fifo = ::open(m_fifo.c_str(), O_RDONLY | O_CLOEXEC);
        m_fifo.clear();
        char byte = 0;
        if (fifo >= 0)
        {
            while (::read(fifo, &byte, 1) < 0)
                ;
            ::close(fifo);
        }
    }
    void arm(const std::string& fifo) { m_fifo = fifo; }

private:
    std::string m_fifo;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    ORVANE::createImporterPrototypes();
    ORVANE::createExporterPrototypes(false);
    ORVANE::OrvaneProject::setProgramDirectory(wide(std::string(ORVANE_PROGRAM_DIR) + "/"));
    ORVANE::OrvaneProject::setProgramFile(wide(ORVANE_EXECUTABLE));
    ORVANE::ProjectSettings settings(ORVANE::ProjectSettings::getUserFolder());
    ORVANE::OrvaneProject project(&settings);
    auto* protocol = new UTILITIES::ProtocolFile();
    protocol->openStandardError();
    project.setProtocol(protocol);
    HoldingProgress progress;
    project.setProgressHandler(&progress);

    using ORVANE::ProjectSettings;
    const std::string samples = ORVANE_SAMPLES_DIR;
    bool set = true;
    for (const auto& [key, value] :
         {std::pair<String, std::string>{ProjectSettings::USE_CONDOR, "true"},
          {ProjectSettings::CONDOR_HOME_DIR, argv[2]},
          {ProjectSettings::CONDOR_DATA_SET_SPLIT_METHOD, "BlockCount"},
          {ProjectSettings::CONDOR_BLOCK_COUNT, "2"}})
        set =
            settings.setValue(ProjectSettings::GLOBAL_SETTINGS, L"", key, wide(value), true) && set;
    for (const auto& [group, type, key, value] :
         {std::tuple<String, std::string, std::string, std::string>{
              ProjectSettings::IMPORT_SETTINGS, "CSV", "dataStorageFormatFile",
              samples + "/images-format.xml"},
          {ProjectSettings::IMPORT_SETTINGS, "CSV", "tokenDelimiter", ";"},
          {ProjectSettings::EXPORT_SETTINGS, "ERDAS Apollo Image Manager", "exporterMappingFile",
           samples + "/images-mapping.xml"}})
        set = settings.setValue(group, wide(type), wide(key), wide(value), true) && set;
    project.setImporter(ORVANE::createImporter(L"CSV"));
    project.setExporter(ORVANE::createExporter(L"ERDAS Apollo Image Manager"));
    ORVANE::RunParameters parameters;
    parameters.emplace(ORVANE::Importer::SOURCE_FILE, wide(argv[1]));
    if (!set || !project.importData(parameters))
        return 3;

    if (argc > 3)
        progress.arm(argv[3]);
    CondorCluster cluster(project.getCondorBinDirectory());
    const bool result =
        project.createCondorPackages(cluster) && project.startCondorProcessing(cluster);
    std::printf("%s\n", UTILITIES::wideToNarrow(cluster.getWorkingFolderPath()).c_str());
    return result ? 0 : 1;
}
