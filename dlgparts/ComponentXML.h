#pragma once

#include "lmx/lmx.h"

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// The binding classes are part of the dlgparts plug-in's interface; imgjobs links the same
// objects and keeps them to itself.
#define GMS_BINDING_API __attribute__((visibility("default")))

// The component description: which parts of which frames of a dialog component take which
// values. imgjobs writes one for every geometric model it creates; dlgparts reads it and sets the
// parts. Texts are held wide and stored as UTF-8.
namespace gms
{
// One entry of a namespace map: a prefix and its URI. A map ends with an entry whose prefix is
// null. The description declares no namespace, so its maps hold the end entry only.
struct GMS_BINDING_API s_ns_map_entry
{
    const char* prefix;
    const char* uri;
};

class GMS_BINDING_API c_partType
{
public:
    c_partType();
    // Deep copy; the copy's name and value count as present.
    c_partType(const c_partType& other);
    c_partType& operator=(const c_partType& other);
    virtual ~c_partType();

    const std::wstring& get_name() const { return m_name; }
    lmx::elmx_error set_name(const std::wstring& value);
    const std::wstring& get_value() const { return m_value; }
    lmx::elmx_error set_value(const std::wstring& value);

    // Name and value present.
    bool is_occurs_ok() const;
    void reset();
    void swap(c_partType& other);

    void marshal(lmx::c_xml_writer& writer, const char* elementName) const;
    lmx::elmx_error unmarshal(const lmx::c_xml_element& element);

protected:
    void marshal_attributes(lmx::c_xml_writer& writer) const;
    void marshal_child_elements(lmx::c_xml_writer& writer) const;
    lmx::elmx_error unmarshal_attributes(const lmx::c_xml_element& element);
    lmx::elmx_error unmarshal_attributes_check(const lmx::c_xml_element& element);
    lmx::elmx_error unmarshal_body(const lmx::c_xml_element& element);

private:
    void init();
    void release();

    std::wstring m_name;
    bool m_namePresent = false;
    std::wstring m_value;
    bool m_valuePresent = false;
};

class GMS_BINDING_API c_frameType
{
public:
    c_frameType();
    c_frameType(const c_frameType& other);
    c_frameType& operator=(const c_frameType& other);
    virtual ~c_frameType();

    const std::wstring& get_name() const { return m_name; }
    lmx::elmx_error set_name(const std::wstring& value);

    std::size_t size_part() const { return m_parts.size(); }
    // The index must be smaller than size_part().
    const c_partType& get_part(std::size_t index) const;
    // Appends default parts until the index exists.
    c_partType& get_part(std::size_t index);
    lmx::elmx_error append_part();
    // Appends when the index is not smaller than size_part().
    lmx::elmx_error insert_part(std::size_t index);
    lmx::elmx_error assign_part(std::size_t index, const c_partType& part);
    // The index must be smaller than size_part().
    lmx::elmx_error delete_part(std::size_t index);
    void clear_part();
    // The frame must hold a part.
    c_partType& back_part();

    // Name present and at least one part.
    bool is_occurs_ok() const;
    void reset();
    void swap(c_frameType& other);

    void marshal(lmx::c_xml_writer& writer, const char* elementName) const;
    lmx::elmx_error unmarshal(const lmx::c_xml_element& element);

protected:
    void marshal_attributes(lmx::c_xml_writer& writer) const;
    void marshal_child_elements(lmx::c_xml_writer& writer) const;
    lmx::elmx_error unmarshal_attributes(const lmx::c_xml_element& element);
    lmx::elmx_error unmarshal_attributes_check(const lmx::c_xml_element& element);
    lmx::elmx_error unmarshal_body(const lmx::c_xml_element& element);

private:
    void init();
    void release();

    std::wstring m_name;
    bool m_namePresent = false;
    std::vector<std::unique_ptr<c_partType>> m_parts;
};

class GMS_BINDING_API c_componentType
{
public:
    c_componentType();
    c_componentType(const c_componentType& other);
    c_componentType& operator=(const c_componentType& other);
    virtual ~c_componentType();

    const std::wstring& get_name() const { return m_name; }
    lmx::elmx_error set_name(const std::wstring& value);

    std::size_t size_frame() const { return m_frames.size(); }
    // The index must be smaller than size_frame().
    const c_frameType& get_frame(std::size_t index) const;
    // Appends default frames until the index exists.
    c_frameType& get_frame(std::size_t index);
    lmx::elmx_error append_frame();
    // Appends when the index is not smaller than size_frame().
    lmx::elmx_error insert_frame(std::size_t index);
    lmx::elmx_error assign_frame(std::size_t index, const c_frameType& frame);
    // The index must be smaller than size_frame().
    lmx::elmx_error delete_frame(std::size_t index);
    void clear_frame();
    // The component must hold a frame.
    c_frameType& back_frame();

    // Name present and at least one frame.
    bool is_occurs_ok() const;
    void reset();
    void swap(c_componentType& other);

    void marshal(lmx::c_xml_writer& writer, const char* elementName) const;
    lmx::elmx_error unmarshal(const lmx::c_xml_element& element);

protected:
    void marshal_attributes(lmx::c_xml_writer& writer) const;
    void marshal_child_elements(lmx::c_xml_writer& writer) const;
    lmx::elmx_error unmarshal_attributes(const lmx::c_xml_element& element);
    lmx::elmx_error unmarshal_attributes_check(const lmx::c_xml_element& element);
    lmx::elmx_error unmarshal_body(const lmx::c_xml_element& element);

private:
    void init();
    void release();

    std::wstring m_name;
    bool m_namePresent = false;
    std::vector<std::unique_ptr<c_frameType>> m_frames;
};

// The document: the root element `component`.
class GMS_BINDING_API c_component : public c_componentType
{
public:
    c_component();
    c_component(const c_component& other);
    c_component& operator=(const c_component& other);
    // Read at once; the code of the read goes to `error` when it is not null.
    // A narrow file name is UTF-8.
    c_component(const char* fileName, lmx::elmx_error* error);
    c_component(const wchar_t* fileName, lmx::elmx_error* error);
    c_component(const char* data, std::size_t length, lmx::elmx_error* error);
    c_component(const std::string& text, lmx::elmx_error* error);
    ~c_component() override;

    using c_componentType::marshal;
    using c_componentType::unmarshal;

    static const s_ns_map_entry* ns_map();

    // Replaces the file (written beside it, then renamed; a file already there keeps its
    // permissions). 1 when it cannot be created; on any failure no file of this call remains.
    lmx::elmx_error marshal(const char* fileName) const;
    lmx::elmx_error marshal(const wchar_t* fileName) const;
    // The text is only assigned when writing succeeded.
    lmx::elmx_error marshal(std::string& text) const;
    lmx::elmx_error marshal(std::ostream& stream) const;
    void marshal(lmx::c_xml_writer& writer) const;

    // 1 when the file cannot be opened.
    lmx::elmx_error unmarshal(const char* fileName);
    lmx::elmx_error unmarshal(const wchar_t* fileName);
    lmx::elmx_error unmarshal(const char* data, std::size_t length);
    lmx::elmx_error unmarshal(const std::string& text);
    // Reads the root element: 16 when it is not `component`.
    lmx::elmx_error unmarshal(lmx::c_xml_reader& reader);
};
} // namespace gms
