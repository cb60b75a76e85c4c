#pragma once

#include "String.h"

#include <cstdint>

// Registry reads for the few places that look up installations on Windows. Linux has no
// registry: the values come from the file "registry.reg" in the folder "Orvane" below the
// per-user folder ($APPDATA, else $XDG_CONFIG_HOME, else ~/.config), written in the text form
// that the Windows registry editor exports (UTF-8):
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Product]
//     "InstallDir"="/opt/product"
//     "Version"=dword:0000000b
//     @="default value"
//
// Key and value names compare without regard to case; lines beginning with ";" are comments.
// String values ("..." with \\ and \" escapes) and dword values are read; other kinds are
// skipped.
namespace UTILITIES
{
enum class RegistryRoot
{
    CLASSES_ROOT,
    CURRENT_USER,
    LOCAL_MACHINE,
    USERS,
    CURRENT_CONFIG
};

// The kinds of value, numbered as the Windows registry numbers them.
constexpr std::uint32_t REGISTRY_STRING = 1;
constexpr std::uint32_t REGISTRY_EXPANDABLE_STRING = 2;
constexpr std::uint32_t REGISTRY_DWORD = 4;
constexpr std::uint32_t REGISTRY_DWORD_BIG_ENDIAN = 5;

// Reads the value valueName (empty: the key's default value) of subKey below root. A string
// value goes to text, a dword to number; type receives its kind. False, the outputs untouched,
// when the key or the value does not exist.
bool readRegistryValue(const String& subKey, const String& valueName, String& text,
                       std::uint32_t& number, std::uint32_t& type,
                       RegistryRoot root = RegistryRoot::LOCAL_MACHINE);
} // namespace UTILITIES
