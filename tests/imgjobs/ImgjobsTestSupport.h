#pragma once

#include "support/ScratchFolder.h"

#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TESTING
{
// The id of a process that has ended (a child started and reaped here): the writer of a
// leftover that a killed run left.
inline pid_t endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return child;
}

// Writes an executable script into the folder.
inline std::string writeScript(const ScratchFolder& folder, const std::string& relative,
                               const std::string& content)
{
    folder.write(relative, content);
    ::chmod(folder.native(relative).c_str(), 0755);
    return folder.native(relative);
}

// A stand-in toolkit program that records what it was given in <record>: "argc", "args" (one
// per line), and for a single "@file" argument the file's content ("file"), mode ("mode") and
// path ("path"); also $HOME ("home"). It exits with the given status.
inline std::string writeRecordingStandIn(const ScratchFolder& folder, const std::string& relative,
                                         const std::string& record, int exitStatus)
{
    return writeScript(
        folder, relative,
        "#!/bin/sh\n"
        "r='" +
            record +
            "'\n"
            "mkdir -p \"$r\"\n"
            "echo $# > \"$r/argc\"\n"
            ": > \"$r/args\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$r/args\"; done\n"
            "printf '%s' \"$HOME\" > \"$r/home\"\n"
            "case \"$1\" in @*) f=\"${1#@}\"; cp \"$f\" \"$r/file\";"
            " stat -c %a \"$f\" > \"$r/mode\"; printf '%s' \"$f\" > \"$r/path\";; esac\n"
            "exit " +
            std::to_string(exitStatus) + "\n");
}

// The text with every temporary image name "<base>_tmpFile_.<ext>.<host>.<pid>.tmp" shortened
// to "<base>_tmpFile_.<ext>": the host and the writing process differ from run to run.
inline std::string withoutTemporaryWriter(const std::string& text)
{
    static const std::regex writer(R"((_tmpFile_\.[A-Za-z0-9]+)\.[^"/\s]*?\.[0-9]+\.tmp)");
    return std::regex_replace(text, writer, "$1");
}
} // namespace TESTING
