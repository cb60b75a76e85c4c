// The walk over an HFA file's node lists behind every header read.
#include "FuzzInput.h"
#include "platform/imagine/ImageLayers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FUZZ::writeInput("input.img", data, size);
    std::string fault;
    for (int layer = 0; layer < 2; ++layer)
        IMAGINE::readRrdAlgorithm(path, layer, &fault);
    return 0;
}
