#pragma once

#include "PresentMembers.h"
#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>
#include <memory>
#include <vector>

// The settings file: three named groups ("globalSettings", "importSettings", "exportSettings"),
// each holding named settings elements of key/value parameters. The program settings file, the
// files given with "--settingsFile=" and every stored configuration use it.
class c_SettingsXML
{
public:
    class c_SettingGroup
    {
    public:
        class c_Settings
        {
        public:
            class c_Parameter
            {
            public:
                // The kinds in the child order.
                enum e_child
                {
                    KEY = 0,
                    VALUE = 1
                };

                c_Parameter();
                c_Parameter(const c_Parameter& other);
                c_Parameter& operator=(const c_Parameter& other);
                virtual ~c_Parameter();

                const UTILITIES::String& get_Key() const { return m_Key; }
                lmx::elmx_error set_Key(const UTILITIES::String& value);
                const UTILITIES::String& get_Value() const { return m_Value; }
                lmx::elmx_error set_Value(const UTILITIES::String& value);
                // The order in which Key and Value were read or first set; they are written in
                // this order.
                const std::vector<e_child>& get_child_order() const
                {
                    return m_childOrder.inOrder();
                }

            private:
                ORVANE::PresentMembers<e_child> m_childOrder;
                UTILITIES::String m_Key;
                UTILITIES::String m_Value;
            };

            c_Settings();
            c_Settings(const c_Settings&) = delete;
            c_Settings& operator=(const c_Settings&) = delete;
            virtual ~c_Settings();

            const UTILITIES::String& get_name() const { return m_name; }
            lmx::elmx_error set_name(const UTILITIES::String& value);
            // Appends empty parameters first when the index lies beyond the end.
            c_Parameter& get_Parameter(std::size_t index);
            // The index must be smaller than size_Parameter().
            const c_Parameter& get_Parameter(std::size_t index) const;
            std::size_t size_Parameter() const { return m_Parameter.size(); }
            // Appends a copy.
            lmx::elmx_error append_Parameter(const c_Parameter& parameter);

        private:
            UTILITIES::String m_name;
            bool m_namePresent = false;
            std::vector<std::unique_ptr<c_Parameter>> m_Parameter;
        };

        c_SettingGroup();
        c_SettingGroup(const c_SettingGroup&) = delete;
        c_SettingGroup& operator=(const c_SettingGroup&) = delete;
        virtual ~c_SettingGroup();

        const UTILITIES::String& get_name() const { return m_name; }
        lmx::elmx_error set_name(const UTILITIES::String& value);
        // Appends an empty settings element at the end.
        lmx::elmx_error append_Settings();
        // Appends empty settings elements first when the index lies beyond the end.
        c_Settings& get_Settings(std::size_t index);
        // The index must be smaller than size_Settings().
        const c_Settings& get_Settings(std::size_t index) const;
        std::size_t size_Settings() const { return m_Settings.size(); }

    private:
        UTILITIES::String m_name;
        bool m_namePresent = false;
        std::vector<std::unique_ptr<c_Settings>> m_Settings;
    };

    // An empty document, without groups.
    c_SettingsXML();
    // Reads a file; errorCode receives 0 or the code of the first error, after which the content
    // is incomplete and must not be used. 1 when the file cannot be opened.
    c_SettingsXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    // Reads a document from its UTF-8 text, as embedded in the configurations file.
    c_SettingsXML(const char* data, std::size_t length, lmx::elmx_error& errorCode);
    c_SettingsXML(const c_SettingsXML&) = delete;
    c_SettingsXML& operator=(const c_SettingsXML&) = delete;
    virtual ~c_SettingsXML();

    // Appends empty groups first when the index lies beyond the end, so group 2 of an empty
    // document makes three groups.
    c_SettingGroup& get_SettingGroup(std::size_t index);
    // The index must be smaller than size_SettingGroup().
    const c_SettingGroup& get_SettingGroup(std::size_t index) const;
    std::size_t size_SettingGroup() const { return m_SettingGroup.size(); }

    // Writes the document as an element of that name; the writer's options (declaration) are the
    // caller's. The writer's error code.
    lmx::elmx_error marshal(lmx::c_xml_writer& writer, const char* elementName) const;
    // Replaces the file with the document (declaration, tab indentation, line feeds), readable
    // by its owner only since it may hold scrambled secrets. 0, or an error code, in which case
    // an existing file stays as it was and no partial file is left (1: cannot be created or
    // written).
    lmx::elmx_error writeSettingsFile(const UTILITIES::String& fileName) const;

    static constexpr const char* ELEMENT_NAME = "SettingsXML";

private:
    lmx::elmx_error read(lmx::c_xml_reader& reader);

    std::vector<std::unique_ptr<c_SettingGroup>> m_SettingGroup;
};
