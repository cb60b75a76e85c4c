/*
 * Stores vertices with three coordinates and supplies the typed access, count and resizing on
 * which LineBase builds its JSON reading and writing.
 */
#pragma once

#include "LineBase.h"
#include "Point3D.h"

#include <vector>

namespace UTILITIES
{
// A polyline of 3-dimensional vertices.
class Line3D : public LineBase
{
public:
    using LineBase::assign;
    inline static const String TYPE_NAME = UTXT("Line3D");

    Line3D();
    Line3D(const Line3D& other);
    ~Line3D() override = default;

    Line3D& operator=(const Line3D& other);

    int getDimension() const override { return 3; }
    std::unique_ptr<GeometryBase> clone() const override;
    const Point3D& getPoint(std::size_t index) const override { return m_points.at(index); }
    // The reference points into the vector, so adding or resizing vertices can invalidate it; an
    // index past the end throws std::out_of_range.
    Point3D& getPoint(std::size_t index) override { return m_points.at(index); }
    std::size_t getNumberOfPoints() const override { return m_points.size(); }
    double getLength() const override;
    // Base values, closed flag and vertices.
    virtual void assign(const Line3D& other);

    void addPoint(const Point3D& point) { m_points.push_back(point); }
    const std::vector<Point3D>& getPoints() const { return m_points; }
    std::vector<Point3D>& getPoints() { return m_points; }

protected:
    // LineBase calls this before reading vertices and on clear; new entries start at (0, 0, 0).
    void resizePoints(std::size_t count) override { m_points.resize(count); }

private:
    std::vector<Point3D> m_points;
};
} // namespace UTILITIES
