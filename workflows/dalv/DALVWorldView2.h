#pragma once

#include "DALVDigitalGlobe.h"

namespace ORVANE
{
// WorldView-2 products (DigitalGlobe layout, PAN and MUL).
class DALVWorldView2 : public DALVDigitalGlobe
{
public:
    DALVWorldView2();
    static DALVSensor* createInstance();

    bool findImages(const UTILITIES::String& productFolder) override;
    bool pansharpenParameters(ParameterMap& parameters) override;
    bool orthoParameters(ParameterMap& parameters) override;
};
} // namespace ORVANE
