/*
 * Turns each line into UTF-8, stamps it with the time and writes it to a file or to standard
 * error. The public writers convert the text and meet in writeEncoded, which takes the lock;
 * writeEncodedLocked then picks the destination. A failed open or write goes through fallBack,
 * which moves the protocol to standard error if that is switched on.
 */
#include "ProtocolFile.h"

#include "StringHelpers.h"
#include "Translation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace UTILITIES
{
namespace
{
// UTF-8 of a wide text; a unit that is no Unicode scalar value becomes U+FFFD instead of
// costing the whole line.
std::string toUtf8(const std::wstring& text)
{
    std::string bytes;
    if (encodeUtf8(text, bytes))
        return bytes;
    std::wstring cleaned = text;
    for (wchar_t& c : cleaned)
    {
        // The unsigned cast makes a negative wchar_t a huge value, so the one upper-bound test
        // catches it as well.
        const auto value = static_cast<std::uint32_t>(c);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            c = static_cast<wchar_t>(0xFFFD);
    }
    encodeUtf8(cleaned, bytes);
    return bytes;
}

// Narrow text takes the way through the wide form, so both kinds of line get the same replacement
// of bad units.
std::string toUtf8(const std::string& text) { return toUtf8(decodeUtf8(text)); }
} // namespace

void ProtocolFile::open(const String& path) { open(path, std::ios_base::trunc); }

void ProtocolFile::open(const String& path, std::ios_base::openmode mode)
{
    m_toStandardError = false;
    m_openError = 0;
    if (m_stream.is_open())
        m_stream.close();
    m_stream.clear();
    std::string nativePath;
    if (path.empty() || !tryWideToNarrow(path, nativePath))
    {
        // A refused path leaves m_openError at 0, which tells it apart from a failed open.
        m_stream.setstate(std::ios_base::failbit);
        return;
    }
    m_path = nativePath;
    // Cleared first so that an older error is not reported as the reason for this failure.
    errno = 0;
    m_stream.open(nativePath, std::ios_base::out | std::ios_base::binary | mode);
    if (!m_stream.is_open())
    {
        m_openError = errno;
        fallBack(errno);
    }
}

void ProtocolFile::fallBack(int errorNumber)
{
    if (!m_fallback)
        return;
    const String reason =
        narrowToWide(errorNumber != 0 ? std::strerror(errorNumber) : "unknown error");
    const String text =
        (Format(translate("The protocol file {1} cannot be written: {2}. The protocol goes to "
                          "standard error.")) %
         narrowToWide(m_path) % reason)
            .str();
    const std::string line = toUtf8(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (m_stream.is_open())
        m_stream.close();
    m_stream.clear();
    m_toStandardError = true;
}

void ProtocolFile::openStandardError()
{
    if (m_stream.is_open())
        m_stream.close();
    m_stream.clear();
    m_toStandardError = true;
}

void ProtocolFile::writeEncoded(const std::string& utf8)
{
    const std::lock_guard<std::mutex> lock(m_writeLock);
    writeEncodedLocked(utf8);
}

// The caller must hold m_writeLock. The retry below calls this method again, and taking the
// non-recursive mutex here would lock it twice.
void ProtocolFile::writeEncodedLocked(const std::string& utf8)
{
    if (m_level == NO_OUTPUT)
        return;
    if (m_toStandardError)
    {
        // One write per line, so that lines of the program's other output never split it.
        const std::string line = toUtf8(getTimeStamp()) + ": " + utf8 + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return;
    }
    if (!m_stream.is_open() || !m_stream.good())
        return;
    const std::string line = toUtf8(getTimeStamp()) + ": " + utf8 + '\n';
    errno = 0;
    m_stream << line;
    m_stream.flush();
    if (!m_stream.good() && m_fallback)
    {
        // The line that failed is not lost: it is the first one on standard error.
        fallBack(errno);
        // Goes no deeper than one level, because fallBack has set m_toStandardError and the second
        // call takes that branch.
        writeEncodedLocked(utf8);
    }
}

void ProtocolFile::writeLine(const std::string& text) { writeEncoded(toUtf8(text)); }

void ProtocolFile::writeLine(const std::wstring& text) { writeEncoded(toUtf8(text)); }

void ProtocolFile::writeLine(const std::string& text, unsigned int level)
{
    // At m_level 1 a level 1 line passes and a level 2 line is dropped. Level 0 always passes
    // here; writeEncodedLocked stops it when m_level is 0.
    if (level <= m_level)
        writeLine(text);
}

void ProtocolFile::writeLine(const std::wstring& text, unsigned int level)
{
    if (level <= m_level)
        writeLine(text);
}
} // namespace UTILITIES
