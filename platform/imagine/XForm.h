#pragma once

#include "CoordinateArray.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace IMAGINE
{
// One transform between file and map coordinates: none, an affine, or the polynomial fitted
// through ground control points (fitted both ways, so that it can be inverted). File positions
// are pixel centres: file (c, r) is the centre of pixel (c, r).
class XForm
{
public:
    // x' = c[0] + c[1]·x + c[2]·y, y' = c[3] + c[4]·x + c[5]·y (GDAL's geotransform order).
    using Affine = std::array<double, 6>;

    struct ControlPoint
    {
        double column; // GDAL's pixel position: 0 is the outer edge
        double row;
        double x;
        double y;
    };

    XForm() = default;

    static XForm fromAffine(const Affine& coefficients);
    // The file-to-map transform of an image's GDAL geotransform, which counts from the outer
    // corner of the first pixel.
    static XForm fromGeoTransform(const Affine& geoTransform);
    // The file-to-map transform through ground control points; empty when no polynomial fits.
    static XForm fromControlPoints(const std::vector<ControlPoint>& points);

    bool empty() const { return m_kind == Kind::None; }
    // The affine coefficients when the transform is one.
    bool getAffine(Affine& coefficients) const;
    // The inverse; empty when this transform cannot be inverted.
    XForm inverse() const;
    // Transforms every column in place. False, with a reason, when a point cannot be transformed.
    bool apply(CoordinateArray& coordinates, std::string& error) const;

private:
    enum class Kind
    {
        None,
        Affine,
        ControlPoints
    };

    Kind m_kind = Kind::None;
    Affine m_affine{};
    std::shared_ptr<void> m_transformer; // GDAL's GCP transformer
    bool m_mapToFile = false;
};
} // namespace IMAGINE
