/*
 * Moves points between file and map coordinates, either with an affine or with GDAL's
 * ground-control-point transformer. The factories build a file-to-map transform, inverse() turns
 * it round, and apply() rewrites the coordinates in place. File positions here are pixel centres
 * while GDAL counts from the outer edge, so half a pixel is folded into the affine's coefficients
 * or added and taken off around the GDAL call. A failed build or inversion gives an empty
 * transform, which apply() treats as the identity, so empty() has to be asked first.
 */
#include "XForm.h"

#include <gdal_alg.h>

#include <cmath>

namespace IMAGINE
{
XForm XForm::fromAffine(const Affine& coefficients)
{
    XForm transform;
    transform.m_kind = Kind::Affine;
    transform.m_affine = coefficients;
    return transform;
}

// With g = {100, 10, 0, 200, 0, -10}, file (0, 0) maps to (105, 195), the centre of the first
// pixel.
XForm XForm::fromGeoTransform(const Affine& g)
{
    // File (c, r) is GDAL's pixel position (c + 0.5, r + 0.5).
    return fromAffine(
        {g[0] + 0.5 * g[1] + 0.5 * g[2], g[1], g[2], g[3] + 0.5 * g[4] + 0.5 * g[5], g[4], g[5]});
}

XForm XForm::fromControlPoints(const std::vector<ControlPoint>& points)
{
    std::vector<GDAL_GCP> gcps(points.size());
    // The GCPs hold bare pointers into these strings, so the vector gets its full size at once and
    // outlives the call that creates the transformer.
    std::vector<std::string> ids(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        ids[i] = std::to_string(i + 1);
        gcps[i].pszId = ids[i].data();
        gcps[i].pszInfo = const_cast<char*>("");
        gcps[i].dfGCPPixel = points[i].column;
        gcps[i].dfGCPLine = points[i].row;
        gcps[i].dfGCPX = points[i].x;
        gcps[i].dfGCPY = points[i].y;
        gcps[i].dfGCPZ = 0.0;
    }
    // Order 0 lets GDAL choose the polynomial's order from the number of points.
    void* handle = points.empty() ? nullptr
                                  : GDALCreateGCPTransformer(static_cast<int>(gcps.size()),
                                                             gcps.data(), 0, FALSE);
    XForm transform;
    if (handle == nullptr)
        return transform;
    transform.m_kind = Kind::ControlPoints;
    transform.m_transformer.reset(handle, [](void* h) { GDALDestroyGCPTransformer(h); });
    return transform;
}

bool XForm::getAffine(Affine& coefficients) const
{
    if (m_kind != Kind::Affine)
        return false;
    coefficients = m_affine;
    return true;
}

XForm XForm::inverse() const
{
    XForm inverted;
    if (m_kind == Kind::Affine)
    {
        const Affine& a = m_affine;
        // For {105, 10, 0, 195, 0, -10} the determinant is -100 and the inverse {-10.5, 0.1, 0,
        // 19.5, 0, -0.1}, which takes (105, 195) back to (0, 0).
        const double determinant = a[1] * a[5] - a[2] * a[4];
        if (determinant == 0.0 || !std::isfinite(determinant))
            return inverted;
        inverted.m_kind = Kind::Affine;
        inverted.m_affine = {
            (a[2] * a[3] - a[0] * a[5]) / determinant, a[5] / determinant,  -a[2] / determinant,
            (a[0] * a[4] - a[1] * a[3]) / determinant, -a[4] / determinant, a[1] / determinant};
    }
    else if (m_kind == Kind::ControlPoints)
    {
        // The copy shares the transformer, which holds both fits; flipping the direction is
        // enough.
        inverted = *this;
        inverted.m_mapToFile = !m_mapToFile;
    }
    return inverted;
}

bool XForm::apply(CoordinateArray& coordinates, std::string& error) const
{
    if (m_kind == Kind::Affine)
    {
        const Affine& a = m_affine;
        for (std::size_t i = 0; i < coordinates.size(); ++i)
        {
            // Both old values are needed for both results, so they are read before either is
            // overwritten.
            const double x = coordinates.x(i);
            const double y = coordinates.y(i);
            coordinates.x(i) = a[0] + a[1] * x + a[2] * y;
            coordinates.y(i) = a[3] + a[4] * x + a[5] * y;
        }
        return true;
    }
    if (m_kind == Kind::ControlPoints)
    {
        const std::size_t count = coordinates.size();
        if (count == 0)
            return true;
        // GDAL counts pixel positions from the outer edge.
        if (!m_mapToFile)
            for (std::size_t i = 0; i < count; ++i)
            {
                coordinates.x(i) += 0.5;
                coordinates.y(i) += 0.5;
            }
        std::vector<double> z(count, 0.0);
        std::vector<int> success(count, 0);
        const int done = GDALGCPTransform(m_transformer.get(), m_mapToFile ? TRUE : FALSE,
                                          static_cast<int>(count), coordinates.xs(),
                                          coordinates.ys(), z.data(), success.data());
        // By now the array has been changed, so after false its contents are no longer the
        // caller's points.
        for (std::size_t i = 0; i < count; ++i)
            if (done == FALSE || success[i] == 0)
            {
                error = "Point " + std::to_string(i + 1) + " cannot be transformed.";
                return false;
            }
        if (m_mapToFile)
            for (std::size_t i = 0; i < count; ++i)
            {
                coordinates.x(i) -= 0.5;
                coordinates.y(i) -= 0.5;
            }
        return true;
    }
    return true;
}
} // namespace IMAGINE
