#pragma once

#include <string>
#include <vector>

namespace IMAGINE
{
// The model "subset.pmdl": cuts the pixels whose centres lie in a box out of the layers of an
// image. Its arguments after the model's name: "-meter", "-state", the input image, its data
// category, the layers ("1:n"), the output image, the output pixel type, the data category, the
// box as ULX, LRY, LRX, ULY, the box type ("File": pixel-centre file coordinates, "Map": map
// coordinates), "useall", the layer type twice more, the AOI ("None" or a path; only its box is
// used, passed in the box arguments), two empty texts and "(n)". The output is an ".img" (HFA)
// or a ".tif" (GeoTIFF) with the window's georeference and the input's projection, written
// block by block; a failed run leaves no output behind.
int runSubsetModel(const std::vector<std::string>& arguments);

// The window of pixels whose centres lie in the box (edges included, 1e-6 pixel), clipped to
// the image; false when it is empty. Corners in file coordinates, any order.
bool subsetWindow(double column1, double row1, double column2, double row2, int columns, int rows,
                  int& firstColumn, int& firstRow, int& windowColumns, int& windowRows);
} // namespace IMAGINE
