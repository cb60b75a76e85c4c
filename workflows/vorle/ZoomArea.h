#pragma once

#include "utilities/GeometryCollection.h"
#include "utilities/String.h"

#include <cstdint>

namespace ORVANE
{
// A rectangle of a comparison to which the viewer zooms both images, in map coordinates of its
// EPSG code, with the annotations drawn over it. Copying copies the annotations.
struct ZoomArea
{
    std::int32_t orderNumber = 0;
    std::int32_t epsgCode = 0;
    std::int64_t comparisonId = 0;
    UTILITIES::String description;
    double ulx = 0.0;
    double uly = 0.0;
    double lrx = 0.0;
    double lry = 0.0;
    UTILITIES::GeometryCollection annotations;
};
} // namespace ORVANE
