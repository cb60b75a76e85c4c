/*
 * Pins the lookups that turn a data type code into name, range, bit depth and sign, and a map unit
 * code into its name, including the fallback for unknown codes.
 */
#include "imaging/DataTypes.h"

#include <gtest/gtest.h>

using namespace IMAGING;

TEST(DataTypes, TableGivesNameRangeAndDepthPerCode)
{
    struct Case
    {
        DataType type;
        const wchar_t* name;
        float minimum;
        float maximum;
        unsigned int bits;
        bool isSigned;
    };
    // The last two rows use codes without an entry: they get the range 0 to 0 and 8 unsigned bits
    // instead of an error.
    const Case cases[] = {
        {0, L"Unsigned 1 Bit", 0, 1, 1, false},
        {1, L"Unsigned 8 Bit", 0, 255, 8, false},
        {2, L"Signed 8 Bit", -128, 127, 8, true},
        {3, L"Unsigned 16 Bit", 0, 65535, 16, false},
        {4, L"Signed 16 Bit", -32768, 32767, 16, true},
        {5, L"Unsigned 32 Bit", -32768, 32767, 32, false},
        {6, L"Signed 32 Bit", -32768, 32767, 32, true},
        {7, L"Float 32 Bit", -32768, 32767, 32, true},
        {9, L"Unknown data type", 0, 0, 8, false},
        {-1, L"Unknown data type", 0, 0, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(getDataTypeName(c.type), c.name);
        // No row has 1.5 as a limit, so an output that is left unwritten fails the comparison.
        float minimum = 1.5f;
        float maximum = 1.5f;
        getDataTypeRange(c.type, minimum, maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        // Starts as the opposite of the expected flag, which proves that the call sets it.
        bool isSigned = !c.isSigned;
        EXPECT_EQ(getDataTypeBitDepth(c.type, isSigned), c.bits);
        EXPECT_EQ(isSigned, c.isSigned);
    }
}

TEST(DataTypes, MapUnitNames)
{
    EXPECT_EQ(getMapUnitName(0), L"meters");
    EXPECT_EQ(getMapUnitName(1), L"degrees");
    EXPECT_EQ(getMapUnitName(2), L"feet");
    EXPECT_EQ(getMapUnitName(3), L"Pixel");
    // -1 and 4 are the nearest codes on either side of the valid range 0 to 3.
    EXPECT_EQ(getMapUnitName(-1), L"Unknown");
    EXPECT_EQ(getMapUnitName(4), L"Unknown");
}
