/*
 * Converts ShoeBox XML files into a tree of value objects and back. unmarshal() picks a reader by
 * the name of the root element, and the read functions descend from there, filling the objects in
 * place and stopping at the first error; marshal() picks the matching write function by the stored
 * choice. Readers and writers share the element names and the child order, so a change to one side
 * has to be made on the other. The document object holds one root element at a time, and asking a
 * non-const getter for a different one discards the current content.
 */
#include "importers/ShoeBoxXML.h"

#include <string>
#include <utility>

namespace
{
constexpr const char* SHOEBOX = "ShoeBox";
constexpr const char* FILE_GROUP = "FileGroup";
constexpr const char* FILE_ELEMENT = "File";
constexpr const char* PROJECTION = "Projection";
constexpr const char* TITLE = "Title";
constexpr const char* DESCRIPTION = "Description";
constexpr const char* EXPANDED = "Expanded";
constexpr const char* ADD_OUTPUTS = "AddOutputs";
constexpr const char* PATH = "Path";
constexpr const char* NAME = "Name";
constexpr const char* DATUM = "Datum";
constexpr const char* SPHEROID = "Spheroid";

// Makes index valid by appending default-constructed elements: index 2 on an empty list leaves
// three elements and returns the last. Growing may move the elements, so references obtained
// earlier can become invalid.
template <typename T> T& growTo(std::vector<T>& list, std::size_t index)
{
    if (list.size() <= index)
        list.resize(index + 1);
    return list[index];
}

// Pads with default-constructed elements when index lies past the end: index 3 on a list of one
// first grows it to three, and the value then becomes the fourth element. An index within the list
// shifts the later elements back.
template <typename T> void insertAt(std::vector<T>& list, std::size_t index, const T& value)
{
    if (list.size() < index)
        list.resize(index);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), value);
}

// The short error test used by these readers takes a nonzero code as a failure, so it depends on
// ELMX_OK converting to false.
lmx::elmx_error readText(lmx::c_xml_children& children, const char* name, UTILITIES::String& text)
{
    lmx::c_xml_element child;
    if (const auto code = children.expect(name, child))
        return code;
    if (const auto code = child.check_attributes())
        return code;
    return child.get_text(text);
}

// An optional boolean child; present stays false when the child is absent.
lmx::elmx_error readOptionalBoolean(lmx::c_xml_children& children, const char* name, bool& value,
                                    bool& present)
{
    lmx::c_xml_element child;
    // Cleared before the early return because readFileGroup() reuses one variable for two
    // elements; a stale true would mark the second as present.
    present = false;
    // An absent child is no error and leaves value as it was, so callers must test present first.
    if (!children.optional(name, child))
        return lmx::ELMX_OK;
    if (const auto code = child.check_attributes())
        return code;
    if (const auto code = child.get_boolean(value))
        return code;
    present = true;
    return lmx::ELMX_OK;
}

// Name, Datum and Spheroid are all mandatory and must come in this order; expect_end() then
// refuses further children. An error leaves the projection partly filled, which unmarshal() clears
// up by resetting the document.
lmx::elmx_error readProjection(const lmx::c_xml_element& element, c_Projection& projection)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    UTILITIES::String text;
    if (const auto code = readText(children, NAME, text))
        return code;
    projection.set_Name(text);
    if (const auto code = readText(children, DATUM, text))
        return code;
    projection.set_Datum(text);
    if (const auto code = readText(children, SPHEROID, text))
        return code;
    projection.set_Spheroid(text);
    return children.expect_end();
}

// Requires Path, Description and Projection in this order. The projection is read straight into
// the file's own member, without a temporary copy.
lmx::elmx_error readFile(const lmx::c_xml_element& element, c_File& file)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    UTILITIES::String text;
    if (const auto code = readText(children, PATH, text))
        return code;
    file.set_Path(text);
    if (const auto code = readText(children, DESCRIPTION, text))
        return code;
    file.set_Description(text);
    lmx::c_xml_element child;
    if (const auto code = children.expect(PROJECTION, child))
        return code;
    if (const auto code = readProjection(child, file.get_Projection()))
        return code;
    return children.expect_end();
}

// Groups and files of one level: all groups come before all files.
template <typename Container>
lmx::elmx_error readGroupsAndFiles(lmx::c_xml_children& children, Container& container);

