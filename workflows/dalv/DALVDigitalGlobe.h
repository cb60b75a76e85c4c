#pragma once

#include "DALVSensor.h"

namespace ORVANE
{
// Products in DigitalGlobe's layout: one scene folder in the product folder, with a "*_PAN" (and
// "*_MUL") folder holding the image and its ".RPB" file.
class DALVDigitalGlobe : public DALVSensor
{
public:
    DALVDigitalGlobe(const UTILITIES::String& displayName, const UTILITIES::String& code,
                     CreateFunction create);

    bool findImages(const UTILITIES::String& productFolder) override;
    bool addPansharpenedImage(const UTILITIES::FileName& image) override;

protected:
    bool findPanImage();
    bool findMulImage();
    // The DigitalGlobe search followed by the MUL search.
    bool findPanAndMul(const UTILITIES::String& productFolder);
    // The subtractive resolution merge of QuickBird's band set.
    bool quickbirdSet(ParameterMap& parameters) const;
};
} // namespace ORVANE
