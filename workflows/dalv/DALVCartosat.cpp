/*
 * Finds the one or two band images of a CARTOSAT product and supplies the parameters and output
 * names for their orthorectification. findImages has to succeed first, as it fills the image list.
 * The sensor offers no multispectral image, so the pansharpening methods do nothing and return
 * false.
 */
#include "DALVCartosat.h"

#include "core/IOBase.h"
#include "utilities/FileSystem.h"

namespace ORVANE
{
using UTILITIES::String;

DALVCartosat::DALVCartosat()
    : DALVSensor(UTXT("CARTOSAT"), UTXT("ip5"), &DALVCartosat::createInstance)
{
}

DALVSensor* DALVCartosat::createInstance() { return new DALVCartosat(); }

bool DALVCartosat::findImages(const String& productFolder)
{
    const UTILITIES::StringList patterns = {UTXT("BANDA.TIF"), UTXT("BANDF.TIF")};
    UTILITIES::StringList matches;
    UTILITIES::listFilesRecursive(matches, productFolder, patterns);
    if (matches.size() == 1 || matches.size() == 2)
    {
        // The first match serves as the panchromatic image, and a second one joins it in the ortho
        // list in the order found.
        m_panImage = matches[0];
        m_orthoImages.push_back(m_panImage);
        if (matches.size() == 2)
        {
            m_secondBand = matches[1];
            m_orthoImages.push_back(m_secondBand);
        }
        return true;
    }
    // Reached with no match or with three or more. The message lists the patterns one per line,
    // each after a tab.
    String lines;
    for (const String& pattern : patterns)
        lines += UTXT("\n\t") + pattern;
    setErrorMessage((translateFormat("Error determining image in 'CARTOSAT' file structure in "
                                     "directory {1}.\n Search pattern {2}.") %
                     productFolder % lines)
                        .str() +
                    UTXT("\n") +
                    (matches.empty() ? UTXT(" No image matching search pattern found.")
                                     : UTXT(" More than two image matching search pattern found.")));
    return false;
}

bool DALVCartosat::hasMultispectral() const { return false; }

bool DALVCartosat::pansharpenParameters(ParameterMap&) { return false; }

bool DALVCartosat::orthoParameters(ParameterMap& parameters)
{
    return addOrthoParameters(parameters, "CARTOSAT RPC");
}

bool DALVCartosat::addPansharpenedImage(const UTILITIES::FileName&) { return false; }

String DALVCartosat::orthoOutputName(const String& folder, const UTILITIES::FileName& image) const
{
    UTILITIES::FileName name(DALVSensor::orthoOutputName(folder, image));
    // The image's own name keeps the outputs of two bands apart: a base result "scene" becomes
    // "scene_BANDA" and "scene_BANDF".
    name.setBaseName(name.getBaseName() + UTXT("_") + image.getBaseName());
    return name.getFullPath();
}
} // namespace ORVANE
