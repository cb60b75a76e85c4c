#pragma once

#include "sqlapi/SADateTime.h"

#include <string>
#include <string_view>

namespace SQLAPI
{
// Numbers and date-times to and from the text form that the databases exchange. Independent of
// the process locale: a decimal point always, never a decimal comma.
class ValueText
{
public:
    // A whole number, optionally signed, with surrounding blanks.
    static bool parseInteger(std::string_view text, long long& value);
    static bool parseUnsigned(std::string_view text, unsigned long long& value);
    // A decimal or exponent number, "NaN", "Infinity" or "-Infinity".
    static bool parseDouble(std::string_view text, double& value);
    // "YYYY-MM-DD", optionally followed by " " or "T" and "HH:MM[:SS[.fraction]]" and a zone
    // offset (ignored: the value is taken in the session's time zone) or " BC"; or a time of day
    // alone, which keeps the default date.
    static bool parseDateTime(std::string_view text, SADateTime& value);

    static std::string formatInteger(long long value);
    static std::string formatUnsigned(unsigned long long value);
    // Shortest text that reads back as the same double.
    static std::string formatDouble(double value);
    // "YYYY-MM-DD HH:MM:SS" with ".fffffffff" when the fraction is not zero.
    static std::string formatDateTime(const SADateTime& value);
};
} // namespace SQLAPI
