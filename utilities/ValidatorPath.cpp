#include "ValidatorPath.h"

#include "FileSystem.h"
#include "StringHelpers.h"
#include "Translation.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace UTILITIES
{
namespace
{
bool isNetworkWide(const FileName& path)
{
    if (path.isUNC())
        return true;
    const String directory = path.getDirectory();
    return path.getDrive().empty() && !directory.empty() && directory.front() == Char('/');
}

// A readable regular file; a named pipe or a device is refused at once, never opened.
bool canRead(const String& path) { return fileExists(path); }
} // namespace

ValidatorPath::ValidatorPath(const String& type, bool optional) : Validator(type, optional) {}

ValidatorPath::ValidatorPath(const String& type, const String& onlyUNCFormat,
                             const String& fileDirMustExist, const String& isDirectory,
                             bool optional)
    : Validator(type, optional), m_onlyUNCFormat(onlyUNCFormat == TRUE_TEXT),
      m_fileDirMustExist(fileDirMustExist == TRUE_TEXT), m_isDirectory(isDirectory == TRUE_TEXT)
{
}

std::unique_ptr<Validator> ValidatorPath::clone() const
{
    auto copy = std::make_unique<ValidatorPath>(getType(), toString(m_onlyUNCFormat),
                                                toString(m_fileDirMustExist),
                                                toString(m_isDirectory), isOptional());
    copy->m_fileName = m_fileName;
    return copy;
}

bool ValidatorPath::validate(const String& text)
{
    if (!isCheckRequired(text))
        return true;
    m_fileName = text;
    if (m_onlyUNCFormat && !isNetworkWide(m_fileName))
    {
        setErrorMessage(UTXT("Der Pfad '") + text + UTXT("' muss im Unc-Format angegeben werden!"));
        return false;
    }
    // What the path names decides, not a dot in its name: programs and many files on this
    // platform have no extension, and folders may hold dots. A missing path is a folder to a
    // folder setting (it is created later) and a file to a file setting unless it ends in a
    // separator.
    const PathKind kind = getPathKind(text);
    const bool isFolder = kind == PathKind::FOLDER || (kind == PathKind::MISSING && m_isDirectory);
    m_fileName.parseAs(text, isFolder);
    const bool hasFileName = !m_fileName.getFileName().empty();
    if (m_isDirectory && hasFileName)
    {
        setErrorMessage(UTXT("Der Pfad '") + text + UTXT("' darf keinen Dateinamen enthalten!"));
        return false;
    }
    if (!m_isDirectory && !hasFileName)
    {
        setErrorMessage(UTXT("Der Pfad '") + text + UTXT("' enthält keinen Dateinamen!"));
        return false;
    }
    if (m_fileDirMustExist && !m_isDirectory && !canRead(text))
    {
        setErrorMessage(UTXT("Datei '") + text + UTXT("'  kann nicht gelesen werden! ") +
                        UTXT("Stellen Sie sicher, dass die Datei vorhanden ist und das auf das ") +
                        UTXT("Netzlaufwerk zugegriffen werden kann!"));
        return false;
    }
    return true;
}

Validator::PropertyMap ValidatorPath::getProperties() const
{
    return {{UTXT("onlyUNCFormat"), toString(m_onlyUNCFormat)},
            {UTXT("fileDirMustExist"), toString(m_fileDirMustExist)},
            {UTXT("isDirectory"), toString(m_isDirectory)}};
}

StringList ValidatorPath::getDescription() const
{
    StringList lines = describeHeader("Path");
    lines.push_back(translate("Directories Only:") + UTXT(" ") + toString(m_isDirectory));
    lines.push_back(translate("File must exist:") + UTXT(" ") + toString(m_fileDirMustExist));
    lines.push_back(translate("UNC format:") + UTXT(" ") + toString(m_onlyUNCFormat));
    return lines;
}
} // namespace UTILITIES
