// The photogrammetric block files that "blockFileProgram" writes.
#include "FuzzInput.h"
#include "platform/imagine/PhotogrammetryBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IMAGINE::BlockDescription block;
    std::string error;
    IMAGINE::readBlockFile(FUZZ::writeInput("input.blk", data, size), block, error);
    return 0;
}
