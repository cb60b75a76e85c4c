// The geometric model files (".gms") that the rectification writes and reads back.
#include "FuzzInput.h"
#include "platform/imagine/GeometricModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IMAGINE::ModelDescription description;
    std::string error;
    IMAGINE::readModelFile(FUZZ::writeInput("input.gms", data, size), description, error);
    return 0;
}
