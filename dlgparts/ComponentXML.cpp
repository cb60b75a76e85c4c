/*
 * Converts a component description, a tree of named frames that hold name/value parts, between XML
 * and objects. Reading goes from a file, a buffer or a string to one shared unmarshal() that
 * checks the root, after which each level checks its own element, takes its name and appends and
 * fills its children. Writing passes a single writer down the same tree, and the files and strings
 * it ends up in are handled at the top level only. The three levels follow one pattern, in which a
 * parent owns its children through unique_ptr and copies them deeply. Errors travel as codes, and
 * the first one ends a read.
 */
#include "dlgparts/ComponentXML.h"

#include <ostream>
#include <utility>

namespace gms
{
namespace
{
constexpr const char* COMPONENT = "component";
constexpr const char* FRAME = "frame";
constexpr const char* PART = "part";
constexpr const char* NAME = "name";
constexpr const char* VALUE = "value";

// The only entry is the null pair, so the map lists no namespace.
const s_ns_map_entry NO_NAMESPACES[] = {{nullptr, nullptr}};

// Reads the one text child `name` of `children` into `text`.
lmx::elmx_error readTextChild(lmx::c_xml_children& children, const char* name, std::wstring& text)
{
    lmx::c_xml_element child;
    if (const auto code = children.expect(name, child))
        return code;
    return child.get_text(text);
}

// A unique_ptr cannot be copied, so a new object is made from each item through its copy
// constructor, and the two lists share nothing afterwards. Items must not be null, which holds
// because the lists are filled with make_unique only.
template <typename T>
std::vector<std::unique_ptr<T>> deepCopy(const std::vector<std::unique_ptr<T>>& items)
{
    std::vector<std::unique_ptr<T>> copy;
    copy.reserve(items.size());
    for (const auto& item : items)
        copy.push_back(std::make_unique<T>(*item));
    return copy;
}

// Shared by the string and stream forms of marshal(). A writer without an error can still hold an
// unfinished document, for example one with an element left open, so completeness is tested
// separately and gives ELMX_UNDEFINED_ERROR.
lmx::elmx_error writeDocument(const c_component& component, std::string& text)
{
    lmx::c_xml_writer writer(text);
    component.marshal(writer);
    if (writer.get_error() != lmx::ELMX_OK)
        return writer.get_error();
    return writer.is_complete() ? lmx::ELMX_OK : lmx::ELMX_UNDEFINED_ERROR;
}
} // namespace

c_partType::c_partType() { init(); }

c_partType::c_partType(const c_partType& other)
    : m_name(other.m_name), m_namePresent(true), m_value(other.m_value), m_valuePresent(true)
{
}

// The copy is made before anything here changes, so an exception while copying leaves this object
// as it was, and assigning an object to itself works. The old content goes away with the local
// copy.
c_partType& c_partType::operator=(const c_partType& other)
{
    c_partType copy(other);
    swap(copy);
    return *this;
}

c_partType::~c_partType() { release(); }

void c_partType::init()
{
    m_name.clear();
    m_namePresent = false;
    m_value.clear();
    m_valuePresent = false;
}

// A part owns nothing beyond its strings, which init() clears, so there is nothing to free.
void c_partType::release() {}

lmx::elmx_error c_partType::set_name(const std::wstring& value)
{
    m_name = value;
    // The flag tells an empty name from one that was never set: after set_name(L"") the name
    // counts as present.
    m_namePresent = true;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_partType::set_value(const std::wstring& value)
{
    m_value = value;
    m_valuePresent = true;
    return lmx::ELMX_OK;
}

// Tells whether both children were set, whatever their text. Neither marshal() nor unmarshal()
// asks, so checking before a write is up to the caller.
bool c_partType::is_occurs_ok() const { return m_namePresent && m_valuePresent; }

void c_partType::reset()
{
    release();
    init();
}

// The assignment operator takes over its new content through this method, so a member added to the
// class must be swapped here too or assignment would lose it.
void c_partType::swap(c_partType& other)
{
    std::swap(m_name, other.m_name);
    std::swap(m_namePresent, other.m_namePresent);
    std::swap(m_value, other.m_value);
    std::swap(m_valuePresent, other.m_valuePresent);
}

void c_partType::marshal(lmx::c_xml_writer& writer, const char* elementName) const
{
    writer.start_element(elementName);
    // Attributes belong to the start tag, so their step has to come before the first child is
    // written.
    marshal_attributes(writer);
    marshal_child_elements(writer);
    writer.end_element();
}

void c_partType::marshal_attributes(lmx::c_xml_writer&) const {}

// Name goes before value because unmarshal_body() asks for them in that order.
void c_partType::marshal_child_elements(lmx::c_xml_writer& writer) const
{
    writer.element(NAME, m_name);
    writer.element(VALUE, m_value);
}

// The body is read only after the element has passed the attribute and content checks, so an
// element refused there leaves the part unchanged.
lmx::elmx_error c_partType::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = unmarshal_attributes_check(element))
        return code;
    return unmarshal_body(element);
}

