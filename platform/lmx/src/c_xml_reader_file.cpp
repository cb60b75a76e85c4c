/*
 * Reads a whole file into memory and passes it to parse. Both constructors end in one of two ways:
 * the bytes are parsed, or ELMX_NO_FILE is captured and no parsing happens.
 */
#include "lmx/c_xml_reader_file.h"

#include "utilities/StringHelpers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lmx
{
namespace
{
// Closes the descriptor on each way out of readWholeFile; copying is deleted because two owners
// would close it twice.
struct FileDescriptor
{
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// False when the file cannot be opened, is no regular file or cannot be read to its end.
bool readWholeFile(const std::string& path, std::string& bytes)
{
    // fstat asks about the opened descriptor, so the file that was checked is the one that is
    // read, even if the path changes meanwhile.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    bytes.clear();
    char buffer[65536];
    for (;;)
    {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0)
        {
            // An interrupted read has transferred nothing, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}
} // namespace

c_xml_reader_file::c_xml_reader_file(const std::string& path)
{
    std::string bytes;
    if (!readWholeFile(path, bytes))
    {
        capture_error(ELMX_NO_FILE, {});
        return;
    }
    parse(std::move(bytes));
}

c_xml_reader_file::c_xml_reader_file(const std::wstring& path)
{
    std::string utf8Path;
    std::string bytes;
    if (!UTILITIES::encodeUtf8(path, utf8Path) || utf8Path.empty() ||
        !readWholeFile(utf8Path, bytes))
    {
        capture_error(ELMX_NO_FILE, {});
        return;
    }
    parse(std::move(bytes));
}
} // namespace lmx
