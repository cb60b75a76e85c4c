#pragma once

#include "utilities/String.h"

#include <fstream>
#include <string>
#include <vector>

namespace ORVANE
{
// Reads a text source line by line for the text importers: UTF-8 with or without byte-order
// mark, bytes that are no UTF-8 read as Windows-1252 (text saved by legacy Windows programs keeps
// its umlauts), lines ended by LF or CR LF.
class TextLineReader
{
public:
    TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    // False when the path cannot be converted to a file name, names a folder or cannot be read.
    bool open(const UTILITIES::String& path);
    void close();
    // True while the source is open, not at its end and without read failure.
    bool good() const { return m_stream.is_open() && m_stream.good(); }
    // The next line without its line end and, at the start of the source, without the
    // byte-order mark; the empty text past the end.
    void readLine(UTILITIES::String& line);

private:
    std::vector<char> m_buffer;
    std::ifstream m_stream;
    std::string m_bytes;
    bool m_atStart = true;
};
} // namespace ORVANE
