#pragma once

#include "utilities/Date.h"
#include "utilities/Time.h"

namespace gco
{
// A date property: a calendar date (gco:Date), a date with time of day (gco:DateTime) or a date
// declared unknown (gco:Date with xsi:nil). Values are kept as numbers, so that the document always
// carries the zero-padded XML Schema forms (2010-05-17, 2010-05-17T08:30:00).
class c_Date_PropertyType
{
public:
    enum class Choice
    {
        NONE,
        DATE,
        DATE_TIME,
        NIL_DATE
    };

    void set_Date(const UTILITIES::Date& date)
    {
        m_choice = Choice::DATE;
        m_date = date;
        m_time = UTILITIES::Time();
    }
    void set_DateTime(const UTILITIES::Date& date, const UTILITIES::Time& time)
    {
        m_choice = Choice::DATE_TIME;
        m_date = date;
        m_time = time;
    }
    void set_nilDate()
    {
        m_choice = Choice::NIL_DATE;
        m_date = UTILITIES::Date();
        m_time = UTILITIES::Time();
    }

    // NONE until one of the setters ran; such a property is written as missing.
    Choice get_choice() const { return m_choice; }
    const UTILITIES::Date& get_Date() const { return m_date; }
    // Meaningful for DATE_TIME only.
    const UTILITIES::Time& get_Time() const { return m_time; }

private:
    Choice m_choice = Choice::NONE;
    UTILITIES::Date m_date;
    UTILITIES::Time m_time;
};
} // namespace gco
