/*
 * Ties a per-process folder to the life of an object: the constructor makes it, file() gives paths
 * inside it, and the destructor deletes the tree. An empty path marks a failed creation, and the
 * other methods accept it.
 */
#include "PrivateFolder.h"

#include "utilities/ProcessMark.h"

#include <cstdlib>
#include <filesystem>

namespace IMGJOBS
{
namespace
{
std::string temporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}
} // namespace

PrivateFolder::PrivateFolder(const std::string& prefix, const std::string& parent)
    : m_path(create(prefix, parent))
{
}

std::string PrivateFolder::create(const std::string& prefix, const std::string& parent)
{
    // Neither choice can be empty, since temporaryFolder falls back to "/tmp", so back() is valid
    // below.
    std::string folder = parent.empty() ? temporaryFolder() : parent;
    if (folder.back() != '/')
        folder += '/';
    removeStaleFolders(folder, prefix);
    return UTILITIES::makeProcessFolder(folder, prefix);
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.empty())
        return;
    // Symbolic links inside are removed, never followed.
    std::error_code ignored;
    // The error_code overload reports failures there instead of throwing filesystem errors out of
    // a destructor.
    std::filesystem::remove_all(m_path, ignored);
}

std::string PrivateFolder::file(const std::string& name) const
{
    return m_path.empty() ? std::string() : m_path + "/" + name;
}

void PrivateFolder::removeStaleFolders(const std::string& folder, const std::string& prefix)
{
    UTILITIES::removeEndedProcessFolders(folder, prefix);
}
} // namespace IMGJOBS
