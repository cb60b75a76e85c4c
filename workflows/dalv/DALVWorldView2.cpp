/*
 * Requires PAN and MUL images, then merges them with the same QuickBird band setting that the base
 * class offers, while ortho-rectification uses the RPC model name shared with WorldView-1.
 */
#include "DALVWorldView2.h"

namespace ORVANE
{
DALVWorldView2::DALVWorldView2() : DALVDigitalGlobe(UTXT("WorldView2"), UTXT("wv2"), &DALVWorldView2::createInstance) {}

DALVSensor* DALVWorldView2::createInstance() { return new DALVWorldView2(); }

bool DALVWorldView2::findImages(const UTILITIES::String& productFolder)
{
    return findPanAndMul(productFolder);
}

bool DALVWorldView2::pansharpenParameters(ParameterMap& parameters) { return quickbirdSet(parameters); }

bool DALVWorldView2::orthoParameters(ParameterMap& parameters)
{
    return addOrthoParameters(parameters, "WorldView RPC");
}
} // namespace ORVANE
