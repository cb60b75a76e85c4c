#pragma once

#include <cstddef>
#include <vector>

namespace IMAGINE
{
// The layer's coordinate block and coordinate matrix in one: two rows (x and y) of n columns of
// doubles.
class CoordinateArray
{
public:
    explicit CoordinateArray(std::size_t columns = 0) : m_x(columns), m_y(columns) {}

    std::size_t size() const { return m_x.size(); }
    void resize(std::size_t columns)
    {
        m_x.resize(columns);
        m_y.resize(columns);
    }
    double& x(std::size_t column) { return m_x[column]; }
    double& y(std::size_t column) { return m_y[column]; }
    double x(std::size_t column) const { return m_x[column]; }
    double y(std::size_t column) const { return m_y[column]; }
    double* xs() { return m_x.data(); }
    double* ys() { return m_y.data(); }

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
};
} // namespace IMAGINE