lmx::elmx_error c_partType::unmarshal_attributes(const lmx::c_xml_element& element)
{
    return element.check_attributes();
}

lmx::elmx_error c_partType::unmarshal_attributes_check(const lmx::c_xml_element& element)
{
    if (const auto code = unmarshal_attributes(element))
        return code;
    return element.expect_content();
}

// Each text is stored as soon as it is read. If value is missing, the part keeps the new name and
// its former value.
lmx::elmx_error c_partType::unmarshal_body(const lmx::c_xml_element& element)
{
    lmx::c_xml_children children(element);
    std::wstring text;
    if (const auto code = readTextChild(children, NAME, text))
        return code;
    set_name(text);
    if (const auto code = readTextChild(children, VALUE, text))
        return code;
    set_value(text);
    return children.expect_end();
}

c_frameType::c_frameType() { init(); }

c_frameType::c_frameType(const c_frameType& other)
    : m_name(other.m_name), m_namePresent(true), m_parts(deepCopy(other.m_parts))
{
}

c_frameType& c_frameType::operator=(const c_frameType& other)
{
    c_frameType copy(other);
    swap(copy);
    return *this;
}

c_frameType::~c_frameType() { release(); }

// Leaves the parts alone; emptying them is the task of release(), which is why reset() calls both.
void c_frameType::init()
{
    m_name.clear();
    m_namePresent = false;
}

void c_frameType::release() { m_parts.clear(); }

lmx::elmx_error c_frameType::set_name(const std::wstring& value)
{
    m_name = value;
    m_namePresent = true;
    return lmx::ELMX_OK;
}

// at() throws std::out_of_range for an index past the end and, unlike the overload below, adds no
// part.
const c_partType& c_frameType::get_part(std::size_t index) const { return *m_parts.at(index); }

// Grows the frame until the index exists: with one part held, get_part(3) appends three empty ones
// and returns the last. Parts stay where they are in memory while the list of pointers grows, so
// earlier references remain valid.
c_partType& c_frameType::get_part(std::size_t index)
{
    while (m_parts.size() <= index)
        append_part();
    return *m_parts[index];
}

lmx::elmx_error c_frameType::append_part()
{
    m_parts.push_back(std::make_unique<c_partType>());
    return lmx::ELMX_OK;
}

// Puts an empty part before the one at index. Past the end it appends a single part and does not
// fill the gap as get_part() does: with two parts held, insert_part(5) creates the part at index
// 2.
lmx::elmx_error c_frameType::insert_part(std::size_t index)
{
    if (index >= m_parts.size())
        return append_part();
    m_parts.insert(m_parts.begin() + static_cast<std::ptrdiff_t>(index),
                   std::make_unique<c_partType>());
    return lmx::ELMX_OK;
}

