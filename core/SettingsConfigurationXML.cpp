/*
 * Reads and writes the XML file of named configurations, with each embedded settings document
 * carried through as plain text. Reading walks the elements in a fixed order and stops at the
 * first error, handing its code up to the constructor's caller. Writing emits the same order, so
 * readConfiguration() and writeSettingsConfigurationFile() must be changed together.
 */
#include "core/SettingsConfigurationXML.h"

namespace
{
constexpr const char* ROOT = "SettingsConfigurationXML";
constexpr const char* CONFIGURATION = "Configuration";
constexpr const char* NAME = "name";
constexpr const char* INCLUDE_GLOBAL_SETTINGS = "includeGlobalSettings";

// Shared by the root and each Configuration element. As in the other readers here, ELMX_OK is
// zero, so the if is entered only on an error.
lmx::elmx_error checkContainer(const lmx::c_xml_element& element)
{
    if (const auto code = element.check_attributes())
        return code;
    return element.expect_content();
}

lmx::elmx_error readConfiguration(const lmx::c_xml_element& element,
                                  c_SettingsConfigurationXML::c_Configuration& configuration)
{
    if (const auto code = checkContainer(element))
        return code;
    // The children are consumed in sequence: name, flag, then the settings document. The same
    // elements in another order are an error.
    lmx::c_xml_children children(element);
    lmx::c_xml_element child;
    UTILITIES::String name;
    if (const auto code = children.expect(NAME, child))
        return code;
    if (const auto code = child.get_text(name))
        return code;
    configuration.set_name(name);
    bool include = false;
    if (const auto code = children.expect(INCLUDE_GLOBAL_SETTINGS, child))
        return code;
    if (const auto code = child.get_boolean(include))
        return code;
    configuration.set_includeGlobalSettings(include);
    // Whatever element comes third is the embedded settings document; it is checked only when
    // the configuration is taken into the program.
    if (!children.take(child))
        return element.error(lmx::ELMX_MANDATORY_ELEMENT_MISSING);
    std::string xml;
    // Whatever the cause, the caller gets this one code, reported at the embedded element.
    if (child.get_outer_xml(xml) != lmx::ELMX_OK)
        return child.error(lmx::ELMX_UNABLE_TO_READ_ELEMENT_VALUE);
    configuration.set_SettingsXML(xml);
    return children.expect_end();
}
} // namespace

c_SettingsConfigurationXML::c_Configuration::c_Configuration() = default;
c_SettingsConfigurationXML::c_Configuration::~c_Configuration() = default;

lmx::elmx_error
c_SettingsConfigurationXML::c_Configuration::set_name(const UTILITIES::String& value)
{
    m_name = value;
    m_namePresent = true;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_SettingsConfigurationXML::c_Configuration::set_includeGlobalSettings(bool value)
{
    m_includeGlobalSettings = value;
    m_includeGlobalSettingsPresent = true;
    return lmx::ELMX_OK;
}

// Presence is recorded apart from the text, so even an empty string counts as set for the check
// made before writing.
lmx::elmx_error
c_SettingsConfigurationXML::c_Configuration::set_SettingsXML(const std::string& utf8Xml)
{
    m_SettingsXML = utf8Xml;
    m_SettingsXMLPresent = true;
    return lmx::ELMX_OK;
}

c_SettingsConfigurationXML::c_SettingsConfigurationXML() = default;

c_SettingsConfigurationXML::c_SettingsConfigurationXML(const UTILITIES::String& fileName,
                                                       lmx::elmx_error& errorCode)
{
    // The reader is needed only during read(), which copies all values into this object. A file
    // that cannot be opened is reported through the same code.
    lmx::c_xml_reader_file reader(fileName);
    errorCode = read(reader);
}

c_SettingsConfigurationXML::~c_SettingsConfigurationXML() = default;

// Index 2 on an empty document appends three entries. They are held by pointer, so references
// returned earlier stay valid when the vector grows.
c_SettingsConfigurationXML::c_Configuration&
c_SettingsConfigurationXML::get_Configuration(std::size_t index)
{
    while (m_Configuration.size() <= index)
        m_Configuration.push_back(std::make_unique<c_Configuration>());
    return *m_Configuration[index];
}

const c_SettingsConfigurationXML::c_Configuration&
c_SettingsConfigurationXML::get_Configuration(std::size_t index) const
{
    // at() throws std::out_of_range for a bad index instead of appending as the other overload
    // does.
    return *m_Configuration.at(index);
}

lmx::elmx_error c_SettingsConfigurationXML::read(lmx::c_xml_reader& reader)
{
    lmx::c_xml_element root;
    if (const auto code = reader.expect_root(ROOT, root))
        return code;
    if (const auto code = checkContainer(root))
        return code;
    lmx::c_xml_children children(root);
    // Asking for the index equal to the current size appends a fresh entry for each element. It
    // stays in the list even if reading it fails. A root without configurations is valid, as the
    // minimum is 0.
    const auto code = children.repeated(
        CONFIGURATION, 0, lmx::c_xml_children::UNBOUNDED,
        [this](const lmx::c_xml_element& element)
        { return readConfiguration(element, get_Configuration(size_Configuration())); });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

lmx::elmx_error
c_SettingsConfigurationXML::writeSettingsConfigurationFile(const UTILITIES::String& fileName) const
{
    // Checked before the file is opened, so an incomplete document never touches the target.
    for (const auto& configuration : m_Configuration)
        if (!configuration->has_SettingsXML())
            return lmx::ELMX_OCCURRENCES_ON_MARSHAL;
    lmx::c_xml_file_writer file(fileName, lmx::c_xml_file_writer::OWNER_ONLY);
    if (const auto code = file.get_error())
        return code;
    lmx::c_xml_writer& writer = file.writer();
    writer.start_element(ROOT);
    for (const auto& configuration : m_Configuration)
    {
        writer.start_element(CONFIGURATION);
        writer.element(NAME, configuration->get_name());
        writer.element(INCLUDE_GLOBAL_SETTINGS,
                       lmx::format_boolean(configuration->get_includeGlobalSettings()));
        // Inserted as markup, not escaped as text, so the string must be one complete element,
        // otherwise the file could not be read back.
        writer.raw_element(configuration->get_SettingsXML());
        writer.end_element();
    }
    writer.end_element();
    // The writer calls above are not checked one by one; the result of commit() decides whether
    // the file was replaced.
    return file.commit();
}
