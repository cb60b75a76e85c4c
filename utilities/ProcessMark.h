#pragma once

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace UTILITIES
{
// What the names of a process's temporary files and folders carry so that a later run can tell
// the leftovers of a process that ended without cleaning up (killed) from those still in use:
// the process id and the host. Header only: the imaging layer, which links no utilities, names
// its temporary images the same way.

// This host's name as one field of a file name: "/" becomes "_", at most 64 bytes, "localhost"
// when the system gives none.
inline const std::string& processHostName()
{
    static const std::string name = []
    {
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
            return std::string("localhost");
        std::string text(buffer);
        for (char& c : text)
            if (c == '/')
                c = '_';
        return text.substr(0, 64);
    }();
    return name;
}

// True only when pid names no process of this host any more. A process of another account
// (EPERM) runs; ids below 1 (process groups, every process) never count as ended.
inline bool processHasEnded(long pid)
{
    if (pid <= 0 || static_cast<long>(static_cast<pid_t>(pid)) != pid)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
} // namespace UTILITIES
