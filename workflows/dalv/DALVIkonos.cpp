/*
 * Registers Ikonos under its own code and replaces GeoEye's Brovey merge and RPC model name, while
 * the image search and the copying of the RPC file stay inherited.
 */
#include "DALVIkonos.h"

namespace ORVANE
{
DALVIkonos::DALVIkonos() : DALVGeoEye(UTXT("Ikonos"), UTXT("ik2"), &DALVIkonos::createInstance) {}

DALVSensor* DALVIkonos::createInstance() { return new DALVIkonos(); }

bool DALVIkonos::pansharpenParameters(ParameterMap& parameters)
{
    addPansharpenImages(parameters);
    parameters["method"] = "Subtractive Resolution Merge";
    parameters["subtractive_sensorType"] = "Ikonos (B,G,R,NIR)";
    return true;
}

bool DALVIkonos::orthoParameters(ParameterMap& parameters)
{
    return addOrthoParameters(parameters, "IKONOS");
}
} // namespace ORVANE
