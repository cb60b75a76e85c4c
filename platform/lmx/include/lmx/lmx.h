#pragma once

// The XML data-binding runtime of the program's own formats: error codes and texts, strict
// reading, writing, and value texts.
#include "lmx/c_xml_children.h"
#include "lmx/c_xml_element.h"
#include "lmx/c_xml_file_writer.h"
#include "lmx/c_xml_reader.h"
#include "lmx/c_xml_reader_file.h"
#include "lmx/c_xml_reader_memory.h"
#include "lmx/c_xml_writer.h"
#include "lmx/elmx_error.h"
#include "lmx/values.h"
