#pragma once

#include <functional>
#include <string>
#include <vector>

namespace IMAGINE
{
// One tie point: where a feature lies in the input image and where the reference image has it.
struct TiePoint
{
    double column = 0.0; // input file position; (c, r) is the centre of pixel (c, r)
    double row = 0.0;
    // Reference map position in the reference's coordinate system; its file position (pixel
    // centres) when the reference has no georeference.
    double referenceX = 0.0;
    double referenceY = 0.0;
    double correlation = 0.0; // normalised cross-correlation of the measurement, at most 1
};

// What the tie-point search compares.
struct TiePointSearch
{
    std::string inputFile;
    std::string referenceFile;
    // The search grid in input pixels: each cell keeps its best point. Not above 0: cells for
    // about 400 points.
    int cellWidth = 0;
    int cellHeight = 0;
    // Asked between the steps and while points are measured; true ends the search.
    std::function<bool()> isCanceled;
};

struct TiePointResult
{
    std::vector<TiePoint> points;
    // The reference's coordinate system as WKT; empty without one.
    std::string referenceWkt;
    // False when the input was matched against the reference's own pixel grid (one of the two
    // has no georeference).
    bool byGeoreference = false;
    // The reduction of the level on which the candidates were found (1: full resolution).
    int reduction = 1;
};

// Finds tie points between an input image and a reference image. The reference is warped into
// the input's grid by the input's approximate georeference (or, when either image has none, the
// input is laid on the reference's pixel grid, same scale and orientation); both are read at a
// reduced level when they are large; GDAL's feature matching pairs them there, pairs that
// disagree with the consensus of the others are dropped, and each remaining pair is measured
// again by normalised cross-correlation of a window at full resolution, to a fraction of a pixel.
// Each grid cell keeps its best point; a cell without a feature match is measured at its most
// distinctive spot, held to a higher correlation. Band 1 of each image is compared. Finding no
// points is no failure (the result is empty); false with the reason when an image cannot be read or
// the search was cancelled.
bool findTiePoints(const TiePointSearch& search, TiePointResult& result, std::string& error);
} // namespace IMAGINE
