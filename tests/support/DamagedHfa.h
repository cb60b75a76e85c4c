#pragma once

// Damages an HFA (.img) file the way a broken disk or a careless tool may: the "next" pointer of
// the last child of the first layer is pointed back at the layer's first child, so that the
// layer's child list loops.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace TESTING
{
namespace hfa
{
inline std::uint32_t readUint32(std::fstream& file, std::uint32_t position)
{
    unsigned char bytes[4] = {};
    file.seekg(position);
    file.read(reinterpret_cast<char*>(bytes), 4);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void writeUint32(std::fstream& file, std::uint32_t position, std::uint32_t value)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    file.seekp(position);
    file.write(reinterpret_cast<const char*>(bytes), 4);
}

inline std::string nodeType(std::fstream& file, std::uint32_t node)
{
    char type[33] = {};
    file.seekg(node + 24 + 64);
    file.read(type, 32);
    return type;
}
} // namespace hfa

// False when the file has no layer with at least one child.
inline bool makeLayerChildListLoop(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char tag[16] = {};
    if (!file.read(tag, 16) || std::memcmp(tag, "EHFA_HEADER_TAG", 16) != 0)
        return false;
    // Node layout: next, previous, parent, child, data, data size, name[64], type[32].
    const std::uint32_t root = hfa::readUint32(file, hfa::readUint32(file, 16) + 8);
    std::uint32_t layer = hfa::readUint32(file, root + 12);
    while (layer != 0 && hfa::nodeType(file, layer) != "Eimg_Layer")
        layer = hfa::readUint32(file, layer);
    if (layer == 0)
        return false;
    const std::uint32_t first = hfa::readUint32(file, layer + 12);
    if (first == 0)
        return false;
    std::uint32_t last = first;
    for (std::uint32_t next = hfa::readUint32(file, last); next != 0;
         next = hfa::readUint32(file, last))
        last = next;
    hfa::writeUint32(file, last, first);
    return static_cast<bool>(file.flush());
}
} // namespace TESTING
