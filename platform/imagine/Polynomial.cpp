/*
 * Fits a pair of polynomials, one for each output coordinate, to point pairs and evaluates them.
 * fitPolynomial centres and scales the source points, has terms() build one matrix row for each
 * point and leastSquares() solve for both outputs at once. The centre and scale are stored with
 * the coefficients because evaluate() must repeat the same normalisation before it applies them.
 * The coefficients carry no labels, so the order of terms in terms() and in the direct path of
 * evaluate() has to stay identical.
 */
#include "platform/imagine/Polynomial.h"

#include <algorithm>
#include <cmath>

namespace IMAGINE
{
namespace
{
// Below this ratio of a pivot to the largest one, the design matrix counts as rank-deficient:
// the points do not determine the terms.
constexpr double RANK_TOLERANCE = 1e-9;

// For order 2 this gives 1, u, v, u², uv, v². std::pow returns 1 for a zero exponent even at u =
// 0, so the constant term also holds at the centre. The vector is cleared first, so callers can
// reuse one for many points.
void terms(unsigned order, double u, double v, std::vector<double>& out)
{
    out.clear();
    for (unsigned degree = 0; degree <= order; ++degree)
        for (unsigned yPower = 0; yPower <= degree; ++yPower)
            out.push_back(std::pow(u, static_cast<int>(degree - yPower)) *
                          std::pow(v, static_cast<int>(yPower)));
}

// Solves min |A c - b| for both right-hand sides by Householder QR. A is rows × cols, row-major.
bool leastSquares(std::vector<double> a, std::size_t rows, std::size_t cols, std::vector<double> bx,
                  std::vector<double> by, std::vector<double>& cx, std::vector<double>& cy)
{
    // Holds the diagonal of the triangular factor, because the place of that diagonal in the
    // matrix is taken by the reflection vector. Rows must be no fewer than columns; fitPolynomial
    // checks this beforehand.
    std::vector<double> diagonal(cols);
    double largest = 0.0;
    for (std::size_t k = 0; k < cols; ++k)
    {
        double norm = 0.0;
        for (std::size_t i = k; i < rows; ++i)
            norm = std::hypot(norm, a[i * cols + k]);
        largest = std::max(largest, norm);
        // The pivot is compared with the largest one met so far. If that is 10, a pivot of 1e-8 or
        // less ends the fit.
        if (norm == 0.0 || norm <= RANK_TOLERANCE * largest)
            return false;
        // The sign is opposite to that of the leading element, so the subtraction below adds
        // magnitudes and loses no digits. For the column (3, 4) the norm is 5 and alpha is -5,
        // which gives v = (8, 4) and, after reflection, the column (-5, 0).
        const double alpha = a[k * cols + k] > 0 ? -norm : norm;
        // v = column - alpha e_k, stored in place of the column.
        a[k * cols + k] -= alpha;
        double vNorm2 = 0.0;
        for (std::size_t i = k; i < rows; ++i)
            vNorm2 += a[i * cols + k] * a[i * cols + k];
        // Returns the factor f for one column; the caller then subtracts f times v. The factor
        // must be complete before the update starts, since the update changes the values it is
        // computed from.
        auto reflect = [&](auto get)
        {
            double dot = 0.0;
            for (std::size_t i = k; i < rows; ++i)
                dot += a[i * cols + k] * get(i);
            return 2.0 * dot / vNorm2;
        };
        for (std::size_t j = k + 1; j < cols; ++j)
        {
            const double f = reflect([&](std::size_t i) { return a[i * cols + j]; });
            for (std::size_t i = k; i < rows; ++i)
                a[i * cols + j] -= f * a[i * cols + k];
        }
        // Both right-hand sides go through the same reflections as the matrix, so the orthogonal
        // factor need not be stored.
        for (std::vector<double>* b : {&bx, &by})
        {
            const double f = reflect([&](std::size_t i) { return (*b)[i]; });
            for (std::size_t i = k; i < rows; ++i)
                (*b)[i] -= f * a[i * cols + k];
        }
        diagonal[k] = alpha;
    }
    cx.assign(cols, 0.0);
    cy.assign(cols, 0.0);
    // Back substitution from the last unknown to the first. The condition tests k before lowering
    // it, so the unsigned counter handles row 0 and then stops.
    for (std::size_t k = cols; k-- > 0;)
    {
        double sx = bx[k];
        double sy = by[k];
        for (std::size_t j = k + 1; j < cols; ++j)
        {
            sx -= a[k * cols + j] * cx[j];
            sy -= a[k * cols + j] * cy[j];
        }
        cx[k] = sx / diagonal[k];
        cy[k] = sy / diagonal[k];
    }
    return true;
}
} // namespace

bool Polynomial::isValid() const
{
    // Order 2, for example, needs 3 * 4 / 2 = 6 coefficients in each vector.
    const std::size_t count = termCount(order);
    return order >= 1 && x.size() == count && y.size() == count && std::isfinite(scale) &&
           scale > 0 && std::isfinite(offsetX) && std::isfinite(offsetY);
}

void Polynomial::evaluate(double inX, double inY, double& outX, double& outY) const
{
    const double u = (inX - offsetX) / scale;
    const double v = (inY - offsetY) / scale;
    // Rectification evaluates every output pixel: the usual orders go without allocating.
    constexpr unsigned DIRECT_ORDER = 10;
    if (order <= DIRECT_ORDER)
    {
        double uPower[DIRECT_ORDER + 1];
        double vPower[DIRECT_ORDER + 1];
        uPower[0] = vPower[0] = 1.0;
        for (unsigned k = 1; k <= order; ++k)
        {
            uPower[k] = uPower[k - 1] * u;
            vPower[k] = vPower[k - 1] * v;
        }
        // Keeps the loop inside both vectors if they are shorter than the order asks for; the
        // absent terms then add nothing.
        const std::size_t count = std::min({termCount(order), x.size(), y.size()});
        double sumX = 0.0;
        double sumY = 0.0;
        std::size_t term = 0;
        // Visits the terms in the sequence of terms(), taking the powers from the tables filled
        // above.
        for (unsigned degree = 0; degree <= order && term < count; ++degree)
            for (unsigned yPower = 0; yPower <= degree && term < count; ++yPower, ++term)
            {
                const double value = uPower[degree - yPower] * vPower[yPower];
                sumX += x[term] * value;
                sumY += y[term] * value;
            }
        outX = sumX;
        outY = sumY;
        return;
    }
    std::vector<double> values;
    terms(order, u, v, values);
    outX = 0.0;
    outY = 0.0;
    for (std::size_t i = 0; i < values.size() && i < x.size() && i < y.size(); ++i)
    {
        outX += x[i] * values[i];
        outY += y[i] * values[i];
    }
}

bool fitPolynomial(unsigned order, const std::vector<double>& fromX,
                   const std::vector<double>& fromY, const std::vector<double>& toX,
                   const std::vector<double>& toY, Polynomial& result)
{
    const std::size_t count = fromX.size();
    const std::size_t termsNeeded = Polynomial::termCount(order);
    if (order < 1 || fromY.size() != count || toX.size() != count || toY.size() != count ||
        count < termsNeeded)
        return false;
    double meanX = 0.0;
    double meanY = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(fromX[i]) || !std::isfinite(fromY[i]) || !std::isfinite(toX[i]) ||
            !std::isfinite(toY[i]))
            return false;
        meanX += fromX[i];
        meanY += fromY[i];
    }
    meanX /= static_cast<double>(count);
    meanY /= static_cast<double>(count);
    double spread = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        spread += (fromX[i] - meanX) * (fromX[i] - meanX) + (fromY[i] - meanY) * (fromY[i] - meanY);
    spread = std::sqrt(spread / static_cast<double>(count));
    // The spread is the root mean square distance from the mean: (0, 0) and (6, 8) have mean (3,
    // 4) and spread 5. It is zero when the points coincide, and the negated test also turns away
    // NaN.
    if (!(spread > 0.0))
        return false;

    std::vector<double> design;
    design.reserve(count * termsNeeded);
    std::vector<double> row;
    for (std::size_t i = 0; i < count; ++i)
    {
        terms(order, (fromX[i] - meanX) / spread, (fromY[i] - meanY) / spread, row);
        design.insert(design.end(), row.begin(), row.end());
    }
    Polynomial fitted;
    fitted.order = order;
    fitted.offsetX = meanX;
    fitted.offsetY = meanY;
    fitted.scale = spread;
    // Only the source points are normalised. The targets go in as they are, so evaluate() has
    // nothing to scale back.
    if (!leastSquares(std::move(design), count, termsNeeded, toX, toY, fitted.x, fitted.y))
        return false;
    // Finite input can still overflow on the way. The caller's result is assigned after this test
    // and stays untouched by a failed fit.
    for (std::size_t i = 0; i < termsNeeded; ++i)
        if (!std::isfinite(fitted.x[i]) || !std::isfinite(fitted.y[i]))
            return false;
    result = std::move(fitted);
    return true;
}
} // namespace IMAGINE
