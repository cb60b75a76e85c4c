#pragma once

#include "utilities/DateTime.h"

namespace gml
{
// A GML 3.2 time period between two instants given in UTC. Its gml:id is not set here: the
// document numbers its periods when it is written, which keeps every id unique in the document.
class c_TimePeriod
{
public:
    void set_beginPosition(const UTILITIES::Date& date, const UTILITIES::Time& time)
    {
        m_begin.m_date.setValue(date);
        m_begin.m_time.setValue(time);
    }
    void set_endPosition(const UTILITIES::Date& date, const UTILITIES::Time& time)
    {
        m_end.m_date.setValue(date);
        m_end.m_time.setValue(time);
    }

    // A position whose date is not set is written as indeterminate ("unknown").
    const UTILITIES::DateTime& get_beginPosition() const { return m_begin; }
    const UTILITIES::DateTime& get_endPosition() const { return m_end; }

private:
    UTILITIES::DateTime m_begin;
    UTILITIES::DateTime m_end;
};
} // namespace gml
