#pragma once

#include "Date.h"
#include "Validator.h"

namespace UTILITIES
{
// Accepts a date "dd.mm.yyyy": day 1 to 31, month 1 to 12, a four-character year not below 0.
// The day is not compared with the length of the month (31.02.2013 passes). Keeps the three
// parts of the last accepted text exactly as typed, and the date they make.
class ValidatorDate : public Validator
{
public:
    ValidatorDate(const String& type, bool optional);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    StringList getDescription() const override;

    String getDay() const { return m_day; }
    String getMonth() const { return m_month; }
    String getYear() const { return m_year; }
    // The date read by the last call of validate; false when that call read none (it refused
    // the text, or the text was blank and optional).
    bool getDate(Date& date) const
    {
        date = m_date;
        return m_hasDate;
    }

private:
    bool reject(const String& message);

    String m_separator;
    String m_year;
    String m_month;
    String m_day;
    Date m_date;
    bool m_hasDate = false;
};
} // namespace UTILITIES
