#pragma once

#include "GeometryBase.h"

#include <cstddef>

namespace UTILITIES
{
class PointBase;

// A polyline whose vertices are appended in order; a closed line is a ring whose closing
// segment back to the first vertex is implied, not stored.
class LineBase : public GeometryBase
{
public:
    using GeometryBase::assign;

    // Index must be below getNumberOfPoints.
    virtual const PointBase& getPoint(std::size_t index) const = 0;
    virtual PointBase& getPoint(std::size_t index) = 0;
    virtual std::size_t getNumberOfPoints() const = 0;
    // Sum of the distances between consecutive vertices, without a closing segment.
    virtual double getLength() const = 0;
    // Base values and the closed flag; the vertices stay.
    virtual void assign(const LineBase& other);

    void toJson(Json::Value& value) const override;
    bool fromJson(const Json::Value& value, bool clearFirst) override;
    void clear() override;

    bool isClosed() const { return m_closed; }
    void setClosed(bool closed) { m_closed = closed; }

protected:
    explicit LineBase(const String& typeName) : GeometryBase(typeName) {}
    LineBase(const LineBase& other) = default;

    // New vertices are default points of the line's dimension.
    virtual void resizePoints(std::size_t count) = 0;

private:
    bool m_closed = false;
};
} // namespace UTILITIES
