#pragma once

#include "support/ScratchFolder.h"

#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// How a stand-in toolkit program that was to write an image ends: with half an image or none
// at the output path, and with a status or a signal. The program must fail in each case.
struct BrokenWriter
{
    const char* name;
    bool writesHalf;
    // The shell command the stand-in ends with.
    const char* end;
    // How the job runner reports that end after "Process '<program>' "; empty for status 0,
    // where the program itself must find that the image is missing or broken.
    const char* reported;
};

inline const std::vector<BrokenWriter>& brokenWriters()
{
    static const std::vector<BrokenWriter> writers = {
        {"ends with status 1 after half an image", true, "exit 1", "ended with status 1."},
        {"is killed after half an image", true, "kill -9 $$", "ended by signal 9."},
        {"ends with status 0 after half an image", true, "exit 0", ""},
        {"ends with status 0 without an image", false, "exit 0", ""},
    };
    return writers;
}

// A stand-in toolkit program that takes its output path from line <line> of its parameter file
// ("@file", quotes removed), writes the first 3000 bytes of <image> there when the writer
// writes half an image, and ends as the writer does.
inline std::string writeBrokenWriter(const ScratchFolder& folder, const std::string& relative,
                                     int line, const std::string& image, const BrokenWriter& writer)
{
    return writeScript(
        folder, relative,
        "#!/bin/sh\nf=$(sed -n " + std::to_string(line) + "p \"${1#@}\" | tr -d '\"')\n" +
            (writer.writesHalf ? "head -c 3000 '" + image + "' > \"$f\"\n" : std::string()) +
            writer.end + "\n");
}

// The text with every temporary image name "<base>_tmpFile_.<ext>.<host>.<pid>.tmp" shortened
// to "<base>_tmpFile_.<ext>": the host and the writing process differ from run to run.
inline std::string withoutTemporaryWriter(const std::string& text)
{
    static const std::regex writer(R"((_tmpFile_\.[A-Za-z0-9]+)\.[^"/\s]*?\.[0-9]+\.tmp)");
    return std::regex_replace(text, writer, "$1");
}
} // namespace TESTING
