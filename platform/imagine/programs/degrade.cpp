// The toolkit's program "degrade": "degrade <input> <output> <column> <row> <columns> <rows>
// -meter -s <fx> <fy> -e 0" writes the window of the input's first layer reduced by the block
// mean of fx × fy pixels (a partial block at the right or bottom edge is the mean of its pixels),
// as 32-bit float.
#include "RasterModels.h"
#include "ToolkitProgram.h"
#include "platform/imagine/Environment.h"

#include <stdexcept>

namespace
{
const char* const PROGRAM_NAME = "degrade";

// std::stoi stops at the first character that is no digit, so the count of characters used is
// compared with the length: "12" passes, while "12x" uses 2 of 3 and is refused. Text without a
// leading number, or out of int's range, makes std::stoi itself throw.
int toInteger(const std::string& text)
{
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size())
        throw std::runtime_error("'" + text + "' is no number");
    return value;
}

// Checks the arguments, lays out the reduced grid, then reads, averages and writes one row of
// blocks at a time, so memory depends on the window's width and factorY and not on its height. Too
// few arguments return a status; later failures throw and are turned into a message and
// TOOLKIT_FAILED by runToolkitProgram.
int degrade(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 7)
    {
        IMAGINE::reportError(PROGRAM_NAME, "usage: degrade <input> <output> <column> <row> "
                                           "<columns> <rows> -meter -s <fx> <fy> -e 0");
        return IMAGINE::TOOLKIT_BAD_ARGUMENTS;
    }
    int factorX = 1;
    int factorY = 1;
    // Options start after the program name and six positional items. Without "-s" both factors
    // stay 1 and the window is copied unreduced; other items, such as "-meter", are passed over.
    for (std::size_t i = 7; i < arguments.size(); ++i)
        if (arguments[i] == "-s" && i + 2 < arguments.size())
        {
            factorX = toInteger(arguments[i + 1]);
            factorY = toInteger(arguments[i + 2]);
            i += 2;
        }
    const int column0 = toInteger(arguments[3]);
    const int row0 = toInteger(arguments[4]);
    const int columns = toInteger(arguments[5]);
    const int rows = toInteger(arguments[6]);
    if (factorX < 1 || factorY < 1 || columns < 1 || rows < 1)
        throw std::runtime_error("window and factors must be positive");
    IMAGINE::ensureGdal();
    IMAGINE::DatasetPtr input = IMAGINE::openRaster(arguments[1]);
    GDALRasterBand& band = *input->GetRasterBand(1);
    if (column0 < 0 || row0 < 0 || column0 + columns > input->GetRasterXSize() ||
        row0 + rows > input->GetRasterYSize())
        throw std::runtime_error("window outside the image '" + arguments[1] + "'");
    // Rounds up so that a partial block gets its own pixel: 10 columns with factor 4 give (10 + 3)
    // / 4 = 3.
    const int outColumns = (columns + factorX - 1) / factorX;
    const int outRows = (rows + factorY - 1) / factorY;

    // The degraded grid: the window's corner with pixels factor times as large.
    double transform[6] = {0, 1, 0, 0, 0, -1};
    const bool mapped = input->GetGeoTransform(transform) == CE_None;
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    // Has no bands: it only carries the size and georeference handed to the output below.
    IMAGINE::DatasetPtr grid(memory->Create("", outColumns, outRows, 0, GDT_Byte, nullptr));
    if (mapped)
    {
        // The origin moves to the window's corner, rotation terms included. With origin x 1000,
        // pixel width 2, no rotation, column0 10 and factorX 3, the new origin is 1020 and the new
        // width 6.
        const double degraded[6] = {transform[0] + column0 * transform[1] + row0 * transform[2],
                                    transform[1] * factorX,
                                    transform[2] * factorY,
                                    transform[3] + column0 * transform[4] + row0 * transform[5],
                                    transform[4] * factorX,
                                    transform[5] * factorY};
        grid->SetGeoTransform(const_cast<double*>(degraded));
        if (const OGRSpatialReference* reference = input->GetSpatialRef())
            grid->SetSpatialRef(reference);
    }
    // 32-bit float, so that the block means keep their fractions.
    IMAGINE::PendingOutput output(arguments[2], *grid, 1, IMAGINE::outputTypeOf("Float_32_bit"));
    // Holds one full row of blocks; the cast comes first so that the product is formed in
    // std::size_t and not in int.
    std::vector<double> in(static_cast<std::size_t>(columns) * factorY);
    std::vector<double> out(static_cast<std::size_t>(outColumns));
    for (int outRow = 0; outRow < outRows; ++outRow)
    {
        const int top = row0 + outRow * factorY;
        // The last row of blocks may be lower: 10 rows with factorY 4 are read as 4, 4 and 2.
        const int height = std::min(factorY, row0 + rows - top);
        if (band.RasterIO(GF_Read, column0, top, columns, height, in.data(), columns, height,
                          GDT_Float64, 0, 0, nullptr) != CE_None)
            throw std::runtime_error("cannot read '" + arguments[1] + "'");
        for (int outColumn = 0; outColumn < outColumns; ++outColumn)
        {
            const int left = outColumn * factorX;
            const int width = std::min(factorX, columns - left);
            double sum = 0.0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    sum += in[static_cast<std::size_t>(y) * columns + left + x];
            // Divides by the pixels really summed, not by factorX * factorY, so edge blocks are
            // not darkened.
            out[static_cast<std::size_t>(outColumn)] = sum / (width * height);
        }
        if (output.dataset().GetRasterBand(1)->RasterIO(GF_Write, 0, outRow, outColumns, 1,
                                                        out.data(), outColumns, 1, GDT_Float64, 0,
                                                        0, nullptr) != CE_None)
            throw std::runtime_error("cannot write '" + arguments[2] + "'");
    }
    // Reached only after the last row was written; a throw above skips it.
    output.commit();
    return IMAGINE::TOOLKIT_OK;
}
} // namespace

int main(int argc, char** argv)
{
    return IMAGINE::runToolkitProgram(argc, argv, PROGRAM_NAME, &degrade);
}
