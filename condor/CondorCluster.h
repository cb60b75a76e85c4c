#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One submission to an HTCondor pool: its working folder with one folder per block, the names of
// every file a block job reads or leaves behind, the submit description "condorDef.txt", the
// information file "condorInfo.txt" and the calls of the HTCondor tools. Not shared between
// threads: every user constructs its own object.
class CondorCluster : public UTILITIES::ErrorHandler
{
public:
    // A submission's display label and working folder.
    using Submission = std::pair<UTILITIES::String, UTILITIES::String>;

    static const UTILITIES::String WORKING_FOLDER_PREFIX; // "Orvane_Condor_"
    static const UTILITIES::String SUBMIT_DESCRIPTION;    // "condorDef.txt"
    static const UTILITIES::String INFO_FILE;             // "condorInfo.txt"
    static const UTILITIES::String LOG_FILE;              // "log.txt"

    // binDirectory: the folder of the tools, ending with a separator; empty: the tools are
    // searched along PATH.
    explicit CondorCluster(const UTILITIES::String& binDirectory);

    // Creates a new working folder below baseFolder (mode 0700, never an existing one) and
    // selects it. Its path, or empty with the reason in the error text. Removes first the folders
    // of this user's packings that ended on this host before their submission (killed):
    // submissions, folders of packings still running (here or on another host) and folders that
    // no packing marked as its own are left alone.
    UTILITIES::String workingFolder();
    // Selects an existing working folder; another path than the current one empties the blocks.
    void setWorkingFolder(const UTILITIES::String& path);
    // Replaces the block list by count folders "Block_<i>" of the working folder and creates
    // the missing ones (mode 0700). Nothing happens without a working folder.
    void createBlockDirectories(std::size_t count);
    // Deletes the working folder with everything in it, following no link; a folder that a
    // packing still marks takes a name of this process's packing folders first, so that a kill
    // meanwhile leaves what the next packing removes. Refuses (false) a folder that is not the
    // user's own (isOwnWorkingFolder).
    bool removeWorkingFolder();
    // A real folder (no link) named "Orvane_Condor_..." owned by this user with mode 0700.
    static bool isOwnWorkingFolder(const UTILITIES::String& path);
    // Whether the line is a submit description's "Queue" statement (any letter case).
    static bool isQueueStatement(const UTILITIES::String& line);

    static UTILITIES::String blockDirectoryName(std::size_t n);
    // The per-user folder "Orvane" (created with mode 0700 when missing), else when it cannot be
    // made $TMPDIR, else /tmp; never a trailing separator.
    static UTILITIES::String baseFolder();

    // Files of block n; for n at or above the block count, the bare template name.
    UTILITIES::FileName getInputDataFile(std::size_t n) const;
    UTILITIES::FileName getSettingsFile(std::size_t n) const;
    UTILITIES::FileName getProtocolFile(std::size_t n) const;
    UTILITIES::FileName getFailedListFile(std::size_t n) const;
    UTILITIES::FileName getConsoleOutputFile(std::size_t n) const;
    UTILITIES::FileName getErrorsFile(std::size_t n) const;
    UTILITIES::FileName getLogFile() const;
    // Deletes console output, errors, protocol and failed list of block n, ignoring failures.
    void clearBlockOutputs(std::size_t n);
    bool hasProtocolFile(std::size_t n) const;
    bool hasFailedListFile(std::size_t n) const;
    // An empty console output counts as absent; one whose size cannot be read as present.
    bool hasConsoleOutput(std::size_t n) const;

    // The exporter's run-time parameters of a run, name and value, in the order given.
    using RunArguments = std::vector<std::pair<UTILITIES::String, UTILITIES::String>>;

    // program: full path of the executable every node runs; jobFiles are named by file name
    // (they lie in the working folder); exporterArguments go to every job after its exporter
    // ("-name=value"), so that the nodes get the run's targets. False with the reason when it
    // cannot be written.
    bool writeSubmitDescription(const UTILITIES::String& program,
                                const UTILITIES::String& importerKey,
                                const UTILITIES::String& exporterKey,
                                const std::vector<UTILITIES::FileName>& jobFiles,
                                const RunArguments& exporterArguments = {});
    // Writes the information file; false when it cannot be written or there are no blocks (the
    // file is then left empty).
    bool writeInfo(unsigned long clusterNumber);
    // Reads the information file into unique id, creation date and block list; false, with
    // nothing changed, when the working folder is not the user's own, or the file cannot be
    // opened, is incomplete or names block folders outside the working folder.
    bool readInfo();

