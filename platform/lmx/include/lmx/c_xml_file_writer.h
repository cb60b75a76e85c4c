#pragma once

#include "lmx/c_xml_writer.h"
#include "lmx/elmx_error.h"

#include <string>

namespace lmx
{
// Writes a document to a file so that the file is replaced whole or not at all: the text goes to
// a temporary file beside the target, which commit renames over it. A failed or abandoned write
// removes the temporary file and leaves an existing target as it was.
//
//     c_xml_file_writer file(path);
//     file.writer().start_element(...); ...
//     return file.commit();
class c_xml_file_writer
{
public:
    enum e_permissions
    {
        // Those of the file replaced, else the default of the process (umask).
        DEFAULT_PERMISSIONS,
        // Readable and writable by the owner only, for files that hold secrets.
        OWNER_ONLY
    };

    // The path in UTF-8. The temporary file is created at once; 1 from get_error when it cannot.
    explicit c_xml_file_writer(const std::string& path,
                               e_permissions permissions = DEFAULT_PERMISSIONS);
    // A path that cannot be converted to UTF-8 counts as a file that cannot be created.
    explicit c_xml_file_writer(const std::wstring& path,
                               e_permissions permissions = DEFAULT_PERMISSIONS);
    c_xml_file_writer(const c_xml_file_writer&) = delete;
    c_xml_file_writer& operator=(const c_xml_file_writer&) = delete;
    // Removes the temporary file unless commit succeeded.
    ~c_xml_file_writer();

    // Writes the XML declaration first.
    c_xml_writer& writer() { return m_writer; }
    elmx_error get_error() const { return m_error; }

    // Puts the document in place. The writer's error when it failed; 42 when an element was left
    // open; 1 when the file could not be written or renamed. The target is untouched on failure.
    elmx_error commit();

private:
    void open(const std::string& path, e_permissions permissions);
    elmx_error discard(elmx_error code);

    std::string m_path;
    std::string m_temporaryPath;
    int m_fd = -1;
    bool m_committed = false;
    std::string m_text;
    c_xml_writer m_writer;
    elmx_error m_error = ELMX_OK;
};
} // namespace lmx
