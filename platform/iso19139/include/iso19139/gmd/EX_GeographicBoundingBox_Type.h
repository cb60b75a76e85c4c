/*
 * Stores four bounds that are set independently of each other, as given and without a range check.
 * A bound never set is written as missing, so zero stays a real coordinate; a NaN or infinite
 * bound makes marshal() fail without producing a file.
 */
#pragma once

#include <optional>

namespace gmd
{
// The geographic bounding box of a resource in decimal degrees.
class c_EX_GeographicBoundingBox_Type
{
public:
    void set_westBoundLongitude(double value) { m_west = value; }
    const std::optional<double>& get_westBoundLongitude() const { return m_west; }

    void set_eastBoundLongitude(double value) { m_east = value; }
    const std::optional<double>& get_eastBoundLongitude() const { return m_east; }

    void set_southBoundLatitude(double value) { m_south = value; }
    const std::optional<double>& get_southBoundLatitude() const { return m_south; }

    void set_northBoundLatitude(double value) { m_north = value; }
    const std::optional<double>& get_northBoundLatitude() const { return m_north; }

private:
    std::optional<double> m_west;
    std::optional<double> m_east;
    std::optional<double> m_south;
    std::optional<double> m_north;
};
} // namespace gmd
