/*
 * Hands parse its own copy of the caller's bytes; null data counts as empty text.
 */
#include "lmx/c_xml_reader_memory.h"

namespace lmx
{
c_xml_reader_memory::c_xml_reader_memory(const char* data, std::size_t length)
{
    parse(data != nullptr ? std::string(data, length) : std::string());
}

c_xml_reader_memory::c_xml_reader_memory(const std::string& text) { parse(text); }
} // namespace lmx
