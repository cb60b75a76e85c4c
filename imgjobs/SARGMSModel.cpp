/*
 * Describes the radar model to its base class as one component with a single operation, using none
 * of the image, projection or unit arguments.
 */
#include "imgjobs/SARGMSModel.h"

#include <new>

namespace IMGJOBS
{
namespace
{
constexpr const char* NAME = "SAR (Synthetic Aperture Radar)";
} // namespace

// Gives null instead of throwing when the memory cannot be had.
GMSCreator* createSARGMSModel() { return new (std::nothrow) SARGMSModel(); }

SARGMSModel::SARGMSModel() : GMSCreator(NAME, createSARGMSModel) {}

SARGMSModel::~SARGMSModel() = default;

std::string SARGMSModel::buildComponentDescription(const Image&, const Projection&,
                                                   const std::string&)
{
    setComponentName("gi_orthosar");
    const std::size_t frame = addFrame("warppropframe");
    addPart(frame, "operation", "Orthorectify SAR Image");
    setFilePrefix("SAR");
    return NAME;
}
} // namespace IMGJOBS
