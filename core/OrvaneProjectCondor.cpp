// The run controller's HTCondor side: packing the imported records into block jobs and submitting
// them.
#include "Exporter.h"
#include "Importer.h"
#include "OrvaneProject.h"
#include "ProjectSettings.h"
#include "condor/CondorCluster.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::String;

namespace
{
// Written into the package when the records go to the nodes as CSV blocks.
const String BLOCK_FORMAT_FILE = UTXT("inputDataFormat.xml");
// Records of an importer that cannot write its own format go to the nodes as CSV blocks.
const String BLOCK_WRITER_TYPE_KEY = UTXT("CSV");
const String BLOCK_SIZE_METHOD = UTXT("BlockSize");
// The imaging toolkit's installation beside the program.
const String IMAGING_TOOLKIT_FOLDER = UTXT("imagine");
const String BLOCK_COUNT_METHOD = UTXT("BlockCount");

String& programFile()
{
    static String path;
    return path;
}

String withSeparator(String folder)
{
    if (!folder.empty() && folder.back() != UTXT('/') && folder.back() != UTXT('\\'))
        folder += UTXT("/");
    return folder;
}

// A file name object for a path whose last component may lack an extension (the executable):
// FileName alone would take such a component for a folder.
FileName fileOf(const String& path)
{
    const std::size_t separator = path.find_last_of(UTXT("/\\"));
    const String folder = separator == String::npos ? String() : path.substr(0, separator + 1);
    const String name = separator == String::npos ? path : path.substr(separator + 1);
    if (name.find(UTXT('.')) != String::npos)
        return FileName(path);
    FileName file(folder);
    file.setBaseName(name);
    return file;
}

void makeOwnerOnly(const String& path)
{
    std::string native;
    if (UTILITIES::tryWideToNarrow(path, native))
        ::chmod(native.c_str(), S_IRUSR | S_IWUSR);
}

// The setting of the element that names a job file of that name: the file the user knows.
String sourceOfJobFile(const IOBase& element, const String& name)
{
    for (const auto& [key, item] : element.getSettings())
        if (!item.m_value.empty() && fileOf(item.m_value).getFileName() == name)
            return item.m_value;
    return name;
}

String recordCount(std::size_t count)
{
    return UTILITIES::toString(static_cast<unsigned long>(count));
}
} // namespace

String OrvaneProject::getProgramFile()
{
    if (!programFile().empty())
        return programFile();
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    return length > 0 ? UTILITIES::narrowToWide(self.substr(0, static_cast<std::size_t>(length)))
                      : String();
}

void OrvaneProject::setProgramFile(const String& path) { programFile() = path; }

bool OrvaneProject::isCondorMaster()
{
    return getSetting(ProjectSettings::USE_CONDOR) == UTILITIES::TRUE_TEXT &&
           getSetting(ProjectSettings::IS_CONDOR_CLIENT) != UTILITIES::TRUE_TEXT;
}

String OrvaneProject::getCondorBinDirectory()
{
    const String home = getSetting(ProjectSettings::CONDOR_HOME_DIR);
    if (home.empty())
        return String();
    return withSeparator(home) + UTXT("bin/");
}

bool OrvaneProject::failCondorPackaging(CondorCluster& cluster, const String& message)
{
    m_protocol->writeLine(message, 1);
    if (!cluster.getWorkingFolderPath().empty() && !cluster.removeWorkingFolder())
        m_protocol->writeLine(cluster.getErrorMessage(), 1);
    return false;
}

bool OrvaneProject::createCondorPackages(CondorCluster& cluster)
{
    return createCondorPackages(cluster, RunParameters());
}

