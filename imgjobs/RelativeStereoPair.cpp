/*
 * Describes two opened images as one stereo canvas in a keyword text file. The setters open the
 * images and pass on their error text; create then takes names and sizes from them, so both
 * setters should have succeeded first. The whole text is built in memory before anything is
 * written to disk.
 */
#include "RelativeStereoPair.h"

#include "utilities/FileSystem.h"

#include <locale>
#include <sstream>

namespace IMGJOBS
{
namespace
{
const char* const MODELVIEW = "2.000000 0.000000 0.000000 0.000000 0.000000 2.000000 0.000000 "
                              "0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 "
                              "-2.000000 1.000000";
const char* const INTERIOR = "0.000000 1.000000 0.000000 0.000000 0.000000 -1.000000";
} // namespace

bool RelativeStereoPair::setLeftImage(const std::string& path)
{
    if (m_leftImage.open(path))
        return true;
    setErrorMessage(m_leftImage.getErrorMessage());
    return false;
}

bool RelativeStereoPair::setRightImage(const std::string& path)
{
    if (m_rightImage.open(path))
        return true;
    setErrorMessage(m_rightImage.getErrorMessage());
    return false;
}

bool RelativeStereoPair::create(const std::string& path)
{
    const std::uint32_t wL = m_leftImage.getNCols();
    const std::uint32_t hL = m_leftImage.getNRows();
    const std::uint32_t wR = m_rightImage.getNCols();
    const std::uint32_t hR = m_rightImage.getNRows();
    // The canvas is as wide as both images together: 1000 and 800 columns give 1800. The sum is
    // made in double, so two large column counts cannot wrap around in 32 bits.
    const double width = static_cast<double>(wL) + static_cast<double>(wR);

    // Default stream notation: at most six significant digits, whatever the user's language.
    std::ostringstream file;
    file.imbue(std::locale::classic());
    file << "RELATIVE_OUTPUT_FILE__VERSION_1\n";
    file << "IMAGE_1_FILE_NAME: \" " << m_leftImage.getImageFileName() << " \"\n";
    file << "IMAGE_1_CENTER_CANVAS_POS: " << static_cast<double>(wL) / 2 << " "
         << static_cast<double>(hL) / 2 << "\n";
    file << "IMAGE_1_MAGNIFICATION: 1.0\n";
    file << "IMAGE_1_CUMMULATIVE_MODELVIEW: " << MODELVIEW << "\n";
    file << "IMAGE_1_VIEWPORT: 0 0 " << width << " " << hL << "\n";
    file << "IMAGE_1_IMAGETOFILMSCALE: 0.0 \n";
    file << "IMAGE_1_FOCALLENGTH: 0.0\n";
    file << "IMAGE_1_INTERIOR: " << INTERIOR << "\n";
    file << "IMAGE_1_EXTERIOR: 0.000000 0.000000 100.000000 0.000000 0.000000 -0.000000\n";
    file << "IMAGE_2_FILE_NAME: \" " << m_rightImage.getImageFileName() << " \"\n";
    // The right image starts where the left one ends, so its centre is shifted by the left width:
    // with 1000 and 800 columns it lies at 800 / 2 + 1000 = 1400. Dividing as double keeps the
    // half of an odd size.
    file << "IMAGE_2_CENTER_CANVAS_POS: " << static_cast<double>(wR) / 2 + wL << " "
         << static_cast<double>(hR) / 2 << "\n";
    file << "IMAGE_2_MAGNIFICATION: 1.0\n";
    file << "IMAGE_2_CUMMULATIVE_MODELVIEW: " << MODELVIEW << "\n";
    // Both images get the same viewport, the full canvas width and the left image's height.
    file << "IMAGE_2_VIEWPORT: 0 0 " << width << " " << hL << "\n";
    file << "IMAGE_2_IMAGETOFILMSCALE: 0.0\n";
    file << "IMAGE_2_FOCALLENGTH: 0.0\n";
    file << "IMAGE_2_INTERIOR: " << INTERIOR << "\n";
    file << "IMAGE_2_EXTERIOR: " << wL << " 0.0000 100.000000 0.000000 0.000000 -0.000000\n";

    if (!UTILITIES::replaceFile(path, file.str()))
    {
        setErrorMessage("Cannot create file " + path);
        return false;
    }
    return true;
}
} // namespace IMGJOBS
