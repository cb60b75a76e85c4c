#pragma once

#include "utilities/FileName.h"

#include <string>
#include <vector>

namespace IMGJOBS
{
// Small stateless operations of the imaging programs: user preferences, image files with their
// companion files, internal file names and the interpolation methods. Each operation works
// inside its own error scope; errorText, when given, receives the reason of a failure (and is
// emptied otherwise).
class ImagineHelper
{
public:
    ImagineHelper() = delete;

    // Unset preferences give "", true and 0. A store that cannot be read gives "", false and 0
    // with the reason.
    static std::string getImagineStringPreference(const std::string& definition,
                                                  const std::string& element,
                                                  std::string* errorText = nullptr);
    static std::string getImagineEnumPreference(const std::string& definition,
                                                const std::string& element,
                                                std::string* errorText = nullptr);
    static bool getImagineBooleanPreference(const std::string& definition,
                                            const std::string& element,
                                            std::string* errorText = nullptr);
    static double getImagineNumberPreference(const std::string& definition,
                                             const std::string& element,
                                             std::string* errorText = nullptr);
    // Each write is saved at once; false when the store cannot be read or written.
    static bool setImagineStringPreference(const std::string& definition,
                                           const std::string& element, const std::string& value,
                                           std::string* errorText = nullptr);
    static bool setImagineEnumPreference(const std::string& definition, const std::string& element,
                                         const std::string& value,
                                         std::string* errorText = nullptr);
    static bool setImagineBooleanPreference(const std::string& definition,
                                            const std::string& element, bool value,
                                            std::string* errorText = nullptr);
    static bool setImagineNumberPreference(const std::string& definition,
                                           const std::string& element, double value,
                                           std::string* errorText = nullptr);

    // Renames the image with its companion files; an existing target is never overwritten.
    static bool renameExistingImageFile(const UTILITIES::FileName& target,
                                        const UTILITIES::FileName& source,
                                        std::string* errorText = nullptr);
    // Deletes the image and its companions "j2i", "ige", "aux", "rrd", "rge" and
    // "<name>.aux.xml". False, with nothing deleted, when the file is no image.
    static bool deleteExistingImageFile(const UTILITIES::FileName& image,
                                        std::string* errorText = nullptr);
    // The absolute, lexically normalised path, in place.
    static bool convertToInternalFileName(UTILITIES::FileName& name);
    static bool convertToInternalFileName(std::string& name);
    // The first of inputs that output names by file identity (also through another spelling, a
    // symbolic or a hard link); empty when none does. Programs refuse such an output before
    // they write anything.
    static std::string findInputNamedBy(const std::string& output,
                                        const std::vector<std::string>& inputs);

    // "Nearest Neighbor", "Bilinear Interpolation", "Cubic Convolution".
    static const std::vector<std::string>& getSupportedInterpolationMethods();
    // Exact comparison.
    static bool isInterpolationMethodSupported(const std::string& method);
};
} // namespace IMGJOBS
