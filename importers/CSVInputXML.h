#pragma once

#include "FormatColumnList.h"
#include "core/PresentMembers.h"
#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>
#include <vector>

// The CSV format definition: the columns of a tabular source, each with its name, whether it may
// be empty, and its data type with bounds or allowed values. Members are written in the order in
// which they were set or read, so a definition read and written again keeps its member order.
class c_CSVInputXML
{
public:
    // One column.
    class c_spalte
    {
    public:
        // The data type of a column: one of double, integer, string, pfad, datum or zeit.
        class c_datentyp
        {
        public:
            // Real numbers between optional bounds.
            class c_double
            {
            public:
                lmx::elmx_error set_minWert(double value);
                double get_minWert() const { return m_minWert; }
                bool isset_minWert() const;
                lmx::elmx_error set_maxWert(double value);
                double get_maxWert() const { return m_maxWert; }
                bool isset_maxWert() const;

                lmx::elmx_error unmarshal(const lmx::c_xml_element& element);
                void marshal(lmx::c_xml_writer& writer) const;

            private:
                enum e_member
                {
                    MIN_WERT,
                    MAX_WERT
                };

                double m_minWert = 0.0;
                double m_maxWert = 0.0;
                ORVANE::PresentMembers<e_member> m_present;
            };

            // Whole numbers between optional bounds, kept as the decimal texts of the file.
            class c_integer
            {
            public:
                // 35 when the text is no whole number.
                lmx::elmx_error set_minWert(const UTILITIES::String& value);
                const UTILITIES::String& get_minWert() const { return m_minWert; }
                bool isset_minWert() const;
                lmx::elmx_error set_maxWert(const UTILITIES::String& value);
                const UTILITIES::String& get_maxWert() const { return m_maxWert; }
                bool isset_maxWert() const;

                lmx::elmx_error unmarshal(const lmx::c_xml_element& element);
                void marshal(lmx::c_xml_writer& writer) const;

            private:
                enum e_member
                {
                    MIN_WERT,
                    MAX_WERT
                };

                UTILITIES::String m_minWert;
                UTILITIES::String m_maxWert;
                ORVANE::PresentMembers<e_member> m_present;
            };

            // Texts; each allowed value is the value itself or value + "#" + label. No allowed
            // value means any text.
            class c_string
            {
            public:
                std::size_t size_gueltigerWert() const { return m_gueltigerWert.size(); }
                // The index must be smaller than size_gueltigerWert().
                const UTILITIES::String& get_gueltigerWert(std::size_t index) const;
                lmx::elmx_error set_gueltigerWert(std::size_t index,
                                                  const UTILITIES::String& value);
                lmx::elmx_error append_gueltigerWert(const UTILITIES::String& value);
                // An index at or past the end appends.
                lmx::elmx_error insert_gueltigerWert(std::size_t index,
                                                     const UTILITIES::String& value);
                void delete_gueltigerWert(std::size_t index);
                void clear_gueltigerWert() { m_gueltigerWert.clear(); }

                lmx::elmx_error unmarshal(const lmx::c_xml_element& element);
                void marshal(lmx::c_xml_writer& writer) const;

            private:
                std::vector<UTILITIES::String> m_gueltigerWert;
            };

            enum e_choice
            {
                CHOICE_NONE,
                CHOICE_DOUBLE,
                CHOICE_INTEGER,
                CHOICE_STRING,
                CHOICE_PFAD,
                CHOICE_DATUM,
                CHOICE_ZEIT
            };

            // Each setter selects its kind and drops the value of the kind chosen before.
            lmx::elmx_error set_double(const c_double& value);
            lmx::elmx_error set_integer(const c_integer& value);
            lmx::elmx_error set_string(const c_string& value);
            lmx::elmx_error set_pfad(const UTILITIES::String& value);
            lmx::elmx_error set_datum(const UTILITIES::String& value);
            lmx::elmx_error set_zeit(const UTILITIES::String& value);

            e_choice get_choice() const { return m_choice; }
            // The value of the chosen kind; empty values for another kind.
            const c_double& get_double() const { return m_double; }
            const c_integer& get_integer() const { return m_integer; }
            const c_string& get_string() const { return m_string; }
            const UTILITIES::String& get_pfad() const { return m_text; }
            const UTILITIES::String& get_datum() const { return m_text; }
            const UTILITIES::String& get_zeit() const { return m_text; }

            // Reading and writing of the element, also for the fixed-column definition, whose
            // columns carry the same data types.
            lmx::elmx_error unmarshal(const lmx::c_xml_element& element);
            void marshal(lmx::c_xml_writer& writer) const;

        private:
            void choose(e_choice choice);

            e_choice m_choice = CHOICE_NONE;
            c_double m_double;
            c_integer m_integer;
            c_string m_string;
            UTILITIES::String m_text;
        };

        lmx::elmx_error set_name(const UTILITIES::String& value);
        const UTILITIES::String& get_name() const { return m_name; }
        bool isset_name() const;
        lmx::elmx_error set_optional(bool value);
        bool get_optional() const { return m_optional; }
        bool isset_optional() const;
        lmx::elmx_error set_datentyp(const c_datentyp& value);
        const c_datentyp& get_datentyp() const { return m_datentyp; }
        bool isset_datentyp() const;

        lmx::elmx_error unmarshal(const lmx::c_xml_element& element);
        void marshal(lmx::c_xml_writer& writer) const;

    private:
        enum e_member
        {
            NAME,
            OPTIONAL,
            DATENTYP
        };

        UTILITIES::String m_name;
        bool m_optional = false;
        c_datentyp m_datentyp;
        ORVANE::PresentMembers<e_member> m_present;
    };

    c_CSVInputXML();
    // Reads the file; errorCode receives 0 or the code of the first error.
    c_CSVInputXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    c_CSVInputXML(const c_CSVInputXML& other);
    c_CSVInputXML& operator=(const c_CSVInputXML& other);
    virtual ~c_CSVInputXML();

    std::size_t size_spalte() const { return m_spalte.size(); }
    // Appends empty columns first when the index lies beyond the end.
    c_spalte& get_spalte(std::size_t index) { return m_spalte.at(index); }
    // The index must be smaller than size_spalte().
    const c_spalte& get_spalte(std::size_t index) const { return m_spalte.at(index); }
    lmx::elmx_error append_spalte() { return m_spalte.append(); }
    // Inserts a copy; an index at or past the end appends.
    lmx::elmx_error insert_spalte(std::size_t index, const c_spalte& value)
    {
        return m_spalte.insert(index, value);
    }
    void delete_spalte(std::size_t index) { m_spalte.erase(index); }
    void clear_spalte() { m_spalte.clear(); }

    // Replaces the file with the definition; 0, or the code of the failure, in which case an
    // existing file stays as it was.
    lmx::elmx_error marshal(const UTILITIES::String& fileName) const;
    // Replaces the columns by those of the file; 0 or the code of the first error.
    lmx::elmx_error unmarshal(const UTILITIES::String& fileName);

private:
    ORVANE::FormatColumnList<c_spalte> m_spalte;
};
