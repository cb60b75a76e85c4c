#pragma once

#include "DALVDigitalGlobe.h"

namespace ORVANE
{
// QuickBird products (DigitalGlobe layout, PAN and MUL).
class DALVQuickBird : public DALVDigitalGlobe
{
public:
    DALVQuickBird();
    static DALVSensor* createInstance();

    bool findImages(const UTILITIES::String& productFolder) override;
    bool pansharpenParameters(ParameterMap& parameters) override;
    bool orthoParameters(ParameterMap& parameters) override;
};
} // namespace ORVANE
