#pragma once

#include "GeometryBase.h"
#include "Point2D.h"

namespace UTILITIES
{
class Line2D;

// An axis-parallel bounding box given by its corners ul (smallest x and y) and lr (largest).
class Rectangle : public GeometryBase
{
public:
    using GeometryBase::assign;
    // Spelled so in the JSON form that other programs read.
    inline static const String TYPE_NAME = UTXT("Rectange");

    Rectangle();
    Rectangle(const Rectangle& other);
    ~Rectangle() override = default;

    Rectangle& operator=(const Rectangle& other);

    int getDimension() const override { return 2; }
    std::unique_ptr<GeometryBase> clone() const override;
    // Base values and both corners.
    virtual void assign(const Rectangle& other);
    void toJson(Json::Value& value) const override;
    bool fromJson(const Json::Value& value, bool clearFirst) override;

    // The bounding box of the line's vertices; false, rectangle unchanged, for fewer than two.
    // Attributes and EPSG code are not touched.
    bool setFromLine(const Line2D& line);

    const Point2D& getUL() const { return m_ul; }
    Point2D& getUL() { return m_ul; }
    const Point2D& getLR() const { return m_lr; }
    Point2D& getLR() { return m_lr; }

private:
    Point2D m_ul;
    Point2D m_lr;
};
} // namespace UTILITIES