bool OrvaneProject::createCondorPackages(CondorCluster& cluster,
                                         const RunParameters& exporterParameters)
{
    UTILITIES::ProgressHandler* progress = getProgressHandler();
    progress->setCanceled(false);
    if (!isCondorMaster())
    {
        m_protocol->writeLine(
            UTXT("Fehler, Condor kann nur im 'Master' mode initialisiert werden."), 1);
        return false;
    }
    if (!m_importer || !m_exporter)
    {
        m_protocol->writeLine(
            UTILITIES::translate(m_importer ? "No Exporter selected!" : "No Importer selected!"),
            1);
        return false;
    }
    progress->setStatus(String(UTXT("Erstelle Pakete für Condor-Verarbeitung ...")));
    m_protocol->writeLine(UTXT("Pakete für Condor-Verarbeitung werden erstellt."), 1);

    // Block size and count: the last block may be shorter, so the count can exceed the one asked
    // for (10 records in 3 blocks give 4 blocks of 3, 3, 3 and 1).
    const std::size_t n = m_dataStorage.getRecordCount();
    std::size_t blockSize = n;
    std::size_t blockCount = 1;
    bool valid = true;
    const String method = getSetting(ProjectSettings::CONDOR_DATA_SET_SPLIT_METHOD);
    if (method == BLOCK_SIZE_METHOD || method == BLOCK_COUNT_METHOD)
    {
        const bool bySize = method == BLOCK_SIZE_METHOD;
        const int asked = UTILITIES::toInt(getSetting(
            bySize ? ProjectSettings::CONDOR_BLOCK_SIZE : ProjectSettings::CONDOR_BLOCK_COUNT));
        std::size_t value = asked > 0 ? static_cast<std::size_t>(asked) : 0;
        if (value > n)
            value = n;
        if (value == 0)
        {
            m_protocol->writeLine(bySize ? UTXT("Fehlerhafte Blockgröße für Condor-Verarbeitung.")
                                         : UTXT("Fehlerhafte Blockanzahl für Condor-Verarbeitung."),
                                  1);
            valid = false;
        }
        else
            blockSize = bySize ? value : n / value;
    }
    else
    {
        m_protocol->writeLine(UTXT("Unbekannte Aufteilungsmethode für Condor-Verarbeitung."), 1);
        valid = false;
    }
    if (valid)
        blockCount = n / blockSize + (n % blockSize == 0 ? 0 : 1);
    m_protocol->writeLine(UTXT("Anzahl der Blöcke: '") + recordCount(blockCount) + UTXT("'"), 1);
    m_protocol->writeLine(UTXT("Blockgröße: '") + recordCount(blockSize) + UTXT("'"), 1);
    if (!valid)
        return false;

    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t start = 0; start < n; start += blockSize)
        ranges.emplace_back(start, std::min(start + blockSize, n) - 1);

    const String workingFolder = cluster.workingFolder();
    if (workingFolder.empty())
    {
        m_protocol->writeLine(cluster.getErrorMessage(), 1);
        return false;
    }
    // Every block file is written without its own flush to disk; all of them (and the folders)
    // are synced at once before the submit description, the one file that names them, exists.
    std::optional<UTILITIES::DeferredFileSync> deferredSync(std::in_place);
    cluster.createBlockDirectories(ranges.size());
    for (const String& folder : cluster.getBlockDirectories())
        if (!UTILITIES::directoryExists(folder))
            return failCondorPackaging(cluster, UTXT("Das Blockverzeichnis '") + folder +
                                                    UTXT("' kann nicht erstellt werden."));

    // The block writer: the run's importer when it can write its own records back, else a CSV
    // importer over a definition of the stored columns (optional texts, tab-separated).
    Importer* writer = m_importer.get();
    std::unique_ptr<Importer> csvWriter;
    if (!m_importer->canWriteFailedDataSets())
    {
        for (std::size_t r = 0; r < n; ++r)
            for (const String& value : *m_dataStorage.getRecord(r))
                if (value.find_first_of(UTXT("\t\r\n")) != String::npos)
                    return failCondorPackaging(
                        cluster, UTXT("Der Datensatz ") + recordCount(r + 1) +
                                     UTXT(" enthält einen Tabulator oder Zeilenumbruch und kann "
                                          "nicht für die Condor-Verarbeitung geschrieben "
                                          "werden."));
        csvWriter.reset(createImporter(BLOCK_WRITER_TYPE_KEY));
        const String definition = withSeparator(workingFolder) + BLOCK_FORMAT_FILE;
        if (!csvWriter)
            return failCondorPackaging(cluster, UTXT("Der Importer '") + BLOCK_WRITER_TYPE_KEY +
                                                    UTXT("' ist nicht verfügbar."));
        if (!csvWriter->setUpAsTextBlockWriter(FileName(definition),
                                               m_dataStorage.getColumnNames()))
            return failCondorPackaging(cluster, UTXT("Die CSV-Definition '") + definition +
                                                    UTXT("' kann nicht geschrieben werden. ") +
                                                    csvWriter->getErrorMessage());
        makeOwnerOnly(definition);
        csvWriter->setProtocol(m_protocol);
        writer = csvWriter.get();
    }
    const String writerKey = writer->getTypeKey();
    const String exporterKey = m_exporter->getTypeKey();

    for (std::size_t i = 0; i < ranges.size() && !progress->isCanceled(); ++i)
    {
        ProjectSettings copy(*m_settings);
        std::vector<std::size_t> indices;
        for (std::size_t r = ranges[i].first; r <= ranges[i].second; ++r)
            indices.push_back(r);
        const String inputFile = cluster.getInputDataFile(i).getFullPath();
        if (!writer->writeFailedDataSets(FileName(inputFile), m_dataStorage, indices) ||
            !UTILITIES::fileExists(inputFile))
            return failCondorPackaging(cluster, UTXT("Die Blockdatei '") + inputFile +
                                                    UTXT("' kann nicht geschrieben werden. ") +
                                                    writer->getErrorMessage());
        makeOwnerOnly(inputFile);
        writeBlockSettings(copy, cluster, i);
        const String blockFolder = CondorCluster::blockDirectoryName(i);
        if (UTILITIES::Settings* group =
                copy.getSettingsGroup(ProjectSettings::IMPORT_SETTINGS, writerKey))
        {
            // The block writer's own settings replace the user's settings of that importer.
            if (csvWriter)
                *group = csvWriter->getSettings();
            writer->adjustJobSettings(*group, workingFolder, blockFolder);
        }
        if (UTILITIES::Settings* group =
                copy.getSettingsGroup(ProjectSettings::EXPORT_SETTINGS, exporterKey))
            m_exporter->adjustJobSettings(*group, workingFolder, blockFolder);
        copy.keepOnlyRunGroups(writerKey, exporterKey);
        const FileName settingsFile = cluster.getSettingsFile(i);
        if (!copy.saveToFile(settingsFile))
            return failCondorPackaging(
                cluster, UTXT("Die Blockeinstellungen '") + settingsFile.getFullPath() +
                             UTXT("' können nicht geschrieben werden. ") + copy.getErrorMessage());
        progress->setProgress(static_cast<std::uint32_t>((i + 1) * 60 / ranges.size()));
    }
    m_protocol->writeLine(UTXT("Blockverzeichnisse für Condor-Verarbeitung erstellt."), 1);

    progress->setStatus(String(UTXT("Kopiere benötigte Dateien ...")));
    std::vector<FileName> jobFiles;
    if (!copyProgramFiles(workingFolder, jobFiles))
        return failCondorPackaging(cluster, UTXT("Die Programmdateien können nicht in das "
                                                 "Condor-Arbeitsverzeichnis kopiert werden."));
    progress->setProgress(90);
    // What the elements copy is checked afterwards: their copies report nothing themselves.
    const std::size_t programFiles = jobFiles.size();
    writer->collectJobFiles(workingFolder, jobFiles);
    const std::size_t writerFiles = jobFiles.size();
    progress->setProgress(95);
    m_exporter->collectJobFiles(workingFolder, jobFiles);
    progress->setProgress(100);

    std::set<String> names;
    for (std::size_t f = 0; f < jobFiles.size(); ++f)
    {
        const String name = jobFiles[f].getFileName();
        if (!names.insert(name).second)
            return failCondorPackaging(
                cluster, UTXT("Zwei Dateien für die Condor-Verarbeitung haben den Namen '") + name +
                             UTXT("': '") + jobFiles[f].getFullPath() +
                             UTXT("' würde eine andere überschreiben."));
        if (f >= programFiles &&
            (name.empty() || !UTILITIES::fileExists(withSeparator(workingFolder) + name)))
        {
            const IOBase& element = f < writerFiles ? static_cast<const IOBase&>(*writer)
                                                    : static_cast<const IOBase&>(*m_exporter);
            return failCondorPackaging(cluster, UTXT("Die Datei '") +
                                                    sourceOfJobFile(element, name) +
                                                    UTXT("' kann nicht in das "
                                                         "Condor-Arbeitsverzeichnis kopiert "
                                                         "werden."));
        }
    }

    deferredSync.reset();
    if (!UTILITIES::syncFileSystem(workingFolder))
        return failCondorPackaging(cluster, UTXT("Die Blockdateien in '") + workingFolder +
                                                UTXT("' können nicht auf die Platte geschrieben "
                                                     "werden."));
    const CondorCluster::RunArguments arguments(exporterParameters.begin(),
                                                exporterParameters.end());
    const bool result = cluster.writeSubmitDescription(getProgramFile(), writerKey, exporterKey,
                                                       jobFiles, arguments);
    if (!result)
        return failCondorPackaging(cluster, cluster.getErrorMessage());
    m_protocol->writeLine(UTXT("Condorinitialsierung abgeschlossen."), 1);
    return true;
}

