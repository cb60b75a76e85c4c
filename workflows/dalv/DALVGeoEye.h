#pragma once

#include "DALVSensor.h"

namespace ORVANE
{
// Products in GeoEye's layout: one scene folder po_<scene>_<id> in the product folder, holding
// <scene>_pan_<id>.tif and <scene>_bgrn_<id>.tif with their "_rpc.txt" files.
class DALVGeoEye : public DALVSensor
{
public:
    DALVGeoEye();
    static DALVSensor* createInstance();

    bool findImages(const UTILITIES::String& productFolder) override;
    bool pansharpenParameters(ParameterMap& parameters) override;
    bool orthoParameters(ParameterMap& parameters) override;
    bool addPansharpenedImage(const UTILITIES::FileName& image) override;

protected:
    DALVGeoEye(const UTILITIES::String& displayName, const UTILITIES::String& code,
               CreateFunction create);

    UTILITIES::String m_sceneId;
};
} // namespace ORVANE
