// The answer of condor_submit, from which the cluster number is taken.
#include "condor/CondorCluster.h"
#include "utilities/StringHelpers.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CondorCluster::parseClusterId(
        UTILITIES::narrowToWide(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
