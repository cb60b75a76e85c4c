// The component descriptions that the geometric models hand to the dialog parts.
#include "dlgparts/ComponentXML.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lmx::elmx_error error = lmx::ELMX_OK;
    const gms::c_component component(std::string(reinterpret_cast<const char*>(data), size),
                                     &error);
    return 0;
}
