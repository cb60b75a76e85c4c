/*
 * Requires both PAN and MUL images of a QuickBird product by replacing the inherited PAN-only
 * search, and names the QuickBird RPC model for ortho-rectification; the merge settings come from
 * the base class.
 */
#include "DALVQuickBird.h"

namespace ORVANE
{
DALVQuickBird::DALVQuickBird() : DALVDigitalGlobe(UTXT("QuickBird"), UTXT("qbi"), &DALVQuickBird::createInstance) {}

DALVSensor* DALVQuickBird::createInstance() { return new DALVQuickBird(); }

bool DALVQuickBird::findImages(const UTILITIES::String& productFolder)
{
    return findPanAndMul(productFolder);
}

bool DALVQuickBird::pansharpenParameters(ParameterMap& parameters) { return quickbirdSet(parameters); }

bool DALVQuickBird::orthoParameters(ParameterMap& parameters)
{
    return addOrthoParameters(parameters, "QuickBird RPC");
}
} // namespace ORVANE
