#pragma once

#include "ImgjobsExport.h"

#include <string>

namespace IMGJOBS
{
// A folder of one run below the temporary folder ($TMPDIR, else /tmp), mode 0700 with an
// unpredictable name, for the files that only this run writes and reads (model files, parameter
// tables, intermediate images). It goes, with all it holds, when the object ends. Its name carries
// the process id and host ("<prefix><pid>-<host>-XXXXXX"), so that the folders a killed run left
// (gigabytes of intermediate images) are removed when the next folder of that prefix is made.
class IMGJOBS_EXPORT PrivateFolder
{
public:
    // prefix: the start of the folder's name, such as "orvane-gms-". Removes first this user's
    // folders of the prefix whose processes on this host have ended. parent: the folder to make
    // it in; empty for the temporary folder.
    explicit PrivateFolder(const std::string& prefix, const std::string& parent = std::string());
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    // Empty when the folder could not be created.
    const std::string& path() const { return m_path; }
    // "<folder>/<name>"; empty without a folder.
    std::string file(const std::string& name) const;

    // Makes a folder as the constructor does and returns its path (empty when it could not be
    // made); the caller removes it.
    static std::string create(const std::string& prefix, const std::string& parent = std::string());

    // Removes from folder (ending in "/") this user's folders named by prefix for processes of
    // this host that no longer run. Symbolic links and other users' folders are left alone.
    static void removeStaleFolders(const std::string& folder, const std::string& prefix);

private:
    std::string m_path;
};
} // namespace IMGJOBS
