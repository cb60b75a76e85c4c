#pragma once

#include "FileName.h"
#include "String.h"

#include <string>
#include <sys/stat.h>

// Free helpers over the file system, the environment and the clock, used instead of calling the
// operating system directly. Paths are program text and go to the system as UTF-8; a path that
// cannot be converted (or holds a NUL) is refused, never truncated. None throws and none writes
// to the protocol: every failure is the result (false, -1 or an empty text).
//
// Folders given to the listing and deleting helpers are normalised: an empty folder is "./" and
// a folder without a trailing "/" gets one. Patterns use the wildcards "*" and "?", compare
// letters without regard to case, and "*.*" matches every name. Entries of one folder come in
// name order; symbolic links are listed as entries but never followed into another folder.
namespace UTILITIES
{
// Local calendar time of a file, as the creation-time query gives it.
struct SystemTime
{
    int year = 0;
    int month = 0;     // 1..12
    int dayOfWeek = 0; // 0 = Sunday
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// Deletes a file (never a folder; a symbolic link is removed, not its target).
bool removeFile(const String& path);

// The value of an environment variable of the process; empty when unset.
String getEnvironmentVariable(const String& name);
// Sets a variable for the process and the programs it starts afterwards.
bool setEnvironmentVariable(const String& name, const String& value);
// A copy of text in which every %NAME% is replaced by that variable's value (unset: empty). An
// unmatched "%" stays; the scan stops at the first "%%"; values are not expanded again.
String expandEnvironmentVariables(const String& text);

// Changes the process-wide working folder: 0 on success, -1 on failure.
int changeDirectory(const String& path);
// Replaces path by its expansion (expandEnvironmentVariables), then changes into it.
int changeDirectoryExpanded(String& path);
// The working folder with a trailing "/"; empty when it is longer than bufferSize - 1 bytes.
String getCurrentDirectory(unsigned int bufferSize);

// True when path names a regular file (links followed) that can be opened for reading; a
// folder, named pipe, socket or device is refused without being opened.
bool fileExists(const String& path);
// True when both paths name one existing file, by device and inode: another spelling of the
// path, a symbolic or a hard link. False when either does not exist.
bool isSameFile(const String& first, const String& second);
// True when path names a folder that the process may enter.
bool directoryExists(const String& path);
// What a path names on disk, links followed: nothing, a folder, or anything else, a file.
enum class PathKind
{
    MISSING,
    FOLDER,
    FILE
};
PathKind getPathKind(const String& path);
// True when path names something that is neither a regular file nor a folder (a named pipe, a
// socket, a device; links followed): opening it may block for ever or read without end.
bool isSpecialFile(const String& path);
// The path split by what it names on disk instead of by a dot in its last component: an
// existing folder, or a missing path that ends in a separator, is a folder; anything else is a
// file, with or without extension.
FileName fileNameOnDisk(const String& path);
// mode: 0 existence, 2 write, 4 read, 6 read and write; other values give false.
bool hasAccess(const String& path, int mode);
// True when the file cannot be opened for reading (missing) or another process holds a write
// lock on it (fcntl locks; Linux knows no share modes).
bool isFileLocked(const String& path);
// Size (64 bits) and times of a file; false, status untouched, when it cannot be opened or is a
// folder.
bool getFileStatus(const String& path, struct stat& status);
// The birth time of a file or folder in local time; where the file system records none, the
// time of the last modification.
bool getFileCreationTime(const String& path, SystemTime& time);

// Removes an empty folder.
bool removeDirectory(const String& path);
// Moves source to target in one atomic step. With overwrite an existing target is replaced;
// without it an existing target makes the call fail. Two names of the same file leave it as it
// is (true). Across file systems the file is copied and the source removed afterwards; when the
// source cannot be removed, the copy is taken back and the result is false.
bool renameFile(const String& source, const String& target, bool overwrite);
// Copies a file with its permissions and modification time, replacing an existing target. The
// copy is written beside the target and renamed over it, so a failed copy leaves the previous
// target intact. False when the two texts are equal or the source does not exist; errno then
// holds the system's reason where there is one.
bool copyFile(const String& source, const String& target);
// Makes content (bytes) the whole of the file: it is written to a temporary file beside the
// target, which is renamed over the target once complete, so a failed write leaves the previous
// file as it was and no temporary file behind (a temporary of a killed process goes with the next
// write into its folder). A replaced file keeps its permissions. On failure errno holds the
// system's reason.
bool replaceFile(const String& path, const std::string& content);

// While one lives on a thread, replaceFile and the settings writer on that thread leave out the
// flush of each file to disk before its rename. For a writer of many files (the blocks of an
// HTCondor submission), who then makes them all durable at once with syncFileSystem, before
// anything that refers to them is written.
class DeferredFileSync
{
public:
    DeferredFileSync();
    ~DeferredFileSync();
    DeferredFileSync(const DeferredFileSync&) = delete;
    DeferredFileSync& operator=(const DeferredFileSync&) = delete;

    // True while one lives on the calling thread.
    static bool isActive();

private:
    bool m_wasActive;
};
// Writes everything of the file system that holds path (data of all its files and its folders)
// to disk, in one call. False when path cannot be opened or the write fails.
bool syncFileSystem(const String& path);

// The current local time formatted with strftime; empty when the result is longer than three
// times the pattern.
String formatCurrentTime(const String& pattern);
// The path of a file named baseName.extension in the folder for temporary files ($TMPDIR, else
// /tmp). Creates nothing.
String makeTempFileName(const String& baseName, const String& extension);

// Every entry of folder (files, folders, "." and "..") whose name matches pattern, each as folder
// + name. False, with the list empty, when nothing matches or the folder cannot be read.
bool listDirectory(StringList& list, const String& folder, const String& pattern);
// The entries of one folder that match the patterns, pattern after pattern. Always true.
bool listFiles(StringList& list, const String& folder, const StringList& patterns);
// The folder's matches pattern by pattern, then, for each pattern and each sub-folder in order,
// that sub-folder tree's matches, depth first. False, with the list empty, when the folder
// cannot be read. Symbolic links to folders are not descended into.
bool listFilesRecursive(StringList& list, const String& folder, const String& pattern);
bool listFilesRecursive(StringList& list, const String& folder, const StringList& patterns);
// Removes the files matching pattern in the folder tree, then the folders themselves. False when
// a folder cannot be read or stays because it still holds something that did not match.
bool deleteDirectory(const String& folder, const String& pattern);
// Creates the folder; with recursive every missing folder of the path. Without recursive an
// existing folder gives false; with it, true when the whole path exists as folders at the end.
bool createDirectory(const String& path, bool recursive);
} // namespace UTILITIES
