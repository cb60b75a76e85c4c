#pragma once

#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>
#include <memory>
#include <vector>

// The exporter-mapping file: which imported column feeds which export element of an exporter.
// Entries keep the order of the file.
class c_ExporterMappingXML
{
public:
    // One pair of an export element and an imported column.
    class c_map
    {
    public:
        c_map();
        c_map(const c_map& other);
        c_map& operator=(const c_map& other);
        virtual ~c_map();

        lmx::elmx_error set_exporterElement(const UTILITIES::String& value);
        const UTILITIES::String& get_exporterElement() const { return m_exporterElement; }
        lmx::elmx_error set_accordingUserMapping(const UTILITIES::String& value);
        const UTILITIES::String& get_accordingUserMapping() const { return m_accordingUserMapping; }

    private:
        UTILITIES::String m_exporterElement;
        bool m_exporterElementPresent = false;
        UTILITIES::String m_accordingUserMapping;
        bool m_accordingUserMappingPresent = false;
    };

    c_ExporterMappingXML();
    // Reads the file; errorCode receives 0 or the code of the first error (42 until the reading
    // has a result). On an error the entries read so far stay.
    c_ExporterMappingXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    c_ExporterMappingXML(const c_ExporterMappingXML&) = delete;
    c_ExporterMappingXML& operator=(const c_ExporterMappingXML&) = delete;
    virtual ~c_ExporterMappingXML();

    lmx::elmx_error append_map();
    // Appends empty entries first when the index lies beyond the end.
    c_map& get_map(std::size_t index);
    // The index must be smaller than size_map().
    const c_map& get_map(std::size_t index) const;
    lmx::elmx_error assign_map(std::size_t index, const c_map& entry);
    std::size_t size_map() const { return m_map.size(); }

    lmx::elmx_error marshal(const UTILITIES::String& fileName) const;
    lmx::elmx_error unmarshal(const UTILITIES::String& fileName);

private:
    std::vector<std::unique_ptr<c_map>> m_map;
};

// Reads the file into the document, appending its entries; 0 or the first error's code.
lmx::elmx_error readExporterMappingFile(c_ExporterMappingXML& document,
                                        const UTILITIES::String& fileName);
// Replaces the file with the document (declaration, tab indentation, line feeds); 0 or an error
// code, in which case an existing file stays as it was and no partial file is left.
lmx::elmx_error writeExporterMappingFile(const c_ExporterMappingXML& document,
                                         const UTILITIES::String& fileName);
