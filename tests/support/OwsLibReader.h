#pragma once

#include <map>
#include <string>

namespace TESTSUPPORT
{
// Reads an ISO 19139 document with OWSLib (the parser of catalogue servers and desktop GIS
// clients) through read_iso19139_owslib.py, and offers what OWSLib found by key: "title",
// "alternatetitle", "abstract", "datestamp", "date.N" (date "|" type), "keyword.N",
// "bbox.minx" / "miny" / "maxx" / "maxy", "temporal.begin", "temporal.end" and
// "contact.N.name" / "organization" / "position" / "phone" / "fax" / "address" / "city" /
// "postcode" / "country" / "email" / "role". Keys whose value OWSLib does not find are absent.
class OwsLibReader
{
public:
    // False when Python with OWSLib is not available or OWSLib cannot read the file; getError
    // then says why.
    bool read(const std::string& path);

    const std::map<std::string, std::string>& getFields() const { return m_fields; }
    // The value of a key, or "<absent>" when OWSLib found none.
    std::string get(const std::string& key) const;
    const std::string& getError() const { return m_error; }

private:
    std::map<std::string, std::string> m_fields;
    std::string m_error;
};
} // namespace TESTSUPPORT
