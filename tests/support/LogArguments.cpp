// A stand-in outside program for the batch-command tests: appends each of its arguments as a
// line of its own to the file named by ORVANE_LOG_FILE (nothing when unset). When one of the
// arguments equals ORVANE_LOG_FAIL_ON, it ends with exit status 3 after logging.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* logFile = std::getenv("ORVANE_LOG_FILE");
    const char* failOn = std::getenv("ORVANE_LOG_FAIL_ON");
    std::string lines;
    bool fail = false;
    for (int i = 1; i < argc; ++i)
    {
        lines += argv[i];
        lines += '\n';
        fail = fail || (failOn != nullptr && std::strcmp(argv[i], failOn) == 0);
    }
    if (logFile != nullptr && *logFile != '\0')
    {
        const int fd = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return 90;
        // One write per run, so that the lines of one run stay together.
        if (::write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
            return 91;
        ::close(fd);
    }
    return fail ? 3 : 0;
}
