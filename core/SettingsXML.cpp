/*
 * Reads a three-level settings document from XML into memory and writes it back. Reading starts in
 * a constructor, which builds a file or memory reader and passes it to read(); from there one
 * helper per level checks its element and hands the children to a callback that fills the next
 * level down. The first nonzero code ends the whole descent and reaches the caller, with whatever
 * was read until then still in the object. Writing walks the same tree from the top and puts the
 * name first, because the reading side asks for it first.
 */
#include "core/SettingsXML.h"

#include <algorithm>
#include <functional>

namespace
{
// Reading and writing share these names, so changing one makes files written earlier unreadable.
constexpr const char* SETTING_GROUP = "SettingGroup";
constexpr const char* SETTINGS = "Settings";
constexpr const char* PARAMETER = "Parameter";
constexpr const char* NAME = "name";
constexpr const char* KEY = "Key";
constexpr const char* VALUE = "Value";
// A settings document always has exactly the global, the importer and the exporter group.
constexpr std::size_t GROUP_COUNT = 3;

using Group = c_SettingsXML::c_SettingGroup;
using Settings = c_SettingsXML::c_SettingGroup::c_Settings;
using Parameter = c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter;

// Elements that hold other elements: no attributes, and no empty-element tag.
lmx::elmx_error checkContainer(const lmx::c_xml_element& element)
{
    // ELMX_OK is 0, so the condition holds just for an error; the helpers below use the same test.
    if (const auto code = element.check_attributes())
        return code;
    return element.expect_content();
}

lmx::elmx_error readName(lmx::c_xml_children& children, UTILITIES::String& name)
{
    lmx::c_xml_element child;
    if (const auto code = children.expect(NAME, child))
        return code;
    return child.get_text(name);
}

// Key and Value may come in either order. Their setters note the kind, so the parameter remembers
// the order found and writeParameter() can repeat it.
lmx::elmx_error readParameter(const lmx::c_xml_element& element, Parameter& parameter)
{
    if (const auto code = checkContainer(element))
        return code;
    lmx::c_xml_children children(element);
    const auto code = children.read_all(
        {{KEY, true}, {VALUE, true}},
        [&parameter](std::size_t index, const lmx::c_xml_element& child)
        {
            UTILITIES::String text;
            if (const auto textCode = child.get_text(text))
                return textCode;
            // The index is the position in the list passed above, not in the document: 0 for Key,
            // 1 for Value. Reordering that list without changing this test would swap the two
            // texts.
            return index == 0 ? parameter.set_Key(text) : parameter.set_Value(text);
        });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

// Groups and settings elements: the name first, then any number of `childName` elements, each
// read by readChild.
template <typename Container>
lmx::elmx_error
readNamedContainer(const lmx::c_xml_element& element, Container& container, const char* childName,
                   const std::function<lmx::elmx_error(const lmx::c_xml_element&)>& readChild)
{
    if (const auto code = checkContainer(element))
        return code;
    lmx::c_xml_children children(element);
    UTILITIES::String name;
    if (const auto code = readName(children, name))
        return code;
    // Stored before the children are read, so a container whose child fails already carries its
    // name.
    container.set_name(name);
    // The minimum of 0 accepts a container that has a name and nothing else, such as a settings
    // element without parameters.
    const auto code = children.repeated(childName, 0, lmx::c_xml_children::UNBOUNDED, readChild);
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

lmx::elmx_error readSettings(const lmx::c_xml_element& element, Settings& settings)
{
    return readNamedContainer(element, settings, PARAMETER,
                              [&settings](const lmx::c_xml_element& child)
                              {
                                  // The parameter is filled locally and copied in once it is
                                  // complete, so a failing one is not appended.
                                  Parameter parameter;
                                  if (const auto readCode = readParameter(child, parameter))
                                      return readCode;
                                  return settings.append_Parameter(parameter);
                              });
}

lmx::elmx_error readGroup(const lmx::c_xml_element& element, Group& group)
{
    return readNamedContainer(element, group, SETTINGS,
                              [&group](const lmx::c_xml_element& child)
                              {
                                  // c_Settings cannot be copied, so it is appended empty and
                                  // filled in place: with two already held, the new one is at
                                  // index 3 - 1 = 2. If reading it fails, it stays in the group
                                  // partly filled.
                                  group.append_Settings();
                                  return readSettings(
                                      child, group.get_Settings(group.size_Settings() - 1));
                              });
}

void writeParameter(lmx::c_xml_writer& writer, const Parameter& parameter)
{
    // A child that was never set is still written, after the others, so the file stays readable.
    std::vector<Parameter::e_child> order = parameter.get_child_order();
    // With only Value set, the order {VALUE} becomes {VALUE, KEY}; with neither set, it becomes
    // {KEY, VALUE}. The order is a copy, so the parameter itself does not change.
    for (const auto kind : {Parameter::KEY, Parameter::VALUE})
        if (std::find(order.begin(), order.end(), kind) == order.end())
            order.push_back(kind);
    writer.start_element(PARAMETER);
    for (const auto kind : order)
    {
        if (kind == Parameter::KEY)
            writer.element(KEY, parameter.get_Key());
        else
            writer.element(VALUE, parameter.get_Value());
    }
    writer.end_element();
}
} // namespace

c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter::c_Parameter() = default;
// The child order is copied along with both texts, so a copy is written the same way as its
// source.
c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter::c_Parameter(const c_Parameter& other) =
    default;
c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter&
c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter::operator=(const c_Parameter& other) =
    default;
c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter::~c_Parameter() = default;

lmx::elmx_error
c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter::set_Key(const UTILITIES::String& value)
{
    m_Key = value;
    // Without the mark, writeParameter() would take Key for a child that was never set and move it
    // behind a Value that was.
    m_childOrder.mark(KEY);
    return lmx::ELMX_OK;
}

lmx::elmx_error
c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter::set_Value(const UTILITIES::String& value)
{
    m_Value = value;
    m_childOrder.mark(VALUE);
    return lmx::ELMX_OK;
}

c_SettingsXML::c_SettingGroup::c_Settings::c_Settings() = default;
c_SettingsXML::c_SettingGroup::c_Settings::~c_Settings() = default;

lmx::elmx_error c_SettingsXML::c_SettingGroup::c_Settings::set_name(const UTILITIES::String& value)
{
    m_name = value;
    m_namePresent = true;
    return lmx::ELMX_OK;
}

c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter&
c_SettingsXML::c_SettingGroup::c_Settings::get_Parameter(std::size_t index)
{
    // The list holds pointers, so growing it moves no parameter and references handed out earlier
    // stay valid. With one parameter held, index 3 appends three.
    while (m_Parameter.size() <= index)
        m_Parameter.push_back(std::make_unique<c_Parameter>());
    return *m_Parameter[index];
}

const c_SettingsXML::c_SettingGroup::c_Settings::c_Parameter&
c_SettingsXML::c_SettingGroup::c_Settings::get_Parameter(std::size_t index) const
{
    // at() throws std::out_of_range past the end, where the overload above would add parameters.
    return *m_Parameter.at(index);
}

lmx::elmx_error
c_SettingsXML::c_SettingGroup::c_Settings::append_Parameter(const c_Parameter& parameter)
{
    m_Parameter.push_back(std::make_unique<c_Parameter>(parameter));
    return lmx::ELMX_OK;
}

c_SettingsXML::c_SettingGroup::c_SettingGroup() = default;
c_SettingsXML::c_SettingGroup::~c_SettingGroup() = default;

lmx::elmx_error c_SettingsXML::c_SettingGroup::set_name(const UTILITIES::String& value)
{
    m_name = value;
    m_namePresent = true;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_SettingsXML::c_SettingGroup::append_Settings()
{
    m_Settings.push_back(std::make_unique<c_Settings>());
    return lmx::ELMX_OK;
}

// A non-const group picks this overload even for a plain lookup, so an index that is too large
// changes the document.
c_SettingsXML::c_SettingGroup::c_Settings&
c_SettingsXML::c_SettingGroup::get_Settings(std::size_t index)
{
    while (m_Settings.size() <= index)
        append_Settings();
    return *m_Settings[index];
}

const c_SettingsXML::c_SettingGroup::c_Settings&
c_SettingsXML::c_SettingGroup::get_Settings(std::size_t index) const
{
    return *m_Settings.at(index);
}

c_SettingsXML::c_SettingsXML() = default;

// A constructor returns nothing, so the result goes out through errorCode, which is set on success
// too.
c_SettingsXML::c_SettingsXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode)
{
    lmx::c_xml_reader_file reader(fileName);
    errorCode = read(reader);
}

c_SettingsXML::c_SettingsXML(const char* data, std::size_t length, lmx::elmx_error& errorCode)
{
    lmx::c_xml_reader_memory reader(data, length);
    errorCode = read(reader);
}

c_SettingsXML::~c_SettingsXML() = default;

c_SettingsXML::c_SettingGroup& c_SettingsXML::get_SettingGroup(std::size_t index)
{
    while (m_SettingGroup.size() <= index)
        m_SettingGroup.push_back(std::make_unique<c_SettingGroup>());
    return *m_SettingGroup[index];
}

const c_SettingsXML::c_SettingGroup& c_SettingsXML::get_SettingGroup(std::size_t index) const
{
    return *m_SettingGroup.at(index);
}

lmx::elmx_error c_SettingsXML::read(lmx::c_xml_reader& reader)
{
    lmx::c_xml_element root;
    if (const auto code = reader.expect_root(ELEMENT_NAME, root))
        return code;
    if (const auto code = checkContainer(root))
        return code;
    lmx::c_xml_children children(root);
    // Asking for the index one past the end creates the group to fill: with none held, the size is
    // 0 and get_SettingGroup(0) appends a group and returns it. The lower and upper bounds are
    // equal, so neither two nor four groups are accepted.
    const auto code =
        children.repeated(SETTING_GROUP, GROUP_COUNT, GROUP_COUNT,
                          [this](const lmx::c_xml_element& element)
                          { return readGroup(element, get_SettingGroup(size_SettingGroup())); });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

// Writes as many groups as are held, while read() insists on three, so a document that is to be
// read again needs all three in place.
lmx::elmx_error c_SettingsXML::marshal(lmx::c_xml_writer& writer, const char* elementName) const
{
    writer.start_element(elementName);
    for (const auto& group : m_SettingGroup)
    {
        writer.start_element(SETTING_GROUP);
        writer.element(NAME, group->get_name());
        for (std::size_t s = 0; s < group->size_Settings(); ++s)
        {
            // The constness of this method does not reach through the unique_ptr, so this call
            // picks the overload that can append. The loop bound keeps s below the size, so
            // nothing is added.
            const c_SettingGroup::c_Settings& settings = group->get_Settings(s);
            writer.start_element(SETTINGS);
            writer.element(NAME, settings.get_name());
            for (std::size_t p = 0; p < settings.size_Parameter(); ++p)
                writeParameter(writer, settings.get_Parameter(p));
            writer.end_element();
        }
        writer.end_element();
    }
    writer.end_element();
    // No step above is checked on its own; the writer is asked once, at the end, whether an error
    // occurred.
    return writer.get_error();
}

lmx::elmx_error c_SettingsXML::writeSettingsFile(const UTILITIES::String& fileName) const
{
    lmx::c_xml_file_writer file(fileName, lmx::c_xml_file_writer::OWNER_ONLY);
    // Nothing is marshalled when the file could not be set up. After that, the result of the write
    // is the one commit() reports.
    if (const auto code = file.get_error())
        return code;
    marshal(file.writer(), ELEMENT_NAME);
    return file.commit();
}
