#pragma once

#include "utilities/ItemTemplate.h"

#include <cstdint>
#include <vector>

// The codes and small records that travel with every image of the imaging layer.
namespace IMAGING
{
// Pixel data type of images, buffers and pixel modifiers.
using DataType = std::int32_t;
constexpr DataType DT_UNSIGNED_1BIT = 0;
constexpr DataType DT_UNSIGNED_8BIT = 1;
constexpr DataType DT_SIGNED_8BIT = 2;
constexpr DataType DT_UNSIGNED_16BIT = 3;
constexpr DataType DT_SIGNED_16BIT = 4;
constexpr DataType DT_UNSIGNED_32BIT = 5;
constexpr DataType DT_SIGNED_32BIT = 6;
constexpr DataType DT_FLOAT_32BIT = 7;

// Meaning of a band.
using ColorInterpretation = std::int32_t;
constexpr ColorInterpretation CI_UNDEFINED = -1;
constexpr ColorInterpretation CI_GREY = 0;
constexpr ColorInterpretation CI_RED = 1;
constexpr ColorInterpretation CI_GREEN = 2;
constexpr ColorInterpretation CI_BLUE = 3;
constexpr ColorInterpretation CI_ALPHA = 4;
constexpr ColorInterpretation CI_PALETTE_INDEX = 5;
constexpr ColorInterpretation CI_NO_DEFAULT = 6;

// Unit of map coordinates; -1 and every other value mean no unit.
using MapUnit = std::int32_t;
constexpr MapUnit MU_NONE = -1;
constexpr MapUnit MU_METERS = 0;
constexpr MapUnit MU_DEGREES = 1;
constexpr MapUnit MU_FEET = 2;
constexpr MapUnit MU_PIXELS = 3;

// The value that stands for "no EPSG code" throughout the imaging layer.
constexpr std::int32_t NO_EPSG_CODE = -1;

// Georeferencing of an image grid. The origin is the centre of the first pixel unless
// originAtCorner is 1; rotation is in radians.
struct MapInfoStruct
{
    double originX = 0.0;
    double originY = 0.0;
    double pixelSizeX = 1.0;
    double pixelSizeY = 1.0;
    double rotation = 0.0;
    std::int32_t originAtCorner = 0;
    MapUnit mapUnit = MU_NONE;
    // The code of a target's map coordinates, carried by the export parameters; unset by default.
    UTILITIES::ItemTemplate<std::int32_t> epsgCode;
};

// One band; every field is unset in a new record.
struct BandInfo
{
    UTILITIES::ItemTemplate<float> noDataValue;
    UTILITIES::ItemTemplate<float> minValue;
    UTILITIES::ItemTemplate<float> maxValue;
    UTILITIES::ItemTemplate<ColorInterpretation> colorInterpretation;
    // Sample counts per whole value; the buffer statistics say which value index 0 stands for.
    UTILITIES::ItemTemplate<std::vector<std::uint64_t>> histogram;
};

// One palette entry: first, second and third colour component.
struct ColorEntry
{
    float c1 = 0.0f;
    float c2 = 0.0f;
    float c3 = 0.0f;
};
} // namespace IMAGING