    // Submits the whole cluster; the information file is written from the tool's answer. Like
    // resubmitJob, only in a working folder of this user's own (as the listing offers them).
    bool submit();
    // The cluster number in condor_submit's answer; 0 when there is none.
    static unsigned long parseClusterId(const UTILITIES::String& text);
    // Submits block jobNumber again as a one-job cluster that keeps the submission's identity.
    bool resubmitJob(const UTILITIES::String& jobNumber);
    bool removeCluster();
    bool removeJobs(bool force, const UTILITIES::String& arguments);
    // The tool's records (its output cut at ";"); empty when the call failed, and then the error
    // text says why (it is emptied when the call succeeds).
    UTILITIES::StringList queryJobs(const UTILITIES::String& arguments);
    UTILITIES::StringList queryStatus(const UTILITIES::String& arguments);
    // condor_q's whole answer as the tool wrote it (UTF-8), its records not yet cut apart: for a
    // reader that walks a long queue once and decodes only what it shows. False, answer empty,
    // when the call failed; the error text as above.
    bool queryJobs(const UTILITIES::String& arguments, std::string& answer);
    // Which blocks have their folder in the working folder, from one reading of it: a block
    // without its folder has none of its files, so a caller asking about thousands of blocks
    // needs no file system call for those. False, when the folder cannot be read this way;
    // every block may have its files then.
    bool listBlockFolders(std::vector<bool>& present) const;
    // The user's own working folders below baseFolder with a complete information file, oldest
    // first, labelled "<pid>[_k] (dd.mm.yyyy hh:mm)".
    static void listSubmissions(std::vector<Submission>& list);

    const UTILITIES::String& getOutput() const { return m_lastOutput; }
    const UTILITIES::String& getWorkingFolderPath() const { return m_workingFolderPath; }
    const UTILITIES::String& getBinDirectory() const { return m_binDirectory; }
    const UTILITIES::String& getUniqueId() const { return m_uniqueId; }
    const UTILITIES::String& getCreationDate() const { return m_creationDate; }
    const UTILITIES::StringList& getBlockDirectories() const { return m_blockDirectories; }
    UTILITIES::FileName getSubmitDescriptionFile() const { return m_submitDescriptionFile; }
    UTILITIES::FileName getInfoFile() const { return m_infoFile; }

private:
    static void removeAbandonedPackings(const UTILITIES::String& base);
    bool checkOwnWorkingFolder();
    UTILITIES::FileName blockFile(const UTILITIES::String& templateName, std::size_t n) const;
    // With bytes given, the output is left there undecoded and output stays empty.
    bool runTool(const UTILITIES::String& tool, const UTILITIES::String& arguments,
                 std::uint32_t pipeBufferSize, UTILITIES::String& output, UTILITIES::String& error,
                 std::string* bytes = nullptr);
    UTILITIES::StringList query(const UTILITIES::String& tool, const UTILITIES::String& arguments,
                                std::uint32_t pipeBufferSize);
    // runTool with the error text set as the public calls describe it; with bytes given, as
    // runTool.
    bool ask(const UTILITIES::String& tool, const UTILITIES::String& arguments,
             std::uint32_t pipeBufferSize, UTILITIES::String& answer, std::string* bytes = nullptr);

    UTILITIES::String m_binDirectory;
    UTILITIES::String m_workingFolderPath;
    UTILITIES::FileName m_submitDescriptionFile;
    UTILITIES::FileName m_infoFile;
    UTILITIES::String m_creationDate;
    UTILITIES::String m_uniqueId;
    UTILITIES::StringList m_blockDirectories;
    UTILITIES::String m_lastOutput;
    // readInfo's text and block list, kept between reads for their storage.
    UTILITIES::String m_infoText;
    UTILITIES::StringList m_readBlocks;
    // The file's bytes as last read successfully, while unique id, creation date and block list
    // still hold what was read from them: the monitor reads the same file on every refresh.
    std::string m_infoBytes;
    std::string m_readBytes;
    bool m_infoCurrent = false;
};
