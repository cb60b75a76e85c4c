#pragma once

namespace UTILITIES
{
// A time of day as stored: hours, minutes and seconds with fraction.
class Time
{
public:
    Time() = default;
    Time(int hours, int minutes, double seconds)
        : m_hours(hours), m_minutes(minutes), m_seconds(seconds)
    {
    }

    bool operator==(const Time&) const = default;

    int m_hours = 0;
    int m_minutes = 0;
    double m_seconds = 0.0;
};
} // namespace UTILITIES
