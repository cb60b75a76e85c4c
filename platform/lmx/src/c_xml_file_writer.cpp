#include "lmx/c_xml_file_writer.h"

#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/TemporaryFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lmx
{
namespace
{
bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}
} // namespace

c_xml_file_writer::c_xml_file_writer(const std::string& path, e_permissions permissions)
    : m_writer(m_text)
{
    open(path, permissions);
}

c_xml_file_writer::c_xml_file_writer(const std::wstring& path, e_permissions permissions)
    : m_writer(m_text)
{
    std::string utf8Path;
    if (!UTILITIES::encodeUtf8(path, utf8Path))
    {
        m_error = ELMX_NO_FILE;
        return;
    }
    open(utf8Path, permissions);
}

c_xml_file_writer::~c_xml_file_writer()
{
    if (!m_committed)
        discard(ELMX_OK);
}

void c_xml_file_writer::open(const std::string& path, e_permissions permissions)
{
    m_path = path;
    if (m_path.empty())
    {
        m_error = ELMX_NO_FILE;
        return;
    }
    m_fd = UTILITIES::createTemporaryFor(m_path, m_temporaryPath);
    if (m_fd < 0)
    {
        m_temporaryPath.clear();
        m_error = ELMX_NO_FILE;
        return;
    }
    // Still empty: nothing is readable before the file is private.
    if (permissions == OWNER_ONLY && ::fchmod(m_fd, 0600) != 0)
    {
        discard(ELMX_NO_FILE);
        return;
    }
    // A replaced file keeps its permissions; failing to copy them is no reason to fail the write.
    struct stat target = {};
    if (permissions == DEFAULT_PERMISSIONS && ::stat(m_path.c_str(), &target) == 0 &&
        S_ISREG(target.st_mode))
        (void)::fchmod(m_fd, target.st_mode & 07777);
}

elmx_error c_xml_file_writer::discard(elmx_error code)
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporaryPath.empty())
    {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
    if (m_error == ELMX_OK)
        m_error = code;
    return code;
}

elmx_error c_xml_file_writer::commit()
{
    if (m_error != ELMX_OK)
        return discard(m_error);
    if (m_committed)
        return ELMX_OK;
    if (m_writer.get_error() != ELMX_OK)
        return discard(m_writer.get_error());
    if (!m_writer.is_complete())
        return discard(ELMX_UNDEFINED_ERROR);
    // The data must be on disk before the rename makes it the target, or a crash could leave
    // an empty file in place of the old one; a deferring caller syncs all its files at once.
    if (!writeAll(m_fd, m_text) || (!UTILITIES::DeferredFileSync::isActive() && ::fsync(m_fd) != 0))
        return discard(ELMX_NO_FILE);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return discard(ELMX_NO_FILE);
    if (::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        return discard(ELMX_NO_FILE);
    m_temporaryPath.clear();
    m_committed = true;
    return ELMX_OK;
}
} // namespace lmx
