// The AOI files (GeoJSON) of "createAOI" and the subset.
#include "FuzzInput.h"
#include "imgjobs/AOI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IMGJOBS::AOI reader;
    reader.readAoi(UTILITIES::FileName(FUZZ::writeInput("input.aoi", data, size)));
    return 0;
}
