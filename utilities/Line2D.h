/*
 * Keeps plane vertices by value and hands them to LineBase through overridden virtual methods, so
 * the base can read, write and clear a line without knowing the vertex type.
 */
#pragma once

#include "LineBase.h"
#include "Point2D.h"

#include <vector>

namespace UTILITIES
{
// A polyline of 2-dimensional vertices.
class Line2D : public LineBase
{
public:
    using LineBase::assign;
    inline static const String TYPE_NAME = UTXT("Line2D");

    Line2D();
    Line2D(const Line2D& other);
    ~Line2D() override = default;

    Line2D& operator=(const Line2D& other);

    int getDimension() const override { return 2; }
    std::unique_ptr<GeometryBase> clone() const override;
    // Returns the concrete point type, so a caller holding a Line2D needs no cast; at throws
    // std::out_of_range for an index past the end.
    const Point2D& getPoint(std::size_t index) const override { return m_points.at(index); }
    Point2D& getPoint(std::size_t index) override { return m_points.at(index); }
    std::size_t getNumberOfPoints() const override { return m_points.size(); }
    double getLength() const override;
    // Base values, closed flag and vertices.
    virtual void assign(const Line2D& other);

    void addPoint(const Point2D& point) { m_points.push_back(point); }
    const std::vector<Point2D>& getPoints() const { return m_points; }
    std::vector<Point2D>& getPoints() { return m_points; }

protected:
    // Shrinking drops vertices from the end; growing adds points at (0, 0).
    void resizePoints(std::size_t count) override { m_points.resize(count); }

private:
    std::vector<Point2D> m_points;
};
} // namespace UTILITIES
