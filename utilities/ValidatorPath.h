#pragma once

#include "FileName.h"
#include "Validator.h"

namespace UTILITIES
{
// Accepts a path to a file or a folder. "UNC format" demands a path that is valid on every
// machine: a UNC share or, on this platform, an absolute path. Whether the path names a file or a
// folder is what exists on disk says (see validate). A file that must exist is opened for
// reading; folders are never tested for existence.
class ValidatorPath : public Validator
{
public:
    // Defaults: only UNC format, the file must exist, a file rather than a folder.
    ValidatorPath(const String& type, bool optional);
    // Each flag is set exactly when its text is "true".
    ValidatorPath(const String& type, const String& onlyUNCFormat, const String& fileDirMustExist,
                  const String& isDirectory, bool optional);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    PropertyMap getProperties() const override;
    StringList getDescription() const override;

    bool isDirectory() const { return m_isDirectory; }
    bool mustExist() const { return m_fileDirMustExist; }
    // The path that validate examined last (an empty text of an optional validator leaves it).
    const FileName& getFileName() const { return m_fileName; }

private:
    bool m_onlyUNCFormat = true;
    bool m_fileDirMustExist = true;
    bool m_isDirectory = false;
    FileName m_fileName;
};
} // namespace UTILITIES
