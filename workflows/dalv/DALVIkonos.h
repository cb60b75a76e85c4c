/*
 * Declares the Ikonos variant of the GeoEye handler, overriding just the pan-sharpening and
 * ortho-rectification parameters.
 */
#pragma once

#include "DALVGeoEye.h"

namespace ORVANE
{
// Ikonos products (GeoEye layout).
class DALVIkonos : public DALVGeoEye
{
public:
    DALVIkonos();
    static DALVSensor* createInstance();

    bool pansharpenParameters(ParameterMap& parameters) override;
    bool orthoParameters(ParameterMap& parameters) override;
};
} // namespace ORVANE
