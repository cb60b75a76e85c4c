#pragma once

#include <string>

namespace IMGJOBS
{
// A folder of one run below the temporary folder ($TMPDIR, else /tmp), mode 0700 with an
// unpredictable name, for the files that only this run writes and reads (model files, parameter
// tables, intermediate images). It goes, with all it holds, when the object ends.
class PrivateFolder
{
public:
    // prefix: the start of the folder's name, such as "orvane-gms-".
    explicit PrivateFolder(const std::string& prefix);
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    // Empty when the folder could not be created.
    const std::string& path() const { return m_path; }
    // "<folder>/<name>"; empty without a folder.
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};
} // namespace IMGJOBS
