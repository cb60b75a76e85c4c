#pragma once

#include "BatchProgram.h"

#include <string>

namespace IMGJOBS
{
// Reads a program's parameters by the library's common rule: every missing required key and
// every value outside its allowed set is reported with its own line, and finish() closes a
// failed reading with "Not all required parameters were found.".
class ProgramParameters
{
public:
    ProgramParameters(const BatchProgram::ParameterMap& parameters, UTILITIES::Protocol& protocol);

    // Takes the value unchanged; a missing key is reported and fails the reading.
    bool required(const std::string& key, std::string& value);
    // Takes the value when the key is present; value keeps its default otherwise.
    bool optional(const std::string& key, std::string& value) const;
    // A present flag is true only for the text "true"; an absent one keeps its default.
    void flag(const std::string& key, bool& value) const;
    bool has(const std::string& key) const;
    // Reports a value outside its allowed set and fails the reading.
    void reject(const std::string& message);
    // False, after the closing line, when the reading failed.
    bool finish();

private:
    const BatchProgram::ParameterMap& m_parameters;
    UTILITIES::Protocol& m_protocol;
    bool m_failed = false;
};

// Joins texts with a separator (none after the last).
std::string joinTexts(const std::vector<std::string>& texts, const std::string& separator);
} // namespace IMGJOBS
