#pragma once

#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The configurations file: named, stored settings that the user applies in one step. Each
// configuration embeds a whole settings document, which this binding keeps as XML text without
// interpreting it.
class c_SettingsConfigurationXML
{
public:
    class c_Configuration
    {
    public:
        c_Configuration();
        c_Configuration(const c_Configuration&) = delete;
        c_Configuration& operator=(const c_Configuration&) = delete;
        virtual ~c_Configuration();

        const UTILITIES::String& get_name() const { return m_name; }
        lmx::elmx_error set_name(const UTILITIES::String& value);
        bool get_includeGlobalSettings() const { return m_includeGlobalSettings; }
        lmx::elmx_error set_includeGlobalSettings(bool value);
        // The embedded element as UTF-8 XML text, start tag to end tag.
        const std::string& get_SettingsXML() const { return m_SettingsXML; }
        lmx::elmx_error set_SettingsXML(const std::string& utf8Xml);
        bool has_SettingsXML() const { return m_SettingsXMLPresent; }

    private:
        UTILITIES::String m_name;
        bool m_namePresent = false;
        bool m_includeGlobalSettings = false;
        bool m_includeGlobalSettingsPresent = false;
        std::string m_SettingsXML;
        bool m_SettingsXMLPresent = false;
    };

    c_SettingsConfigurationXML();
    // Reads a file; errorCode receives 0 or the code of the first error, after which the content
    // is incomplete and must not be used. 1 when the file cannot be opened.
    c_SettingsConfigurationXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    c_SettingsConfigurationXML(const c_SettingsConfigurationXML&) = delete;
    c_SettingsConfigurationXML& operator=(const c_SettingsConfigurationXML&) = delete;
    virtual ~c_SettingsConfigurationXML();

    // Appends empty configurations first when the index lies beyond the end.
    c_Configuration& get_Configuration(std::size_t index);
    // The index must be smaller than size_Configuration().
    const c_Configuration& get_Configuration(std::size_t index) const;
    std::size_t size_Configuration() const { return m_Configuration.size(); }

    // Replaces the file with the document, readable by its owner only. 0, or an error code, in
    // which case an existing file stays as it was and no partial file is left (1: cannot be
    // created or written; 46: a configuration without its embedded settings).
    lmx::elmx_error writeSettingsConfigurationFile(const UTILITIES::String& fileName) const;

private:
    lmx::elmx_error read(lmx::c_xml_reader& reader);

    std::vector<std::unique_ptr<c_Configuration>> m_Configuration;
};
