#pragma once

#include "String.h"

namespace UTILITIES
{
// A calendar date as stored; ranges are checked where texts are parsed, not here.
class Date
{
public:
    Date() = default;
    Date(int day, int month, int year) : m_day(day), m_month(month), m_year(year) {}

    void setDay(int day) { m_day = day; }
    void setMonth(int month) { m_month = month; }
    void setYear(int year) { m_year = year; }
    int getDay() const { return m_day; }
    int getMonth() const { return m_month; }
    int getYear() const { return m_year; }

    // d.m.yyyy without leading zeros.
    String toString() const;

    bool operator==(const Date&) const = default;

    int m_day = 0;
    int m_month = 0;
    int m_year = 0;
};
} // namespace UTILITIES
