#pragma once

#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>
#include <variant>
#include <vector>

// The ShoeBox file (".ixp"): image files in nested file groups, each file with a description and
// its map projection. Lists keep the order of the file and own their elements; an indexed
// getter or insert beyond the end first grows the list with empty elements.

class c_Projection
{
public:
    c_Projection();
    c_Projection(const c_Projection& other);
    c_Projection& operator=(const c_Projection& other);
    virtual ~c_Projection();
    void swap(c_Projection& other);

    const UTILITIES::String& get_Name() const { return m_Name; }
    lmx::elmx_error set_Name(const UTILITIES::String& value);
    const UTILITIES::String& get_Datum() const { return m_Datum; }
    lmx::elmx_error set_Datum(const UTILITIES::String& value);
    const UTILITIES::String& get_Spheroid() const { return m_Spheroid; }
    lmx::elmx_error set_Spheroid(const UTILITIES::String& value);

private:
    UTILITIES::String m_Name;
    UTILITIES::String m_Datum;
    UTILITIES::String m_Spheroid;
};

class c_File
{
public:
    c_File();
    c_File(const c_File& other);
    c_File& operator=(const c_File& other);
    virtual ~c_File();
    void swap(c_File& other);

    const UTILITIES::String& get_Path() const { return m_Path; }
    lmx::elmx_error set_Path(const UTILITIES::String& value);
    const UTILITIES::String& get_Description() const { return m_Description; }
    lmx::elmx_error set_Description(const UTILITIES::String& value);
    const c_Projection& get_Projection() const { return m_Projection; }
    c_Projection& get_Projection() { return m_Projection; }
    lmx::elmx_error set_Projection(const c_Projection& value);

private:
    UTILITIES::String m_Path;
    UTILITIES::String m_Description;
    c_Projection m_Projection;
};

class c_FileGroup
{
public:
    c_FileGroup();
    c_FileGroup(const c_FileGroup& other);
    c_FileGroup& operator=(const c_FileGroup& other);
    virtual ~c_FileGroup();
    void swap(c_FileGroup& other);

    const UTILITIES::String& get_Title() const { return m_Title; }
    lmx::elmx_error set_Title(const UTILITIES::String& value);
    const UTILITIES::String& get_Description() const { return m_Description; }
    lmx::elmx_error set_Description(const UTILITIES::String& value);
    // The optional flags: false while absent.
    bool get_Expanded() const { return m_Expanded; }
    lmx::elmx_error set_Expanded(bool value);
    bool isset_Expanded() const { return m_ExpandedPresent; }
    void unset_Expanded();
    bool get_AddOutputs() const { return m_AddOutputs; }
    lmx::elmx_error set_AddOutputs(bool value);
    bool isset_AddOutputs() const { return m_AddOutputsPresent; }
    void unset_AddOutputs();

    std::size_t size_FileGroup() const { return m_FileGroup.size(); }
    c_FileGroup& get_FileGroup(std::size_t index);
    // The index must be smaller than size_FileGroup().
    const c_FileGroup& get_FileGroup(std::size_t index) const;
    c_FileGroup& append_FileGroup();
    lmx::elmx_error insert_FileGroup(std::size_t index, const c_FileGroup& value);

    std::size_t size_File() const { return m_File.size(); }
    c_File& get_File(std::size_t index);
    // The index must be smaller than size_File().
    const c_File& get_File(std::size_t index) const;
    c_File& append_File();
    lmx::elmx_error insert_File(std::size_t index, const c_File& value);

private:
    UTILITIES::String m_Title;
    UTILITIES::String m_Description;
    bool m_Expanded = false;
    bool m_ExpandedPresent = false;
    bool m_AddOutputs = false;
    bool m_AddOutputsPresent = false;
    std::vector<c_FileGroup> m_FileGroup;
    std::vector<c_File> m_File;
};

class c_ShoeBox
{
public:
    c_ShoeBox();
    c_ShoeBox(const c_ShoeBox& other);
    c_ShoeBox& operator=(const c_ShoeBox& other);
    virtual ~c_ShoeBox();
    void swap(c_ShoeBox& other);

    std::size_t size_FileGroup() const { return m_FileGroup.size(); }
    c_FileGroup& get_FileGroup(std::size_t index);
    // The index must be smaller than size_FileGroup().
    const c_FileGroup& get_FileGroup(std::size_t index) const;
    c_FileGroup& append_FileGroup();
    lmx::elmx_error insert_FileGroup(std::size_t index, const c_FileGroup& value);

    std::size_t size_File() const { return m_File.size(); }
    c_File& get_File(std::size_t index);
    // The index must be smaller than size_File().
    const c_File& get_File(std::size_t index) const;
    c_File& append_File();
    lmx::elmx_error insert_File(std::size_t index, const c_File& value);

private:
    std::vector<c_FileGroup> m_FileGroup;
    std::vector<c_File> m_File;
};

// The document: one of the four global elements, whichever the file's root is. Asking for an
// element that the document does not hold replaces what it holds by an empty one of that kind.
class c_shoeBoxXML
{
public:
    enum e_choice
    {
        k_ShoeBox,
        k_FileGroup,
        k_File,
        k_Projection
    };

    // Holds an empty "ShoeBox".
    c_shoeBoxXML();
    // Reads the file; errorCode receives 0 or the code of the first error.
    c_shoeBoxXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    c_shoeBoxXML(const c_shoeBoxXML& other);
    c_shoeBoxXML& operator=(const c_shoeBoxXML& other);
    virtual ~c_shoeBoxXML();
    void swap(c_shoeBoxXML& other);

    e_choice get_choice() const { return static_cast<e_choice>(m_element.index()); }
    c_ShoeBox& get_ShoeBox();
    c_FileGroup& get_FileGroup();
    c_File& get_File();
    c_Projection& get_Projection();
    lmx::elmx_error set_ShoeBox(const c_ShoeBox& value);
    lmx::elmx_error set_FileGroup(const c_FileGroup& value);
    lmx::elmx_error set_File(const c_File& value);
    lmx::elmx_error set_Projection(const c_Projection& value);

    // Replaces the content by the file's; on an error the content is an empty "ShoeBox".
    lmx::elmx_error unmarshal(const UTILITIES::String& fileName);
    // Replaces the file whole (declaration, tab indentation, line feeds); on an error an existing
    // file stays as it was and no partial file is left.
    lmx::elmx_error marshal(const UTILITIES::String& fileName) const;

private:
    // The order of the alternatives is that of e_choice.
    std::variant<c_ShoeBox, c_FileGroup, c_File, c_Projection> m_element;
};
