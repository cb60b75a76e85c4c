#pragma once

#include "utilities/Point2D.h"

namespace Viewer
{
// One mouse position in the three coordinate systems of a view: the visible window of the
// scroll area, the zoomed content and the content's own pixels.
struct MousePosition
{
    UTILITIES::Point2D viewportPos;
    UTILITIES::Point2D viewPos;
    UTILITIES::Point2D imagePos;
};
} // namespace Viewer