lmx::elmx_error c_frameType::assign_part(std::size_t index, const c_partType& part)
{
    // Assigning beyond the end grows the frame first: with two parts held, index 4 adds three and
    // overwrites the last of them.
    get_part(index) = part;
    return lmx::ELMX_OK;
}

// The index must be smaller than the number of parts, as erase() needs an existing element. The
// part is destroyed, so references to it end here, and the parts behind it move down by one index.
lmx::elmx_error c_frameType::delete_part(std::size_t index)
{
    m_parts.erase(m_parts.begin() + static_cast<std::ptrdiff_t>(index));
    return lmx::ELMX_OK;
}

void c_frameType::clear_part() { m_parts.clear(); }

// The frame must hold at least one part; unmarshal_body() calls this right after append_part().
c_partType& c_frameType::back_part() { return *m_parts.back(); }

// Asks for at least one part, the same minimum that unmarshal_body() sets when reading.
bool c_frameType::is_occurs_ok() const { return m_namePresent && !m_parts.empty(); }

void c_frameType::reset()
{
    release();
    init();
}

void c_frameType::swap(c_frameType& other)
{
    std::swap(m_name, other.m_name);
    std::swap(m_namePresent, other.m_namePresent);
    std::swap(m_parts, other.m_parts);
}

void c_frameType::marshal(lmx::c_xml_writer& writer, const char* elementName) const
{
    writer.start_element(elementName);
    marshal_attributes(writer);
    marshal_child_elements(writer);
    writer.end_element();
}

void c_frameType::marshal_attributes(lmx::c_xml_writer&) const {}

// A frame without parts is written with its name alone, a form that unmarshal_body() does not
// accept; is_occurs_ok() tells beforehand.
void c_frameType::marshal_child_elements(lmx::c_xml_writer& writer) const
{
    writer.element(NAME, m_name);
    for (const auto& part : m_parts)
        part->marshal(writer, PART);
}

lmx::elmx_error c_frameType::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = unmarshal_attributes_check(element))
        return code;
    return unmarshal_body(element);
}

lmx::elmx_error c_frameType::unmarshal_attributes(const lmx::c_xml_element& element)
{
    return element.check_attributes();
}

lmx::elmx_error c_frameType::unmarshal_attributes_check(const lmx::c_xml_element& element)
{
    if (const auto code = unmarshal_attributes(element))
        return code;
    return element.expect_content();
}