// Recurses through readGroupsAndFiles() for nested groups, so the call depth follows the nesting
// depth of the document.
lmx::elmx_error readFileGroup(const lmx::c_xml_element& element, c_FileGroup& group)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    UTILITIES::String text;
    if (const auto code = readText(children, TITLE, text))
        return code;
    group.set_Title(text);
    if (const auto code = readText(children, DESCRIPTION, text))
        return code;
    group.set_Description(text);
    bool value = false;
    bool present = false;
    if (const auto code = readOptionalBoolean(children, EXPANDED, value, present))
        return code;
    // set_Expanded() also marks the element as present, so it is called only when the document has
    // one; otherwise writeFileGroup() would add an element that the source lacked.
    if (present)
        group.set_Expanded(value);
    if (const auto code = readOptionalBoolean(children, ADD_OUTPUTS, value, present))
        return code;
    if (present)
        group.set_AddOutputs(value);
    if (const auto code = readGroupsAndFiles(children, group))
        return code;
    return children.expect_end();
}

template <typename Container>
lmx::elmx_error readGroupsAndFiles(lmx::c_xml_children& children, Container& container)
{
    // Each element is appended first and then read in place. The reference stays valid meanwhile,
    // because nested reads grow the lists of the new group, not the list that holds it.
    const auto groups =
        children.repeated(FILE_GROUP, 0, lmx::c_xml_children::UNBOUNDED,
                          [&container](const lmx::c_xml_element& element)
                          { return readFileGroup(element, container.append_FileGroup()); });
    if (groups != lmx::ELMX_OK)
        return groups;
    return children.repeated(FILE_ELEMENT, 0, lmx::c_xml_children::UNBOUNDED,
                             [&container](const lmx::c_xml_element& element)
                             { return readFile(element, container.append_File()); });
}

lmx::elmx_error readShoeBox(const lmx::c_xml_element& element, c_ShoeBox& shoeBox)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    if (const auto code = readGroupsAndFiles(children, shoeBox))
        return code;
    return children.expect_end();
}

void writeProjection(lmx::c_xml_writer& writer, const c_Projection& projection)
{
    writer.start_element(PROJECTION);
    writer.element(NAME, projection.get_Name());
    writer.element(DATUM, projection.get_Datum());
    writer.element(SPHEROID, projection.get_Spheroid());
    writer.end_element();
}

void writeFile(lmx::c_xml_writer& writer, const c_File& file)
{
    writer.start_element(FILE_ELEMENT);
    writer.element(PATH, file.get_Path());
    writer.element(DESCRIPTION, file.get_Description());
    writeProjection(writer, file.get_Projection());
    writer.end_element();
}

// Writes the children in the order readFileGroup() expects: title, description, the optional
// flags, nested groups, then files. Files written before groups would make the output unreadable
// for it.
void writeFileGroup(lmx::c_xml_writer& writer, const c_FileGroup& group)
{
    writer.start_element(FILE_GROUP);
    writer.element(TITLE, group.get_Title());
    writer.element(DESCRIPTION, group.get_Description());
    if (group.isset_Expanded())
        writer.element(EXPANDED, lmx::format_boolean(group.get_Expanded()));
    if (group.isset_AddOutputs())
        writer.element(ADD_OUTPUTS, lmx::format_boolean(group.get_AddOutputs()));
    for (std::size_t i = 0; i < group.size_FileGroup(); ++i)
        writeFileGroup(writer, group.get_FileGroup(i));
    for (std::size_t i = 0; i < group.size_File(); ++i)
        writeFile(writer, group.get_File(i));
    writer.end_element();
}

void writeShoeBox(lmx::c_xml_writer& writer, const c_ShoeBox& shoeBox)
{
    writer.start_element(SHOEBOX);
    for (std::size_t i = 0; i < shoeBox.size_FileGroup(); ++i)
        writeFileGroup(writer, shoeBox.get_FileGroup(i));
    for (std::size_t i = 0; i < shoeBox.size_File(); ++i)
        writeFile(writer, shoeBox.get_File(i));
    writer.end_element();
}
} // namespace

c_Projection::c_Projection() = default;
c_Projection::c_Projection(const c_Projection& other) = default;
c_Projection& c_Projection::operator=(const c_Projection& other) = default;
c_Projection::~c_Projection() = default;

void c_Projection::swap(c_Projection& other)
{
    m_Name.swap(other.m_Name);
    m_Datum.swap(other.m_Datum);
    m_Spheroid.swap(other.m_Spheroid);
}

