#pragma once

#include "Image.h"
#include "utilities/ErrorHandler.h"

#include <string>

namespace IMGJOBS
{
// Writes the relative stereo-pair file that outside stereo software reads: the two images of a
// pair laid side by side on one canvas, the left one at the origin.
class RelativeStereoPair : public UTILITIES::ErrorHandler
{
public:
    RelativeStereoPair() = default;
    RelativeStereoPair(const RelativeStereoPair& other) = default;
    RelativeStereoPair& operator=(const RelativeStereoPair& other) = default;
    ~RelativeStereoPair() = default;

    // Open the image; on failure the pair's error text is the image's.
    bool setLeftImage(const std::string& path);
    bool setRightImage(const std::string& path);
    // Writes the file with the images as they are (an image not opened has no name and size 0).
    // The file is replaced only by a complete one; false with "Cannot create file <path>".
    bool create(const std::string& path);

private:
    Image m_leftImage;
    Image m_rightImage;
};
} // namespace IMGJOBS
