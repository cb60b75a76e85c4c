#pragma once

#include "Date.h"
#include "ItemTemplate.h"
#include "Time.h"

namespace UTILITIES
{
// A date-time of which the date, the time, both or neither may be known.
class DateTime
{
public:
    ItemTemplate<Date> m_date;
    ItemTemplate<Time> m_time;
};
} // namespace UTILITIES
