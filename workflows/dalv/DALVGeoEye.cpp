/*
 * Locates the PAN and MUL images of a GeoEye-layout product by names derived from its scene
 * folder, and supplies the Brovey merge and RPC settings. findImages must run before the other
 * steps, because it sets the image names that the pan-sharpening parameters and the RPC search
 * read. Ikonos derives from this class and reuses the search and the RPC copying.
 */
#include "DALVGeoEye.h"

#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

namespace ORVANE
{
using UTILITIES::String;

DALVGeoEye::DALVGeoEye() : DALVGeoEye(UTXT("GeoEye"), UTXT("ge1"), &DALVGeoEye::createInstance) {}

DALVGeoEye::DALVGeoEye(const String& displayName, const String& code, CreateFunction create)
    : DALVSensor(displayName, code, create)
{
}

DALVSensor* DALVGeoEye::createInstance() { return new DALVGeoEye(); }

bool DALVGeoEye::findImages(const String& productFolder)
{
    String sceneFolderName;
    const bool found = detectSceneFolder(productFolder, true, sceneFolderName);
    // Empty whenever detection failed; the check then skips the split, and the error text set by
    // detectSceneFolder survives to the caller.
    if (!sceneFolderName.empty())
    {
        UTILITIES::StringList parts;
        if (!UTILITIES::split(sceneFolderName, parts, UTXT("_")) || parts.size() != 3)
        {
            setErrorMessage(UTILITIES::translate(
                "Error determining scene name from 'GeoEye' file structure. Expected syntax for "
                "scene name po_<scene name>_<id>."));
            return false;
        }
        // Folder po_123_0000 gives scene name po_123 and id 0000, hence the file names
        // po_123_pan_0000.tif and po_123_bgrn_0000.tif.
        m_sceneName = parts[0] + UTXT("_") + parts[1];
        m_sceneId = parts[2];
    }
    if (!found || m_sceneName.empty() || m_sceneId.empty())
    {
        if (found)
            setErrorMessage(
                (UTILITIES::Format(UTILITIES::translate(
                     "Error determining scene name from 'GeoEye' file structure. No sub folder in "
                     "selected directory '{1}' found.")) %
                 productFolder)
                    .str());
        return false;
    }
    m_panImage =
        findImageInDirectory(m_sceneFolder, m_sceneName + UTXT("_pan_") + m_sceneId + UTXT(".tif"));
    if (!hasPanImage())
        return false;
    // The PAN image is rectified on its own as well, so it is queued here; the pan-sharpened one
    // follows in addPansharpenedImage.
    m_orthoImages.push_back(m_panImage);
    m_mulImage =
        findImageInDirectory(m_sceneFolder, m_sceneName + UTXT("_bgrn_") + m_sceneId + UTXT(".tif"));
    return hasMulImage();
}

bool DALVGeoEye::pansharpenParameters(ParameterMap& parameters)
{
    addPansharpenImages(parameters);
    parameters["method"] = "Resolution Merge";
    parameters["resMerge_Method"] = "Brovey Transform";
    parameters["resMerge_Resampling"] = "Cubic Convolution";
    parameters["resMerge_LayerSelection"] = "1:4";
    parameters["resMerge_OutputType"] = "Unsigned_16_bit";
    parameters["resMerge_StretchData"] = "false";
    parameters["resMerge_IgnoreZero"] = "false";
    return true;
}

bool DALVGeoEye::orthoParameters(ParameterMap& parameters)
{
    return addOrthoParameters(parameters, "GeoEye RPC");
}

bool DALVGeoEye::addPansharpenedImage(const UTILITIES::FileName& image)
{
    return addWithRpcFile(image, true, UTXT("_rpc.txt"), UTXT("_rpc"), UTXT("txt"));
}
} // namespace ORVANE