// The setters in this file accept every value and return ELMX_OK, so the readers ignore their
// result.
lmx::elmx_error c_Projection::set_Name(const UTILITIES::String& value)
{
    m_Name = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_Projection::set_Datum(const UTILITIES::String& value)
{
    m_Datum = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_Projection::set_Spheroid(const UTILITIES::String& value)
{
    m_Spheroid = value;
    return lmx::ELMX_OK;
}

c_File::c_File() = default;
c_File::c_File(const c_File& other) = default;
c_File& c_File::operator=(const c_File& other) = default;
c_File::~c_File() = default;

void c_File::swap(c_File& other)
{
    m_Path.swap(other.m_Path);
    m_Description.swap(other.m_Description);
    m_Projection.swap(other.m_Projection);
}

lmx::elmx_error c_File::set_Path(const UTILITIES::String& value)
{
    m_Path = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_File::set_Description(const UTILITIES::String& value)
{
    m_Description = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_File::set_Projection(const c_Projection& value)
{
    m_Projection = value;
    return lmx::ELMX_OK;
}

c_FileGroup::c_FileGroup() = default;
// Copies the whole subtree, because nested groups and files are held by value.
c_FileGroup::c_FileGroup(const c_FileGroup& other) = default;
c_FileGroup& c_FileGroup::operator=(const c_FileGroup& other) = default;
c_FileGroup::~c_FileGroup() = default;

void c_FileGroup::swap(c_FileGroup& other)
{
    m_Title.swap(other.m_Title);
    m_Description.swap(other.m_Description);
    // Each flag has to travel with its presence mark, or a group would report a value it never
    // received.
    std::swap(m_Expanded, other.m_Expanded);
    std::swap(m_ExpandedPresent, other.m_ExpandedPresent);
    std::swap(m_AddOutputs, other.m_AddOutputs);
    std::swap(m_AddOutputsPresent, other.m_AddOutputsPresent);
    m_FileGroup.swap(other.m_FileGroup);
    m_File.swap(other.m_File);
}

lmx::elmx_error c_FileGroup::set_Title(const UTILITIES::String& value)
{
    m_Title = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_FileGroup::set_Description(const UTILITIES::String& value)
{
    m_Description = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_FileGroup::set_Expanded(bool value)
{
    m_Expanded = value;
    m_ExpandedPresent = true;
    return lmx::ELMX_OK;
}

// Resets the value together with the presence mark, so that the element disappears from the
// output.
void c_FileGroup::unset_Expanded()
{
    m_Expanded = false;
    m_ExpandedPresent = false;
}

lmx::elmx_error c_FileGroup::set_AddOutputs(bool value)
{
    m_AddOutputs = value;
    m_AddOutputsPresent = true;
    return lmx::ELMX_OK;
}

void c_FileGroup::unset_AddOutputs()
{
    m_AddOutputs = false;
    m_AddOutputsPresent = false;
}

// Not a mere read: an index past the end enlarges the list up to it. Loops over existing groups
// should use the const overload or stay below size_FileGroup().
c_FileGroup& c_FileGroup::get_FileGroup(std::size_t index) { return growTo(m_FileGroup, index); }

// Never grows the list; an index past the end throws std::out_of_range.
const c_FileGroup& c_FileGroup::get_FileGroup(std::size_t index) const
{
    return m_FileGroup.at(index);
}

// The returned reference lasts only until the list of nested groups grows again.
c_FileGroup& c_FileGroup::append_FileGroup() { return m_FileGroup.emplace_back(); }

lmx::elmx_error c_FileGroup::insert_FileGroup(std::size_t index, const c_FileGroup& value)
{
    insertAt(m_FileGroup, index, value);
    return lmx::ELMX_OK;
}

c_File& c_FileGroup::get_File(std::size_t index) { return growTo(m_File, index); }

const c_File& c_FileGroup::get_File(std::size_t index) const { return m_File.at(index); }

c_File& c_FileGroup::append_File() { return m_File.emplace_back(); }

lmx::elmx_error c_FileGroup::insert_File(std::size_t index, const c_File& value)
{
    insertAt(m_File, index, value);
    return lmx::ELMX_OK;
}

c_ShoeBox::c_ShoeBox() = default;
c_ShoeBox::c_ShoeBox(const c_ShoeBox& other) = default;
c_ShoeBox& c_ShoeBox::operator=(const c_ShoeBox& other) = default;
c_ShoeBox::~c_ShoeBox() = default;

void c_ShoeBox::swap(c_ShoeBox& other)
{
    m_FileGroup.swap(other.m_FileGroup);
    m_File.swap(other.m_File);
}

// The top level follows the rules of c_FileGroup: this overload grows the list, the const one
// throws for a missing index.
c_FileGroup& c_ShoeBox::get_FileGroup(std::size_t index) { return growTo(m_FileGroup, index); }

const c_FileGroup& c_ShoeBox::get_FileGroup(std::size_t index) const
{
    return m_FileGroup.at(index);
}

c_FileGroup& c_ShoeBox::append_FileGroup() { return m_FileGroup.emplace_back(); }

lmx::elmx_error c_ShoeBox::insert_FileGroup(std::size_t index, const c_FileGroup& value)
{
    insertAt(m_FileGroup, index, value);
    return lmx::ELMX_OK;
}

c_File& c_ShoeBox::get_File(std::size_t index) { return growTo(m_File, index); }

const c_File& c_ShoeBox::get_File(std::size_t index) const { return m_File.at(index); }

c_File& c_ShoeBox::append_File() { return m_File.emplace_back(); }

lmx::elmx_error c_ShoeBox::insert_File(std::size_t index, const c_File& value)
{
    insertAt(m_File, index, value);
    return lmx::ELMX_OK;
}

c_shoeBoxXML::c_shoeBoxXML() = default;

// A constructor has no return value, so the result of reading comes back through errorCode, which
// is set on success too.
c_shoeBoxXML::c_shoeBoxXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode)
{
    errorCode = unmarshal(fileName);
}

c_shoeBoxXML::c_shoeBoxXML(const c_shoeBoxXML& other) = default;
c_shoeBoxXML& c_shoeBoxXML::operator=(const c_shoeBoxXML& other) = default;
c_shoeBoxXML::~c_shoeBoxXML() = default;

void c_shoeBoxXML::swap(c_shoeBoxXML& other) { m_element.swap(other.m_element); }

// Switches the document to a ShoeBox if it holds something else, destroying that content. After
// get_File(), for example, a call here drops the file and returns an empty ShoeBox; get_choice()
// tells beforehand what is stored.
c_ShoeBox& c_shoeBoxXML::get_ShoeBox()
{
    if (!std::holds_alternative<c_ShoeBox>(m_element))
        m_element.emplace<c_ShoeBox>();
    return std::get<c_ShoeBox>(m_element);
}

c_FileGroup& c_shoeBoxXML::get_FileGroup()
{
    if (!std::holds_alternative<c_FileGroup>(m_element))
        m_element.emplace<c_FileGroup>();
    return std::get<c_FileGroup>(m_element);
}

c_File& c_shoeBoxXML::get_File()
{
    if (!std::holds_alternative<c_File>(m_element))
        m_element.emplace<c_File>();
    return std::get<c_File>(m_element);
}

c_Projection& c_shoeBoxXML::get_Projection()
{
    if (!std::holds_alternative<c_Projection>(m_element))
        m_element.emplace<c_Projection>();
    return std::get<c_Projection>(m_element);
}

lmx::elmx_error c_shoeBoxXML::set_ShoeBox(const c_ShoeBox& value)
{
    m_element = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_shoeBoxXML::set_FileGroup(const c_FileGroup& value)
{
    m_element = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_shoeBoxXML::set_File(const c_File& value)
{
    m_element = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_shoeBoxXML::set_Projection(const c_Projection& value)
{
    m_element = value;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_shoeBoxXML::unmarshal(const UTILITIES::String& fileName)
{
    // Drops earlier content before reading, so that an unreadable file leaves an empty ShoeBox
    // rather than old data.
    m_element.emplace<c_ShoeBox>();
    lmx::c_xml_reader_file reader(fileName);
    lmx::c_xml_element root;
    if (const auto code = reader.get_root(root))
        return code;
    const std::string name = root.get_name();
    lmx::elmx_error code = lmx::ELMX_OK;
    // The getter in each branch first switches the variant to the matching type, so the reader
    // fills an empty object.
    if (name == SHOEBOX)
        code = readShoeBox(root, get_ShoeBox());
    else if (name == FILE_GROUP)
        code = readFileGroup(root, get_FileGroup());
    else if (name == FILE_ELEMENT)
        code = readFile(root, get_File());
    else if (name == PROJECTION)
        code = readProjection(root, get_Projection());
    else
        code = root.error(lmx::ELMX_ELEMENT_NOT_FOUND);
    // A reader may have stopped halfway; its partial tree is replaced by an empty ShoeBox, so
    // callers see either a complete document or none.
    if (code != lmx::ELMX_OK)
        m_element.emplace<c_ShoeBox>();
    return code;
}

lmx::elmx_error c_shoeBoxXML::marshal(const UTILITIES::String& fileName) const
{
    lmx::c_xml_file_writer file(fileName);
    if (const auto code = file.get_error())
        return code;
    lmx::c_xml_writer& writer = file.writer();
    // get_choice() has to agree with the alternative held, since std::get throws
    // std::bad_variant_access on a mismatch.
    switch (get_choice())
    {
    case k_ShoeBox:
        writeShoeBox(writer, std::get<c_ShoeBox>(m_element));
        break;
    case k_FileGroup:
        writeFileGroup(writer, std::get<c_FileGroup>(m_element));
        break;
    case k_File:
        writeFile(writer, std::get<c_File>(m_element));
        break;
    case k_Projection:
        writeProjection(writer, std::get<c_Projection>(m_element));
        break;
    }
    // The write functions return nothing, so this is the one result reported after writing has
    // begun; leaving it out would end the method without committing the file.
    return file.commit();
}
