#pragma once

#include "dlgparts/ComponentXML.h"

extern "C"
{
    // Sets the parts of a registered dialog component to the values of a component description
    // file (UTF-8 path). Returns 0 when every listed part was set. Otherwise it returns the code of
    // the error report it printed (38 component, 49 frame, 58 part not found, 70 a value refused)
    // or the read error of the file, which it logged; parts set before a failure keep their values.
    GMS_BINDING_API int gms_SetFromXML(const char* fileName);

    // The namespace maps of the description's reader and writer: no namespace is declared.
    GMS_BINDING_API extern const gms::s_ns_map_entry ns_map_reader[];
    GMS_BINDING_API extern const gms::s_ns_map_entry ns_map_writer_1[];
}
