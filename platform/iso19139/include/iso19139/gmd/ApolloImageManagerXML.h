#pragma once

#include "iso19139/gmd/MD_Metadata_Type.h"
#include "lmx/lmx.h"
#include "utilities/String.h"

#include <optional>

namespace gmd
{
// An ISO 19139 document for the image catalogue: holds one global element, the metadata record,
// and writes it with every element in schema order.
class c_ApolloImageManagerXML
{
public:
    // Selects the metadata record as the document's element, creating it on first use.
    c_MD_Metadata_Type& select_MD_Metadata();
    bool isset_MD_Metadata() const { return m_metadata.has_value(); }

    // Writes the document as UTF-8 to the file (a UTF-8 path) through a temporary file beside it
    // that is renamed over the target, so that a failed write leaves an existing file as it was
    // and no partial file behind. Returns ELMX_OK; ELMX_NO_FILE when the file cannot be created
    // or replaced; ELMX_TYPE_NOT_SET when no element is selected; ELMX_BAD_VALUE_FORMAT when a
    // number cannot be written (infinite or not a number); ELMX_UNDEFINED_ERROR when writing
    // the data fails. The texts are lmx::get_error_description's.
    lmx::elmx_error marshal(const UTILITIES::String& fileName) const;

private:
    std::optional<c_MD_Metadata_Type> m_metadata;
};
} // namespace gmd