bool OrvaneProject::writeBlockSettings(ProjectSettings& settings, CondorCluster& cluster,
                                       std::size_t blockNumber)
{
    settings.setValue(ProjectSettings::IS_CONDOR_CLIENT, UTILITIES::TRUE_TEXT, true);
    settings.setValue(ProjectSettings::FILENAME_OF_EXTERNAL_PROTOCOL,
                      cluster.getProtocolFile(blockNumber).getFileName(), false);
    settings.setValue(ProjectSettings::USE_EXTERNAL_FILE_FOR_PROTOCOL, UTILITIES::TRUE_TEXT, true);
    settings.setValue(ProjectSettings::FILENAME_FOR_LIST_OF_FAILED_DATA_SETS,
                      cluster.getFailedListFile(blockNumber).getFileName(), false);
    settings.setValue(ProjectSettings::WRITE_LIST_OF_FAILED_DATA_SETS, UTILITIES::TRUE_TEXT, true);
    return true;
}

bool OrvaneProject::copyProgramFiles(const String& workingFolder, std::vector<FileName>& jobFiles)
{
    const String programFolder = withSeparator(getProgramDirectory());
    const String target = withSeparator(workingFolder);
    UTILITIES::StringList sources;
    UTILITIES::listDirectory(sources, programFolder, UTXT("*.so"));
    sources.push_back(getProgramFile());
    for (const String& source : sources)
    {
        const FileName file = fileOf(source);
        // A pool node runs in batch mode and never opens the window.
        if (file.getFileName() == UTXT("libOrvaneWindow.so"))
            continue;
        if (!UTILITIES::copyFile(source, target + file.getFileName()))
        {
            m_protocol->writeLine(UTXT("Die Datei '") + source +
                                      UTXT("' kann nicht in das Condor-Arbeitsverzeichnis "
                                           "kopiert werden."),
                                  1);
            return false;
        }
        jobFiles.push_back(file);
    }

    // Catalogues travel flat, "Localisation#de_DE#LC_MESSAGES#orvane.mo": the node's start-up
    // lays them out again.
    UTILITIES::StringList catalogues;
    UTILITIES::listFilesRecursive(catalogues, programFolder + UTXT("Localisation"), UTXT("*.mo"));
    for (const String& catalogue : catalogues)
    {
        const FileName file(catalogue);
        UTILITIES::StringList folders;
        if (!file.getDirectoryComponents(folders))
            continue;
        std::size_t first = 0;
        while (first < folders.size() && folders[first] != UTXT("Localisation"))
            ++first;
        if (first == folders.size())
            continue;
        String flattened;
        for (std::size_t f = first; f < folders.size(); ++f)
            flattened += folders[f] + UTXT("#");
        flattened += file.getFileName();
        if (!UTILITIES::copyFile(catalogue, target + flattened))
        {
            m_protocol->writeLine(UTXT("Die Datei '") + catalogue +
                                      UTXT("' kann nicht in das Condor-Arbeitsverzeichnis "
                                           "kopiert werden."),
                                  1);
            return false;
        }
        jobFiles.push_back(FileName(target + flattened));
    }

    // The imaging toolkit's folder (its programs in "bin", its tables in "etc") travels whole,
    // as a folder of the package, when the run starts its programs: a node has none.
    const bool imaging = (m_importer && m_importer->needsImagingToolkit()) ||
                         (m_exporter && m_exporter->needsImagingToolkit());
    const String toolkit = programFolder + IMAGING_TOOLKIT_FOLDER;
    if (imaging && UTILITIES::directoryExists(toolkit))
    {
        std::string source;
        std::string copy;
        std::error_code error;
        if (UTILITIES::tryWideToNarrow(toolkit, source) &&
            UTILITIES::tryWideToNarrow(target + IMAGING_TOOLKIT_FOLDER, copy))
            std::filesystem::copy(source, copy,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks,
                                  error);
        if (error || !UTILITIES::directoryExists(target + IMAGING_TOOLKIT_FOLDER))
        {
            m_protocol->writeLine(UTXT("Der Ordner '") + toolkit +
                                      UTXT("' kann nicht in das Condor-Arbeitsverzeichnis "
                                           "kopiert werden."),
                                  1);
            return false;
        }
        jobFiles.push_back(fileOf(target + IMAGING_TOOLKIT_FOLDER));
    }
    return true;
}

bool OrvaneProject::startCondorProcessing(CondorCluster& cluster)
{
    UTILITIES::ProgressHandler* progress = getProgressHandler();
    if (progress->isCanceled())
        return true;
    progress->setStatus(String(UTXT("Starte Condor-Verarbeitung ...")));
    const bool result = cluster.submit();
    if (result)
    {
        m_protocol->writeLine(cluster.getOutput(), 1);
        m_protocol->writeLine(UTXT("Condor-Verarbeitung gestartet"), 1);
    }
    else
        m_protocol->writeLine(cluster.getErrorMessage(), 1);
    return result;
}
} // namespace ORVANE
