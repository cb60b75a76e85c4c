#pragma once

#include <cstddef>
#include <vector>

namespace IMAGINE
{
// A two-dimensional polynomial of total degree `order` that maps (x, y) to (x', y'). It works in
// coordinates centred on the mean of the points it was fitted to and divided by their spread, so
// that high orders on large map coordinates (UTM metres) keep their digits.
struct Polynomial
{
    unsigned order = 0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double scale = 1.0;
    // One coefficient per term; terms by degree, within a degree from x^d down to y^d:
    // 1, x, y, x², xy, y², x³, ...
    std::vector<double> x;
    std::vector<double> y;

    static std::size_t termCount(unsigned order) { return (order + 1u) * (order + 2u) / 2u; }
    bool isValid() const;
    void evaluate(double inX, double inY, double& outX, double& outY) const;
};

// Least-squares fit of a polynomial of the given order (1 or higher) from the `from` points to
// the `to` points. False when the points cannot determine it: too few, repeated or collinear
// (for the terms of that order), or not finite.
bool fitPolynomial(unsigned order, const std::vector<double>& fromX,
                   const std::vector<double>& fromY, const std::vector<double>& toX,
                   const std::vector<double>& toY, Polynomial& result);
} // namespace IMAGINE
