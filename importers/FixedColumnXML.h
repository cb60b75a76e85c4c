#pragma once

#include "CSVInputXML.h"
#include "FormatColumnList.h"
#include "core/PresentMembers.h"
#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>

// The fixed-column format definition: like the CSV format definition, with each column's first
// character position (counted from 1) and width. Members are written in the order in which they
// were set or read.
class c_FixedColumnXML
{
public:
    // One column.
    class c_spalte
    {
    public:
        // The data types are those of the CSV format definition.
        using c_datentyp = c_CSVInputXML::c_spalte::c_datentyp;

        lmx::elmx_error set_name(const UTILITIES::String& value);
        const UTILITIES::String& get_name() const { return m_name; }
        bool isset_name() const;
        lmx::elmx_error set_optional(bool value);
        bool get_optional() const { return m_optional; }
        bool isset_optional() const;
        // 35 when the text is no whole number.
        lmx::elmx_error set_spaltenBeginn(const UTILITIES::String& value);
        const UTILITIES::String& get_spaltenBeginn() const { return m_spaltenBeginn; }
        bool isset_spaltenBeginn() const;
        lmx::elmx_error set_spaltenLaenge(const UTILITIES::String& value);
        const UTILITIES::String& get_spaltenLaenge() const { return m_spaltenLaenge; }
        bool isset_spaltenLaenge() const;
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
            SPALTEN_BEGINN,
            SPALTEN_LAENGE,
            DATENTYP
        };

        UTILITIES::String m_name;
        bool m_optional = false;
        UTILITIES::String m_spaltenBeginn;
        UTILITIES::String m_spaltenLaenge;
        c_datentyp m_datentyp;
        ORVANE::PresentMembers<e_member> m_present;
    };

    c_FixedColumnXML();
    // Reads the file; errorCode receives 0 or the code of the first error.
    c_FixedColumnXML(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    c_FixedColumnXML(const c_FixedColumnXML& other);
    c_FixedColumnXML& operator=(const c_FixedColumnXML& other);
    virtual ~c_FixedColumnXML();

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
