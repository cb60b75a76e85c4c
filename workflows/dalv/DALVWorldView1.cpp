/*
 * Handles a product with PAN images only: the inherited search finds and queues the PAN image,
 * while hasMultispectral makes the exporter skip pan-sharpening, so both pan-sharpening methods
 * just refuse.
 */
#include "DALVWorldView1.h"

namespace ORVANE
{
DALVWorldView1::DALVWorldView1()
    : DALVDigitalGlobe(UTXT("WorldView1"), UTXT("wv1"), &DALVWorldView1::createInstance)
{
}

DALVSensor* DALVWorldView1::createInstance() { return new DALVWorldView1(); }

bool DALVWorldView1::hasMultispectral() const { return false; }

bool DALVWorldView1::pansharpenParameters(ParameterMap&) { return false; }

bool DALVWorldView1::orthoParameters(ParameterMap& parameters)
{
    return addOrthoParameters(parameters, "WorldView RPC");
}

bool DALVWorldView1::addPansharpenedImage(const UTILITIES::FileName&) { return false; }
} // namespace ORVANE
