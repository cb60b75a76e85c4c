/*
 * Answers questions about a data type code from one table: name, working range, bit depth and
 * signedness are fetched through row(), which guards the index, so the accessors need no check of
 * their own. Map unit names come from a separate switch.
 */
#include "DataTypes.h"

namespace IMAGING
{
namespace
{
struct DataTypeRow
{
    const UTILITIES::Char* name;
    float minimum;
    float maximum;
    unsigned int bits;
    bool isSigned;
};

// Indexed directly by the DataType value, so the rows must keep the order of the codes 0 to 7. A
// new type needs its row here and a higher upper bound in row().
const DataTypeRow DATA_TYPES[] = {
    {UTXT("Unsigned 1 Bit"), 0.0f, 1.0f, 1, false},
    {UTXT("Unsigned 8 Bit"), 0.0f, 255.0f, 8, false},
    {UTXT("Signed 8 Bit"), -128.0f, 127.0f, 8, true},
    {UTXT("Unsigned 16 Bit"), 0.0f, 65535.0f, 16, false},
    {UTXT("Signed 16 Bit"), -32768.0f, 32767.0f, 16, true},
    {UTXT("Unsigned 32 Bit"), -32768.0f, 32767.0f, 32, false},
    {UTXT("Signed 32 Bit"), -32768.0f, 32767.0f, 32, true},
    {UTXT("Float 32 Bit"), -32768.0f, 32767.0f, 32, true},
};
const DataTypeRow UNKNOWN_TYPE = {UTXT("Unknown data type"), 0.0f, 0.0f, 8, false};

const DataTypeRow& row(DataType type)
{
    if (type < DT_UNSIGNED_1BIT || type > DT_FLOAT_32BIT)
        return UNKNOWN_TYPE;
    return DATA_TYPES[type];
}
} // namespace

UTILITIES::String getDataTypeName(DataType type) { return row(type).name; }

void getDataTypeRange(DataType type, float& minimum, float& maximum)
{
    minimum = row(type).minimum;
    maximum = row(type).maximum;
}

unsigned int getDataTypeBitDepth(DataType type, bool& isSigned)
{
    isSigned = row(type).isSigned;
    return row(type).bits;
}

UTILITIES::String getMapUnitName(MapUnit unit)
{
    switch (unit)
    {
    case MU_METERS:
        return UTXT("meters");
    case MU_DEGREES:
        return UTXT("degrees");
    case MU_FEET:
        return UTXT("feet");
    case MU_PIXELS:
        return UTXT("Pixel");
    default:
        return UTXT("Unknown");
    }
}
} // namespace IMAGING
