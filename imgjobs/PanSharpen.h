#pragma once

#include "Image.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/Progressor.h"
#include "utilities/Protocol.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The parameters of the method "Resolution Merge".
struct ResolutionMergeParameters
{
    std::string methodCode;     // "pc", "mult" or "ratio"
    std::string resampling;     // one of the interpolation methods
    std::string outputType;     // a pixel-type name of Image
    std::string layerSelection; // "1,2,3" or "1:4", passed on unchecked
    bool stretchData = false;
    std::string ignoreZeroMode; // "useall" or "ignore"
};

// The common area of a panchromatic and a multispectral image on the panchromatic pixel grid, as
// pixel centres in map coordinates (y growing upwards).
struct CommonRectangle
{
    double ulx = 0.0;
    double uly = 0.0;
    double lrx = 0.0;
    double lry = 0.0;
};

// Merges a panchromatic and a multispectral image into one sharpened image, by one run of a
// resolution-merge model or by the chain of the subtractive resolution merge.
class PanSharpen : public UTILITIES::ErrorHandler, public UTILITIES::Progressor
{
public:
    PanSharpen();
    PanSharpen(const PanSharpen&) = delete;
    PanSharpen& operator=(const PanSharpen&) = delete;
    ~PanSharpen() override;

    // Takes ownership of the protocol; the one held before is deleted unless it is the built-in
    // one. Handing over the protocol in use keeps it. Null returns to the built-in protocol.
    bool setProtocol(UTILITIES::Protocol* protocol);
    bool usesDefaultProtocol() const { return m_protocol == &m_defaultProtocol; }

    static const std::vector<std::string>& getSupportedMethods();
    static bool isMethodSupported(const std::string& method);
    bool setMethod(const std::string& method);
    bool setParameters(const std::map<std::string, std::string>& parameters);
    static void appendUsageLines(std::ostream& out);

    bool run(const UTILITIES::FileName& panchromatic, const UTILITIES::FileName& multispectral,
             const UTILITIES::FileName& output);
    bool runResolutionMerge(const Image& panchromatic, const Image& multispectral,
                            const UTILITIES::FileName& output);
    bool runSubtractiveResolutionMerge(const Image& panchromatic, const Image& multispectral,
                                       const UTILITIES::FileName& output);

    // Edges of the common rectangle moved inwards onto panchromatic pixel centres; px and py are
    // the panchromatic pixel sizes (positive).
    static CommonRectangle computeCommonRectangle(const UTILITIES::Point2D& panUpperLeft,
                                                  const UTILITIES::Point2D& panLowerRight,
                                                  const UTILITIES::Point2D& msUpperLeft,
                                                  const UTILITIES::Point2D& msLowerRight, double px,
                                                  double py);

    const std::string& getMethod() const { return m_method; }
    const std::string& getSensorType() const { return m_sensorType; }
    const std::string& getBandWeightsTable() const { return m_bandWeightsTable; }
    std::int32_t getMergeValue() const { return m_mergeValue; }
    double getMergeFactor() const { return m_mergeFactor; }
    const ResolutionMergeParameters& getResolutionMergeParameters() const
    {
        return m_resMergeParameters;
    }

private:
    std::string m_method;
    std::string m_sensorType;
    std::string m_bandWeightsTable;
    std::int32_t m_mergeValue = 0;
    double m_mergeFactor = 0.0;
    ResolutionMergeParameters m_resMergeParameters;
    UTILITIES::Protocol* m_protocol;
    UTILITIES::Protocol m_defaultProtocol;
};
} // namespace IMGJOBS
