#pragma once

#include "Time.h"
#include "Validator.h"

namespace UTILITIES
{
// Accepts a time of day "hh:mm:ss.sss": hours 0 to 24 (24 included), minutes 0 to 59, seconds
// from 0 to below 60. Keeps the three parts of the last accepted text exactly as typed, and the
// time they make.
class ValidatorTime : public Validator
{
public:
    ValidatorTime(const String& type, bool optional);

    std::unique_ptr<Validator> clone() const override;
    bool validate(const String& text) override;
    StringList getDescription() const override;

    String getHours() const { return m_hours; }
    String getMinutes() const { return m_minutes; }
    String getSeconds() const { return m_seconds; }
    // The time read by the last call of validate; false when that call read none (it refused
    // the text, or the text was blank and optional).
    bool getTime(Time& time) const
    {
        time = m_time;
        return m_hasTime;
    }

private:
    bool reject(const String& message);

    String m_separator;
    String m_hours;
    String m_minutes;
    String m_seconds;
    Time m_time;
    bool m_hasTime = false;
};
} // namespace UTILITIES
