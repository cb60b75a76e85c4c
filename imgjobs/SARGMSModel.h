#pragma once

#include "imgjobs/GMSCreator.h"

namespace IMGJOBS
{
// Rectification of a radar (SAR) image with the product's own geolocation.
class SARGMSModel : public GMSCreator
{
public:
    SARGMSModel();
    ~SARGMSModel() override;

    std::string buildComponentDescription(const Image& inputImage,
                                          const Projection& outputProjection,
                                          const std::string& mapUnit) override;
};

GMSCreator* createSARGMSModel();
} // namespace IMGJOBS
