#pragma once

#include "DALVSensor.h"

namespace ORVANE
{
// CARTOSAT products: one or two band images (BANDA.TIF, BANDF.TIF) anywhere below the product
// folder, each ortho-rectified on its own; nothing is pan-sharpened.
class DALVCartosat : public DALVSensor
{
public:
    DALVCartosat();
    static DALVSensor* createInstance();

    bool findImages(const UTILITIES::String& productFolder) override;
    bool hasMultispectral() const override;
    bool pansharpenParameters(ParameterMap& parameters) override;
    bool orthoParameters(ParameterMap& parameters) override;
    bool addPansharpenedImage(const UTILITIES::FileName& image) override;
    // The common name with "_" and the band image's base name appended, so that the two band
    // images get different names.
    UTILITIES::String orthoOutputName(const UTILITIES::String& folder,
                                      const UTILITIES::FileName& image) const override;

private:
    UTILITIES::FileName m_secondBand;
};
} // namespace ORVANE
