#include "FileName.h"

#include "StringHelpers.h"

namespace UTILITIES
{
namespace
{
const String BACKSLASH = UTXT("\\");
const String SLASH = UTXT("/");
} // namespace

FileName::FileName() : m_separator(BACKSLASH) {}

FileName::FileName(const String& path) { parse(path); }

FileName::FileName(const FileName& other)
    : ErrorHandler(), m_isUNC(other.m_isUNC), m_separator(other.m_separator),
      m_baseName(other.m_baseName), m_directory(other.m_directory),
      m_extension(other.m_extension), m_drive(other.m_drive)
{
}

FileName& FileName::operator=(const FileName& other)
{
    if (this != &other)
    {
        m_isUNC = other.m_isUNC;
        m_separator = other.m_separator;
        m_baseName = other.m_baseName;
        m_directory = other.m_directory;
        m_extension = other.m_extension;
        m_drive = other.m_drive;
    }
    return *this;
}

FileName& FileName::operator=(const String& path)
{
    parse(path);
    return *this;
}

void FileName::convertSeparators(String& text, const String& separator)
{
    if (separator == BACKSLASH)
        replaceAll(text, SLASH, BACKSLASH);
    else
        replaceAll(text, BACKSLASH, separator);
    m_separator = separator;
}

void FileName::parse(const String& path)
{
    String text = path;
    m_drive.clear();
    if (text.size() >= 2 && text[0] == Char('\\') && text[1] == Char('\\'))
    {
        m_isUNC = true;
        convertSeparators(text, BACKSLASH);
        const auto serverEnd = text.find(Char('\\'), 2);
        if (serverEnd != String::npos)
            m_drive = text.substr(0, serverEnd);
    }
    else
    {
        m_isUNC = false;
        const auto colon = text.find(Char(':'));
        if (colon == 1)
            m_drive = text.substr(0, 2);
        const auto candidatePos = (colon == String::npos) ? 0 : colon + 1;
        String candidate = candidatePos < text.size() ? text.substr(candidatePos, 1) : m_separator;
        if (candidate != BACKSLASH && candidate != SLASH)
        {
            // A relative path ("data/a.tif") does not announce its separator in front. A slash
            // anywhere in it settles it, unless the separator in use already occurs there.
            const bool usesCurrent = !m_separator.empty() && text.find(m_separator) != String::npos;
            if (!usesCurrent && text.find(Char('/')) != String::npos)
                candidate = SLASH;
        }
        if (candidate == BACKSLASH || candidate == SLASH)
            convertSeparators(text, candidate);
    }

    m_baseName.clear();
    m_extension.clear();
    m_directory.clear();

    const auto lastSeparator =
        m_separator.empty() ? String::npos : text.rfind(m_separator);
    if (lastSeparator == String::npos)
    {
        const auto dot = text.find(Char('.'));
        if (dot != String::npos && dot + 1 < text.size())
        {
            m_baseName = text.substr(0, dot);
            m_extension = text.substr(dot + 1);
        }
        else
            m_baseName = text;
        return;
    }
    if (lastSeparator + m_separator.size() == text.size())
    {
        m_directory = text;
        return;
    }
    const String name = text.substr(lastSeparator + m_separator.size());
    const auto dot = name.rfind(Char('.'));
    if (dot == String::npos)
    {
        m_directory = text + m_separator;
        return;
    }
    m_directory = text.substr(0, lastSeparator + m_separator.size());
    m_baseName = name.substr(0, dot);
    m_extension = name.substr(dot + 1);
}

void FileName::parseAs(const String& path, bool isFolder)
{
    parse(path);
    if (isFolder)
    {
        if (getFileName().empty())
            return;
        // A name without any separator in front: the folder is composed with "/".
        if (m_directory.empty())
            m_separator = SLASH;
        m_directory = getFullPath() + m_separator;
        m_baseName.clear();
        m_extension.clear();
        return;
    }
    // Only a last component that the dot rule took for a folder is moved; a path ending in a
    // separator names no file.
    const bool endsWithSeparator =
        !path.empty() && (path.back() == Char('/') || path.back() == Char('\\'));
    if (!getFileName().empty() || endsWithSeparator || m_separator.empty() ||
        m_directory.size() <= m_separator.size())
        return;
    const String folder = m_directory.substr(0, m_directory.size() - m_separator.size());
    const auto lastSeparator = folder.rfind(m_separator);
    if (lastSeparator == String::npos)
        return;
    m_baseName = folder.substr(lastSeparator + m_separator.size());
    m_directory = folder.substr(0, lastSeparator + m_separator.size());
}

String FileName::getFileName() const
{
    if (m_extension.empty())
        return m_baseName;
    return m_baseName + UTXT(".") + m_extension;
}

String FileName::getFullPath() const { return m_directory + getFileName(); }

bool FileName::getDirectoryComponents(StringList& components) const
{
    components.clear();
    if (!split(m_directory, components, m_separator))
        return false;
    if (components.empty())
        return true;
    if (!m_isUNC)
        components.erase(components.begin());
    else if (components.size() > 2)
        components.erase(components.begin(), components.begin() + 3);
    if (!components.empty() && components.back().empty())
        components.pop_back();
    return true;
}

void FileName::setExtension(const String& extension)
{
    if (extension.empty())
        return;
    if (extension.size() > 1 && extension.front() == Char('.'))
        m_extension = extension.substr(1);
    else
        m_extension = extension;
}

void FileName::setBaseName(const String& baseName)
{
    if (baseName.empty() || baseName.find_first_of(UTXT(".:\\/")) != String::npos)
        return;
    m_baseName = baseName;
}

void FileName::setSeparator(const String& separator)
{
    convertSeparators(m_directory, separator);
    convertSeparators(m_drive, separator);
}

void FileName::setDirectory(const String& path)
{
    FileName other(path);
    if (other.m_directory.empty())
        return;
    m_directory = other.m_directory;
    m_drive = other.m_drive;
    m_separator = other.m_separator;
}
} // namespace UTILITIES