lmx::elmx_error c_frameType::unmarshal_body(const lmx::c_xml_element& element)
{
    lmx::c_xml_children children(element);
    std::wstring text;
    if (const auto code = readTextChild(children, NAME, text))
        return code;
    set_name(text);
    // Every part is appended empty and then read in place, so nothing is copied. If one fails, it
    // stays as the last part, partly filled, and its code is returned.
    const auto code = children.repeated(PART, 1, lmx::c_xml_children::UNBOUNDED,
                                        [this](const lmx::c_xml_element& child)
                                        {
                                            append_part();
                                            return back_part().unmarshal(child);
                                        });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

c_componentType::c_componentType() { init(); }

// Copying goes down two levels: each frame is copied by its own copy constructor, which in turn
// copies its parts.
c_componentType::c_componentType(const c_componentType& other)
    : m_name(other.m_name), m_namePresent(true), m_frames(deepCopy(other.m_frames))
{
}

c_componentType& c_componentType::operator=(const c_componentType& other)
{
    c_componentType copy(other);
    swap(copy);
    return *this;
}

c_componentType::~c_componentType() { release(); }

void c_componentType::init()
{
    m_name.clear();
    m_namePresent = false;
}

void c_componentType::release() { m_frames.clear(); }

lmx::elmx_error c_componentType::set_name(const std::wstring& value)
{
    m_name = value;
    m_namePresent = true;
    return lmx::ELMX_OK;
}

const c_frameType& c_componentType::get_frame(std::size_t index) const
{
    return *m_frames.at(index);
}

// The same growth as for parts: on an empty component, get_frame(1) creates two frames, both
// without name or parts.
c_frameType& c_componentType::get_frame(std::size_t index)
{
    while (m_frames.size() <= index)
        append_frame();
    return *m_frames[index];
}

lmx::elmx_error c_componentType::append_frame()
{
    m_frames.push_back(std::make_unique<c_frameType>());
    return lmx::ELMX_OK;
}

// An index at or past the end adds one frame at the end, so the new frame may get a smaller index
// than the one asked for.
lmx::elmx_error c_componentType::insert_frame(std::size_t index)
{
    if (index >= m_frames.size())
        return append_frame();
    m_frames.insert(m_frames.begin() + static_cast<std::ptrdiff_t>(index),
                    std::make_unique<c_frameType>());
    return lmx::ELMX_OK;
}

lmx::elmx_error c_componentType::assign_frame(std::size_t index, const c_frameType& frame)
{
    get_frame(index) = frame;
    return lmx::ELMX_OK;
}

// The index must be that of an existing frame. Its parts are destroyed with it.
lmx::elmx_error c_componentType::delete_frame(std::size_t index)
{
    m_frames.erase(m_frames.begin() + static_cast<std::ptrdiff_t>(index));
    return lmx::ELMX_OK;
}

void c_componentType::clear_frame() { m_frames.clear(); }

c_frameType& c_componentType::back_frame() { return *m_frames.back(); }

// Looks at the component's own name and frame count only; the frames are not asked whether they
// are complete themselves.
bool c_componentType::is_occurs_ok() const { return m_namePresent && !m_frames.empty(); }

// Leaves the same state as default construction: no name, no presence flag, no frames.
void c_componentType::reset()
{
    release();
    init();
}

void c_componentType::swap(c_componentType& other)
{
    std::swap(m_name, other.m_name);
    std::swap(m_namePresent, other.m_namePresent);
    std::swap(m_frames, other.m_frames);
}

void c_componentType::marshal(lmx::c_xml_writer& writer, const char* elementName) const
{
    writer.start_element(elementName);
    marshal_attributes(writer);
    marshal_child_elements(writer);
    writer.end_element();
}

void c_componentType::marshal_attributes(lmx::c_xml_writer&) const {}

// The name has to come first, as unmarshal_body() expects it before the first frame.
void c_componentType::marshal_child_elements(lmx::c_xml_writer& writer) const
{
    writer.element(NAME, m_name);
    for (const auto& frame : m_frames)
        frame->marshal(writer, FRAME);
}

lmx::elmx_error c_componentType::unmarshal(const lmx::c_xml_element& element)
{
    if (const auto code = unmarshal_attributes_check(element))
        return code;
    return unmarshal_body(element);
}

lmx::elmx_error c_componentType::unmarshal_attributes(const lmx::c_xml_element& element)
{
    return element.check_attributes();
}

lmx::elmx_error c_componentType::unmarshal_attributes_check(const lmx::c_xml_element& element)
{
    if (const auto code = unmarshal_attributes(element))
        return code;
    return element.expect_content();
}

lmx::elmx_error c_componentType::unmarshal_body(const lmx::c_xml_element& element)
{
    lmx::c_xml_children children(element);
    std::wstring text;
    if (const auto code = readTextChild(children, NAME, text))
        return code;
    set_name(text);
    // At least one frame is needed. The callback nests the reading: each frame reads its own parts
    // before the next frame begins, so an error deep in a part ends the component too.
    const auto code = children.repeated(FRAME, 1, lmx::c_xml_children::UNBOUNDED,
                                        [this](const lmx::c_xml_element& child)
                                        {
                                            append_frame();
                                            return back_frame().unmarshal(child);
                                        });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

c_component::c_component() = default;
// The base class copy already duplicates the frames and parts, so the default is enough here.
c_component::c_component(const c_component& other) = default;
c_component& c_component::operator=(const c_component& other) = default;
c_component::~c_component() = default;

// The error pointer is optional. With null the code is dropped, and the caller cannot tell a
// failed read from a complete one by this call.
c_component::c_component(const char* fileName, lmx::elmx_error* error)
{
    const auto code = unmarshal(fileName);
    if (error)
        *error = code;
}

c_component::c_component(const wchar_t* fileName, lmx::elmx_error* error)
{
    const auto code = unmarshal(fileName);
    if (error)
        *error = code;
}

c_component::c_component(const char* data, std::size_t length, lmx::elmx_error* error)
{
    const auto code = unmarshal(data, length);
    if (error)
        *error = code;
}

// A std::string is taken as the document itself, while a lone const char* is taken as a file name,
// so the argument's type decides what gets read.
c_component::c_component(const std::string& text, lmx::elmx_error* error)
{
    const auto code = unmarshal(text);
    if (error)
        *error = code;
}

const s_ns_map_entry* c_component::ns_map() { return NO_NAMESPACES; }

void c_component::marshal(lmx::c_xml_writer& writer) const
{
    // The description declares no namespace, so the root carries no attribute.
    c_componentType::marshal(writer, COMPONENT);
}

lmx::elmx_error c_component::marshal(const char* fileName) const
{
    if (fileName == nullptr)
        return lmx::ELMX_NO_FILE;
    // The braces matter: with parentheses this line would declare a function named file instead of
    // creating the writer.
    lmx::c_xml_file_writer file{std::string(fileName)};
    if (const auto code = file.get_error())
        return code;
    marshal(file.writer());
    return file.commit();
}

lmx::elmx_error c_component::marshal(const wchar_t* fileName) const
{
    if (fileName == nullptr)
        return lmx::ELMX_NO_FILE;
    lmx::c_xml_file_writer file{std::wstring(fileName)};
    if (const auto code = file.get_error())
        return code;
    marshal(file.writer());
    return file.commit();
}

lmx::elmx_error c_component::marshal(std::string& text) const
{
    // Built in a local string, so the caller's text keeps its content when writing fails.
    std::string document;
    const auto code = writeDocument(*this, document);
    if (code == lmx::ELMX_OK)
        text = std::move(document);
    return code;
}

lmx::elmx_error c_component::marshal(std::ostream& stream) const
{
    std::string document;
    // The stream receives its first byte only after the whole document was built without an error.
    if (const auto code = writeDocument(*this, document))
        return code;
    stream.write(document.data(), static_cast<std::streamsize>(document.size()));
    // This tests the state of the stream, so one that had already failed before the call is
    // reported as an error too.
    return stream ? lmx::ELMX_OK : lmx::ELMX_UNDEFINED_ERROR;
}

// The other unmarshal() overloads end here. Frames already held are kept in front of those read,
// so an object that is used again needs a reset() first.
lmx::elmx_error c_component::unmarshal(lmx::c_xml_reader& reader)
{
    lmx::c_xml_element root;
    if (const auto code = reader.expect_root(COMPONENT, root))
        return code;
    return c_componentType::unmarshal(root);
}

lmx::elmx_error c_component::unmarshal(const char* fileName)
{
    if (fileName == nullptr)
        return lmx::ELMX_NO_FILE;
    // Braces for the same reason as in marshal(): parentheses would turn this into a function
    // declaration.
    lmx::c_xml_reader_file reader{std::string(fileName)};
    return unmarshal(reader);
}

lmx::elmx_error c_component::unmarshal(const wchar_t* fileName)
{
    if (fileName == nullptr)
        return lmx::ELMX_NO_FILE;
    lmx::c_xml_reader_file reader{std::wstring(fileName)};
    return unmarshal(reader);
}

lmx::elmx_error c_component::unmarshal(const char* data, std::size_t length)
{
    lmx::c_xml_reader_memory reader(data, length);
    return unmarshal(reader);
}

lmx::elmx_error c_component::unmarshal(const std::string& text)
{
    lmx::c_xml_reader_memory reader(text);
    return unmarshal(reader);
}
} // namespace gms
