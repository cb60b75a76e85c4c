#pragma once

#include "DALVDigitalGlobe.h"

namespace ORVANE
{
// WorldView-1 products (DigitalGlobe layout, PAN only, so nothing is pan-sharpened).
class DALVWorldView1 : public DALVDigitalGlobe
{
public:
    DALVWorldView1();
    static DALVSensor* createInstance();

    bool hasMultispectral() const override;
    bool pansharpenParameters(ParameterMap& parameters) override;
    bool orthoParameters(ParameterMap& parameters) override;
    bool addPansharpenedImage(const UTILITIES::FileName& image) override;
};
} // namespace ORVANE
