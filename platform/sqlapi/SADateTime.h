#pragma once

// A date and time of day as the database holds it, without time zone. The fraction of the second
// is in nanoseconds. The default value is 1900-01-01 00:00:00.
class SADateTime
{
public:
    SADateTime() = default;
    SADateTime(int year, int month, int day);
    SADateTime(int year, int month, int day, int hour, int minute, int second,
               unsigned int fraction = 0);

    int GetYear() const { return m_year; }
    int GetMonth() const { return m_month; }
    int GetDay() const { return m_day; }
    int GetHour() const { return m_hour; }
    int GetMinute() const { return m_minute; }
    int GetSecond() const { return m_second; }
    unsigned int Fraction() const { return m_fraction; }

    bool operator==(const SADateTime& other) const = default;

private:
    int m_year = 1900;
    int m_month = 1;
    int m_day = 1;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    unsigned int m_fraction = 0;
};
