/*
 * Looks up one value by scanning a registry export file from top to bottom. Section lines switch a
 * flag that tells whether the wanted key is current, and value lines count only while it is set.
 * Keys and names are brought to one lower-case form on both sides before they are compared. The
 * outputs are written after the whole file has been read, so a failed lookup leaves them alone.
 */
#include "Registry.h"

#include "FileSystem.h"
#include "StringHelpers.h"

#include <fstream>
#include <string>

namespace UTILITIES
{
namespace
{
const char* const REGISTRY_FILE = "registry.reg";

struct RootName
{
    RegistryRoot root;
    const Char* longName;
    const Char* shortName;
};

// The names must be in lower case, because parseSection lowers the root name of the file before
// comparing it.
const RootName ROOT_NAMES[] = {
    {RegistryRoot::CLASSES_ROOT, UTXT("hkey_classes_root"), UTXT("hkcr")},
    {RegistryRoot::CURRENT_USER, UTXT("hkey_current_user"), UTXT("hkcu")},
    {RegistryRoot::LOCAL_MACHINE, UTXT("hkey_local_machine"), UTXT("hklm")},
    {RegistryRoot::USERS, UTXT("hkey_users"), UTXT("hku")},
    {RegistryRoot::CURRENT_CONFIG, UTXT("hkey_current_config"), UTXT("hkcc")},
};

String lowerCase(String text)
{
    toLower(text);
    return text;
}

// The key path without root and without leading or trailing backslashes, in lower case.
String normaliseKey(const String& key)
{
    // An empty key, or one of backslashes alone, gives the empty string, which stands for the root
    // itself.
    const auto first = key.find_first_not_of(Char('\\'));
    if (first == String::npos)
        return String();
    const auto last = key.find_last_not_of(Char('\\'));
    return lowerCase(key.substr(first, last - first + 1));
}

// Splits "[HKEY_...\Sub\Key]" into its root and its normalised sub-key.
bool parseSection(const String& line, RegistryRoot& root, String& subKey)
{
    if (line.size() < 2 || line.front() != Char('[') || line.back() != Char(']'))
        return false;
    const String path = line.substr(1, line.size() - 2);
    const auto separator = path.find(Char('\\'));
    // Without a backslash separator is npos and substr takes the whole path, so "[HKLM]" names the
    // root with an empty sub-key. "[HKLM\SOFTWARE\Vendor]" gives the root name "hklm" and the
    // sub-key "software\vendor".
    const String rootName = lowerCase(path.substr(0, separator));
    for (const RootName& candidate : ROOT_NAMES)
    {
        if (rootName == candidate.longName || rootName == candidate.shortName)
        {
            root = candidate.root;
            subKey = separator == String::npos ? String() : normaliseKey(path.substr(separator));
            return true;
        }
    }
    return false;
}

// Reads a double-quoted text with \\ and \" escapes starting at pos; pos ends after the
// closing quote.
bool parseQuoted(const String& line, String::size_type& pos, String& text)
{
    if (pos >= line.size() || line[pos] != Char('"'))
        return false;
    text.clear();
    for (++pos; pos < line.size(); ++pos)
    {
        const Char c = line[pos];
        if (c == Char('"'))
        {
            ++pos;
            return true;
        }
        // Steps over the backslash so that the next character is taken literally, even a quote,
        // which would otherwise end the text: C:\\Dir is read as C:\Dir.
        if (c == Char('\\') && pos + 1 < line.size())
            ++pos;
        text += line[pos];
    }
    return false;
}

bool parseDword(const String& digits, std::uint32_t& number)
{
    // Eight hexadecimal digits are the most that fit into 32 bits, so the loop below cannot
    // overflow.
    if (digits.empty() || digits.size() > 8)
        return false;
    std::uint32_t value = 0;
    for (Char c : digits)
    {
        std::uint32_t digit = 0;
        if (c >= Char('0') && c <= Char('9'))
            digit = static_cast<std::uint32_t>(c - Char('0'));
        else if (c >= Char('a') && c <= Char('f'))
            digit = static_cast<std::uint32_t>(c - Char('a') + 10);
        else if (c >= Char('A') && c <= Char('F'))
            digit = static_cast<std::uint32_t>(c - Char('A') + 10);
        else
            return false;
        // For "1f" value becomes 1 and then 1 * 16 + 15 = 31.
        value = value * 16 + digit;
    }
    number = value;
    return true;
}

struct Value
{
    String name; // lower case; empty for the default value
    String text;
    std::uint32_t number = 0;
    std::uint32_t type = 0;
};

// Reads one value line ("name"=..., @=...); false for lines of other or unknown kinds.
bool parseValue(const String& line, Value& value)
{
    String::size_type pos = 0;
    if (!line.empty() && line.front() == Char('@'))
    {
        value.name.clear();
        pos = 1;
    }
    else if (!parseQuoted(line, pos, value.name))
        return false;
    // Values are matched by lower-case name; the default value keeps its empty name, which an
    // empty valueName finds.
    value.name = lowerCase(value.name);
    if (pos >= line.size() || line[pos] != Char('='))
        return false;
    ++pos;
    if (pos < line.size() && line[pos] == Char('"'))
    {
        value.type = REGISTRY_STRING;
        return parseQuoted(line, pos, value.text);
    }
    // pos may equal the line's size here; substr then gives an empty rest and the line is
    // rejected.
    const String rest = line.substr(pos);
    if (lowerCase(rest.substr(0, 6)) == UTXT("dword:"))
    {
        value.type = REGISTRY_DWORD;
        return parseDword(rest.substr(6), value.number);
    }
    return false;
}

// The first variable that is not empty decides the folder. The result ends in a slash, or is empty
// when none of them is set.
String perUserFolder()
{
    String folder = getEnvironmentVariable(UTXT("APPDATA"));
    if (folder.empty())
        folder = getEnvironmentVariable(UTXT("XDG_CONFIG_HOME"));
    if (folder.empty())
    {
        const String home = getEnvironmentVariable(UTXT("HOME"));
        if (home.empty())
            return String();
        folder = home + UTXT("/.config");
    }
    if (folder.back() != Char('/'))
        folder += Char('/');
    return folder;
}
} // namespace

bool readRegistryValue(const String& subKey, const String& valueName, String& text,
                       std::uint32_t& number, std::uint32_t& type, RegistryRoot root)
{
    const String folder = perUserFolder();
    std::string path;
    if (folder.empty() ||
        !tryWideToNarrow(folder + UTXT("Orvane/") + toString(REGISTRY_FILE), path))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;

    const String wantedKey = normaliseKey(subKey);
    const String wantedName = lowerCase(valueName);
    bool inKey = false;
    bool found = false;
    Value result;
    std::string bytes;
    while (std::getline(file, bytes))
    {
        String line = narrowToWide(bytes);
        removeByteOrderMark(line);
        // The file is opened in binary mode, so getline leaves the carriage return of a CRLF line
        // end in place.
        if (!line.empty() && line.back() == Char('\r'))
            line.pop_back();
        trim(line);
        if (line.empty() || line.front() == Char(';'))
            continue;
        if (line.front() == Char('['))
        {
            RegistryRoot sectionRoot{};
            String sectionKey;
            // A section that cannot be parsed also clears the flag, so its values are not counted
            // to the key before it. sectionRoot and sectionKey are compared only after a
            // successful parse.
            inKey = parseSection(line, sectionRoot, sectionKey) && sectionRoot == root &&
                    sectionKey == wantedKey;
            continue;
        }
        Value value;
        // A later line for the same value replaces an earlier one, as an import would.
        if (inKey && parseValue(line, value) && value.name == wantedName)
        {
            // Copies the kind along with the content, so a later string can replace an earlier
            // dword. A later line that does not parse replaces nothing.
            result = value;
            found = true;
        }
    }
    if (!found)
        return false;
    type = result.type;
    // Only the output that belongs to the kind is set; the caller has to look at type to know
    // which one.
    if (result.type == REGISTRY_DWORD)
        number = result.number;
    else
        text = result.text;
    return true;
}
} // namespace UTILITIES
