#include "PrivateFolder.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace IMGJOBS
{
PrivateFolder::PrivateFolder(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && *base != '\0' ? base : "/tmp";
    if (pattern.back() != '/')
        pattern += '/';
    pattern += prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.empty())
        return;
    // Symbolic links inside are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string PrivateFolder::file(const std::string& name) const
{
    return m_path.empty() ? std::string() : m_path + "/" + name;
}
} // namespace IMGJOBS
