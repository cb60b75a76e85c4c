#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace TESTING
{
// The entries of a compiled gettext catalogue (.mo), message identifier to text, both UTF-8; the
// header entry (empty identifier) left out. Empty when the file cannot be read or is no catalogue.
inline std::map<std::string, std::string> readMessageCatalogue(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> entries;
    const auto word = [&](std::size_t at, bool swapped) -> std::uint32_t
    {
        std::uint32_t value = 0;
        if (at + 4 > data.size())
            return 0;
        std::memcpy(&value, data.data() + at, 4);
        return swapped ? __builtin_bswap32(value) : value;
    };
    const std::uint32_t magic = word(0, false);
    const bool swapped = magic == 0xde120495u;
    if (magic != 0x950412deu && !swapped)
        return entries;
    const std::uint32_t count = word(8, swapped);
    const std::uint32_t originals = word(12, swapped);
    const std::uint32_t translations = word(16, swapped);
    const auto text = [&](std::uint32_t table, std::uint32_t index) -> std::string
    {
        const std::uint32_t length = word(table + index * 8, swapped);
        const std::uint32_t offset = word(table + index * 8 + 4, swapped);
        if (std::size_t(offset) + length > data.size())
            return std::string();
        return data.substr(offset, length);
    };
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::string id = text(originals, i);
        if (!id.empty())
            entries[id] = text(translations, i);
    }
    return entries;
}
} // namespace TESTING
