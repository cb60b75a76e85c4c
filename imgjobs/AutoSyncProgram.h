#pragma once

#include "BatchProgram.h"
#include "platform/imagine/GeometricModel.h"
#include "platform/imagine/Polynomial.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace UTILITIES
{
class FileName;
}

namespace IMGJOBS
{
// The program "autosyncImage": aligns an image to a reference image without control points.
// Tie points are measured automatically, a model is solved from them, and the input is then
// either calibrated in place or resampled into a new image.
class AutoSyncProgram : public BatchProgram
{
public:
    AutoSyncProgram();
    ~AutoSyncProgram() override = default;

    static std::string getBatchProgramName();
    std::string getUsageString() const override;
    bool runProgram(ParameterMap parameters) override;
    std::string getProgramName() const override { return getBatchProgramName(); }

    // Removes the pyramid files of an image whose pyramids were not computed with the 3 x 3
    // kernel. False only when the image cannot be opened.
    bool validatePyramids(const UTILITIES::FileName& image);

private:
    bool run(const ParameterMap& parameters);
    bool isCanceled() const;
};

// The cell size of the point-measurement grid for about `points` points on a width x height
// image: nx = sqrt(points * width / height), ny = points / nx, cells width / nx by height / ny,
// truncated. False (nothing set) when points is not above 0 or the image is empty.
bool computeAPMGridSize(int points, std::uint32_t width, std::uint32_t height, int& gridWidth,
                        int& gridHeight);

// The indices of the points kept by the thinning: those whose error is not above the maximum.
// A maximum not above 0 keeps every point.
std::vector<std::size_t> keptAPMPoints(const std::vector<double>& errors, double maximumError);

// Measured points: input file positions (pixel centres) and the reference positions in output
// map coordinates.
struct APMPoints
{
    std::vector<double> columns;
    std::vector<double> rows;
    std::vector<double> outputX;
    std::vector<double> outputY;

    std::size_t size() const { return columns.size(); }
    // The points at the given indices, in their order.
    APMPoints select(const std::vector<std::size_t>& indices) const;
};

// The first-order model of measured points. Input map coordinates are the input's geotransform
// applied to its file positions (file positions themselves without one): forward maps output
// map to input map coordinates, reverse the other way. errors: each point's residual in input
// pixels, the distance between its file position and where forward puts its reference position.
struct APMModel
{
    IMAGINE::Polynomial forward;
    IMAGINE::Polynomial reverse;
    std::vector<double> errors;
};

// fileToMap: the input's file-to-map affine (pixel centres); none when it has no geotransform.
// False when fewer than three points are given or they lie on a line.
bool solveAPMModel(const APMPoints& points,
                   const std::optional<IMAGINE::AffineCoefficients>& fileToMap, APMModel& model);
} // namespace IMGJOBS
