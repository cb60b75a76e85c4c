/*
 * Hands out the lines of a text file as decoded text, one per readLine() call, reading through a 1
 * MiB buffer; open() comes first and also moves the reader on to another source.
 */
#include "TextLineReader.h"

#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"

namespace ORVANE
{
namespace
{
constexpr std::size_t BUFFER_SIZE = 1 << 20;
constexpr const char* BYTE_ORDER_MARK = "\xEF\xBB\xBF";
} // namespace

TextLineReader::TextLineReader() : m_buffer(BUFFER_SIZE) {}

bool TextLineReader::open(const UTILITIES::String& path)
{
    close();
    std::string native;
    if (!UTILITIES::tryWideToNarrow(path, native) || !UTILITIES::fileExists(path))
        return false;
    // libstdc++ accepts a buffer only while no file is open, so this precedes open().
    m_stream.rdbuf()->pubsetbuf(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_stream.open(native, std::ios::in | std::ios::binary);
    m_atStart = true;
    return good();
}

void TextLineReader::close()
{
    if (m_stream.is_open())
        m_stream.close();
    m_stream.clear();
}

void TextLineReader::readLine(UTILITIES::String& line)
{
    // getline() leaves the string untouched once the stream has failed; without this the last line
    // would come back past the end.
    m_bytes.clear();
    std::getline(m_stream, m_bytes);
    if (m_atStart && m_bytes.compare(0, 3, BYTE_ORDER_MARK) == 0)
        m_bytes.erase(0, 3);
    m_atStart = false;
    if (!m_bytes.empty() && m_bytes.back() == '\r')
        m_bytes.pop_back();
    UTILITIES::decodeUtf8(m_bytes.data(), m_bytes.size(), line);
}
} // namespace ORVANE
