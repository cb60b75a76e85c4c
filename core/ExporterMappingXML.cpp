/*
 * Reads and writes the XML file that pairs exporter elements with user columns, and holds its
 * entries in memory. Loading goes from the constructor through unmarshal to
 * readExporterMappingFile, which appends one entry per map element and has readMap fill it. Saving
 * goes from marshal to writeExporterMappingFile, which writes the same structure back. Errors
 * travel as lmx codes, and the first one ends the work.
 */
#include "core/ExporterMappingXML.h"

namespace
{
// Reader and writer share these names, so a change here alters both what is written and which
// existing files can still be read.
constexpr const char* ROOT = "ExporterMappingXML";
constexpr const char* MAP = "map";
constexpr const char* EXPORTER_ELEMENT = "exporterElement";
constexpr const char* ACCORDING_USER_MAPPING = "accordingUserMapping";

lmx::elmx_error readMap(const lmx::c_xml_element& element, c_ExporterMappingXML::c_map& entry)
{
    // The checks in this form treat a nonzero code as an error, so they rely on ELMX_OK being
    // zero.
    if (const auto code = element.check_attributes())
        return code;
    if (const auto code = element.expect_content())
        return code;
    lmx::c_xml_children children(element);
    lmx::c_xml_element child;
    UTILITIES::String text;
    if (const auto code = children.expect(EXPORTER_ELEMENT, child))
        return code;
    if (const auto code = child.get_text(text))
        return code;
    entry.set_exporterElement(text);
    if (const auto code = children.expect(ACCORDING_USER_MAPPING, child))
        return code;
    if (const auto code = child.get_text(text))
        return code;
    entry.set_accordingUserMapping(text);
    return children.expect_end();
}
} // namespace

c_ExporterMappingXML::c_map::c_map() = default;
c_ExporterMappingXML::c_map::c_map(const c_map& other) = default;
c_ExporterMappingXML::c_map& c_ExporterMappingXML::c_map::operator=(const c_map& other) = default;
c_ExporterMappingXML::c_map::~c_map() = default;

lmx::elmx_error c_ExporterMappingXML::c_map::set_exporterElement(const UTILITIES::String& value)
{
    m_exporterElement = value;
    // The flag records that a value was set, which an empty text alone would not show.
    m_exporterElementPresent = true;
    return lmx::ELMX_OK;
}

lmx::elmx_error
c_ExporterMappingXML::c_map::set_accordingUserMapping(const UTILITIES::String& value)
{
    m_accordingUserMapping = value;
    m_accordingUserMappingPresent = true;
    return lmx::ELMX_OK;
}

c_ExporterMappingXML::c_ExporterMappingXML() = default;

c_ExporterMappingXML::c_ExporterMappingXML(const UTILITIES::String& fileName,
                                           lmx::elmx_error& errorCode)
{
    // A constructor cannot return the code, so it goes out through the reference. The object
    // exists even after a failure and may hold some entries, so callers must test the code first.
    errorCode = lmx::ELMX_UNDEFINED_ERROR;
    errorCode = unmarshal(fileName);
}

c_ExporterMappingXML::~c_ExporterMappingXML() = default;

lmx::elmx_error c_ExporterMappingXML::append_map()
{
    // Entries are held by pointer, so growing the list moves the pointers and not the entries; a
    // reference obtained from get_map survives later appends.
    m_map.push_back(std::make_unique<c_map>());
    return lmx::ELMX_OK;
}

c_ExporterMappingXML::c_map& c_ExporterMappingXML::get_map(std::size_t index)
{
    // This overload creates what is missing: index 2 on an empty document appends three entries.
    // The const overload cannot grow the list, and its at call throws for an index out of range.
    while (m_map.size() <= index)
        append_map();
    return *m_map[index];
}

const c_ExporterMappingXML::c_map& c_ExporterMappingXML::get_map(std::size_t index) const
{
    return *m_map.at(index);
}

lmx::elmx_error c_ExporterMappingXML::assign_map(std::size_t index, const c_map& entry)
{
    get_map(index) = entry;
    return lmx::ELMX_OK;
}

lmx::elmx_error c_ExporterMappingXML::marshal(const UTILITIES::String& fileName) const
{
    return writeExporterMappingFile(*this, fileName);
}

lmx::elmx_error c_ExporterMappingXML::unmarshal(const UTILITIES::String& fileName)
{
    return readExporterMappingFile(*this, fileName);
}

lmx::elmx_error readExporterMappingFile(c_ExporterMappingXML& document,
                                        const UTILITIES::String& fileName)
{
    lmx::c_xml_reader_file reader(fileName);
    lmx::c_xml_element root;
    if (const auto code = reader.expect_root(ROOT, root))
        return code;
    if (const auto code = root.check_attributes())
        return code;
    if (const auto code = root.expect_content())
        return code;
    lmx::c_xml_children children(root);
    const auto code =
        children.repeated(MAP, 1, lmx::c_xml_children::UNBOUNDED,
                          [&document](const lmx::c_xml_element& element)
                          {
                              // The entry is appended before it is parsed, so a malformed map
                              // element leaves a partly filled last entry behind. With two entries
                              // present, the append makes the size 3 and readMap fills index 2.
                              document.append_map();
                              return readMap(element, document.get_map(document.size_map() - 1));
                          });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

lmx::elmx_error writeExporterMappingFile(const c_ExporterMappingXML& document,
                                         const UTILITIES::String& fileName)
{
    lmx::c_xml_file_writer file(fileName);
    if (const auto code = file.get_error())
        return code;
    lmx::c_xml_writer& writer = file.writer();
    writer.start_element(ROOT);
    for (std::size_t i = 0; i < document.size_map(); ++i)
    {
        const c_ExporterMappingXML::c_map& entry = document.get_map(i);
        writer.start_element(MAP);
        writer.element(EXPORTER_ELEMENT, entry.get_exporterElement());
        writer.element(ACCORDING_USER_MAPPING, entry.get_accordingUserMapping());
        writer.end_element();
    }
    writer.end_element();
    // The calls in the loop return nothing that is checked here, so the result of commit is what
    // tells the caller whether the file was written.
    return file.commit();
}
