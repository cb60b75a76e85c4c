#pragma once

#include "ErrorHandler.h"
#include "String.h"

namespace UTILITIES
{
// A path split once into drive (or UNC server), directory, base name and extension.
// Windows forms (drive letters, UNC shares, backslashes) and POSIX forms both parse; a last
// component without a dot is taken as a folder. No file-system access.
class FileName : public ErrorHandler
{
public:
    FileName();
    FileName(const String& path);
    FileName(const FileName& other);
    FileName& operator=(const FileName& other);
    FileName& operator=(const String& path);

    void parse(const String& path);
    // As parse, for a path whose kind the caller knows (from the file system): a file keeps its
    // last component as its name, split at its last dot when it has one (programs and many data
    // files have no extension), unless the path ends in a separator; a folder keeps its last
    // component in the directory, dot or not.
    void parseAs(const String& path, bool isFolder);

    String getFullPath() const;
    String getFileName() const;
    String getDirectory() const { return m_directory; }
    String getBaseName() const { return m_baseName; }
    String getExtension() const { return m_extension; }
    String getDrive() const { return m_drive; }
    String getSeparator() const { return m_separator; }
    bool isUNC() const { return m_isUNC; }
    // The folder names of the directory, without drive or UNC server. False with an empty list
    // when there is no directory.
    bool getDirectoryComponents(StringList& components) const;

    void setExtension(const String& extension);
    void setBaseName(const String& baseName);
    void setSeparator(const String& separator);
    void setDirectory(const String& path);
    // Rewrites the separators of text to separator and makes it this object's separator.
    void convertSeparators(String& text, const String& separator);

private:
    bool m_isUNC = false;
    String m_separator;
    String m_baseName;
    String m_directory;
    String m_extension;
    String m_drive;
};
} // namespace UTILITIES
