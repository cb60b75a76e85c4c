#pragma once

#include "Protocol.h"

#include <fstream>
#include <ios>
#include <mutex>
#include <string>

namespace UTILITIES
{
// A protocol that writes time-stamped lines to a text file: "15.12.2026 - 02:03:16: message".
// The file is UTF-8 with LF line ends and is flushed after every line, so that it is complete on
// disk while the run goes on. A file that cannot be opened, or a failed write, silences the
// protocol without an error, unless the fallback to standard error is switched on. It can write
// to standard error instead of a file. Writers of several threads are serialised: a line is
// always written whole.
class ProtocolFile : public Protocol
{
public:
    ProtocolFile() = default;
    ProtocolFile(const ProtocolFile&) = delete;
    ProtocolFile& operator=(const ProtocolFile&) = delete;
    ~ProtocolFile() override = default;

    using Protocol::writeLine;

    // Starts the file anew.
    void open(const String& path) override;
    // Opens the file with mode added to output mode; std::ios_base::app keeps earlier runs.
    void open(const String& path, std::ios_base::openmode mode);
    // Writes the lines to the process's standard error until a file is opened. The stream is
    // written as it is, never reopened by name: /dev/stderr cannot be opened when standard
    // error is a socket, as under systemd.
    void openStandardError();
    // With the fallback on, a file that cannot be opened or written is named on standard error
    // with the reason, in one line, and the protocol goes on there.
    void setFallbackToStandardError(bool fallback) { m_fallback = fallback; }
    // Whether the last open reached its file; when not, the errno of the failure (0 when the
    // path itself was refused).
    bool isOpen() const { return m_stream.is_open(); }
    int getOpenError() const { return m_openError; }

    void writeLine(const std::string& text) override;
    void writeLine(const std::wstring& text) override;
    void writeLine(const std::string& text, unsigned int level) override;
    void writeLine(const std::wstring& text, unsigned int level) override;

private:
    void writeEncoded(const std::string& utf8);
    void writeEncodedLocked(const std::string& utf8);
    // Switches to standard error after a failure of the file when the fallback is on; errorNumber
    // is the errno of the failure.
    void fallBack(int errorNumber);

    std::ofstream m_stream;
    bool m_toStandardError = false;
    bool m_fallback = false;
    std::string m_path;
    int m_openError = 0;
    std::mutex m_writeLock;
};
} // namespace UTILITIES
