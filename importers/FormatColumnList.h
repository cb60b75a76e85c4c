#pragma once

#include "lmx/lmx.h"
#include "utilities/String.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace ORVANE
{
// The columns of a format definition file (CSV or fixed-column), owned and in column order, and
// the document around them: a document element holding one "spalte" element per column, at least
// one. Copies are deep. A column reads itself from its "spalte" element (unmarshal) and writes
// itself as one (marshal).
template <typename Column> class FormatColumnList
{
public:
    FormatColumnList() = default;
    FormatColumnList(const FormatColumnList& other) { *this = other; }
    FormatColumnList& operator=(const FormatColumnList& other)
    {
        if (this == &other)
            return *this;
        std::vector<std::unique_ptr<Column>> copy;
        for (const auto& column : other.m_columns)
            copy.push_back(std::make_unique<Column>(*column));
        m_columns = std::move(copy);
        return *this;
    }

    std::size_t size() const { return m_columns.size(); }
    // Appends empty columns first when the index lies beyond the end.
    Column& at(std::size_t index)
    {
        while (m_columns.size() <= index)
            append();
        return *m_columns[index];
    }
    // The index must be smaller than size().
    const Column& at(std::size_t index) const { return *m_columns.at(index); }
    lmx::elmx_error append()
    {
        m_columns.push_back(std::make_unique<Column>());
        return lmx::ELMX_OK;
    }
    // Inserts a copy; an index at or past the end appends.
    lmx::elmx_error insert(std::size_t index, const Column& column)
    {
        const auto position = static_cast<std::ptrdiff_t>(std::min(index, m_columns.size()));
        m_columns.insert(m_columns.begin() + position, std::make_unique<Column>(column));
        return lmx::ELMX_OK;
    }
    // An index past the end changes nothing.
    void erase(std::size_t index)
    {
        if (index < m_columns.size())
            m_columns.erase(m_columns.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void clear() { m_columns.clear(); }

    // Replaces the file with the document element `rootName` holding the columns; 0, or the code
    // of the failure, in which case an existing file stays as it was.
    lmx::elmx_error write(const UTILITIES::String& fileName, const char* rootName) const
    {
        lmx::c_xml_file_writer file(fileName);
        if (const auto code = file.get_error())
            return code;
        lmx::c_xml_writer& writer = file.writer();
        writer.start_element(rootName);
        for (const auto& column : m_columns)
            column->marshal(writer);
        writer.end_element();
        return file.commit();
    }

    // Replaces the columns by those of the file, whose document element must be `rootName`; 0 or
    // the code of the first error. The columns read before an error stay.
    lmx::elmx_error read(const UTILITIES::String& fileName, const char* rootName)
    {
        m_columns.clear();
        lmx::c_xml_reader_file reader(fileName);
        lmx::c_xml_element root;
        if (const auto code = reader.expect_root(rootName, root))
            return code;
        if (const auto code = root.check_attributes())
            return code;
        if (const auto code = root.expect_content())
            return code;
        lmx::c_xml_children children(root);
        const auto code = children.repeated(COLUMN_ELEMENT, 1, lmx::c_xml_children::UNBOUNDED,
                                            [this](const lmx::c_xml_element& element)
                                            {
                                                append();
                                                return m_columns.back()->unmarshal(element);
                                            });
        if (code != lmx::ELMX_OK)
            return code;
        return children.expect_end();
    }

private:
    static constexpr const char* COLUMN_ELEMENT = "spalte";

    std::vector<std::unique_ptr<Column>> m_columns;
};
} // namespace ORVANE
