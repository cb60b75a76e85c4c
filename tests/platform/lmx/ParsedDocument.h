#pragma once

#include "lmx/c_xml_element.h"
#include "lmx/c_xml_reader_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace LMX_TEST
{
// The document element of a document that must parse.
struct ParsedDocument
{
    explicit ParsedDocument(const std::string& text) : reader(text)
    {
        EXPECT_EQ(reader.get_root(root), lmx::ELMX_OK);
    }
    lmx::c_xml_reader_memory reader;
    lmx::c_xml_element root;
};
} // namespace LMX_TEST
