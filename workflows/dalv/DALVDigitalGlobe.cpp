/*
 * Finds the images of products in DigitalGlobe's layout from the scene folder inward, queues the
 * PAN image for ortho-rectification and supplies the merge and RPC handling shared by the derived
 * sensors. The scene folder must be detected first, since both image searches build on its name.
 */
#include "DALVDigitalGlobe.h"

namespace ORVANE
{
using UTILITIES::String;

DALVDigitalGlobe::DALVDigitalGlobe(const String& displayName, const String& code,
                                   CreateFunction create)
    : DALVSensor(displayName, code, create)
{
}

bool DALVDigitalGlobe::findImages(const String& productFolder)
{
    if (!detectSceneFolder(productFolder, false, m_sceneName) || !findPanImage())
        return false;
    m_orthoImages.push_back(m_panImage);
    return true;
}

bool DALVDigitalGlobe::findPanImage()
{
    // For a scene S1 this looks for a folder S1*_PAN and one image like *-P1BS-S1*.tif.
    m_panImage = findImageInSubDirectory(
        m_sceneFolder, m_sceneName + UTXT("*_PAN"),
        {UTXT("*-P1BS-") + m_sceneName + UTXT("*.tif"), UTXT("*-P2AS-") + m_sceneName + UTXT("*.tif")});
    return hasPanImage();
}

bool DALVDigitalGlobe::findMulImage()
{
    m_mulImage = findImageInSubDirectory(
        m_sceneFolder, m_sceneName + UTXT("*_MUL"),
        {UTXT("*-M1BS-") + m_sceneName + UTXT("*.tif"), UTXT("*-M2AS-") + m_sceneName + UTXT("*.tif")});
    return hasMulImage();
}

bool DALVDigitalGlobe::findPanAndMul(const String& productFolder)
{
    // The qualified call matters: derived overrides of findImages call this method, so a virtual
    // call would recurse without end.
    return DALVDigitalGlobe::findImages(productFolder) && findMulImage();
}

bool DALVDigitalGlobe::quickbirdSet(ParameterMap& parameters) const
{
    addPansharpenImages(parameters);
    parameters["method"] = "Subtractive Resolution Merge";
    parameters["subtractive_sensorType"] = "Quickbird (B,G,R,NIR)";
    return true;
}

bool DALVDigitalGlobe::addPansharpenedImage(const UTILITIES::FileName& image)
{
    return addWithRpcFile(image, false, UTXT(".RPB"), String(), UTXT("RPB"));
}
} // namespace ORVANE
