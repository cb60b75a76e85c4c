// The corner coordinates of a map sheet, as "VUZU map2Cat" reads them from a record.
#include "exporters/ExporterMap2Cat.h"
#include "utilities/StringHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const UTILITIES::String text =
        UTILITIES::narrowToWide(std::string(reinterpret_cast<const char*>(data), size));
    double value = 0.0;
    // Whatever is accepted is a coordinate that the rectification can compute with.
    if (ORVANE::ExporterMap2Cat::parseNumber(text, value) && !std::isfinite(value))
        std::abort();
    if (ORVANE::ExporterMap2Cat::parseDegrees(text, value) &&
        (!std::isfinite(value) || value < 0.0 || value > 180.0))
        std::abort();
    return 0;
}
