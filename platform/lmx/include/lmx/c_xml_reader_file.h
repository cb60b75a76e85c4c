#pragma once

#include "lmx/c_xml_reader.h"

#include <string>

namespace lmx
{
// Reads a document from a file; 1 when the file cannot be opened or is no regular file.
class c_xml_reader_file : public c_xml_reader
{
public:
    // The path in UTF-8.
    explicit c_xml_reader_file(const std::string& path);
    // A path that cannot be converted to UTF-8 counts as a file that cannot be opened.
    explicit c_xml_reader_file(const std::wstring& path);
};
} // namespace lmx
