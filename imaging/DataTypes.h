#pragma once

#include "ImagingTypes.h"
#include "utilities/String.h"

namespace IMAGING
{
// Display name of a data type; "Unknown data type" for a code outside 0 to 7.
UTILITIES::String getDataTypeName(DataType type);
// The working range of a data type. The 32-bit types work in the signed 16-bit range: look-up
// tables and statistics scale or clamp them into it. 0 to 0 for an unknown code.
void getDataTypeRange(DataType type, float& minimum, float& maximum);
// Bits per sample and signedness; 8 and unsigned for an unknown code.
unsigned int getDataTypeBitDepth(DataType type, bool& isSigned);
// "meters", "degrees", "feet", "Pixel"; "Unknown" otherwise.
UTILITIES::String getMapUnitName(MapUnit unit);
} // namespace IMAGING
