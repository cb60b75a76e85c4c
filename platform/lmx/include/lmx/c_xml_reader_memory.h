#pragma once

#include "lmx/c_xml_reader.h"

#include <cstddef>
#include <string>

namespace lmx
{
// Reads a document held in memory, such as one embedded in another file; the bytes are copied.
class c_xml_reader_memory : public c_xml_reader
{
public:
    c_xml_reader_memory(const char* data, std::size_t length);
    explicit c_xml_reader_memory(const std::string& text);
};
} // namespace lmx
