/*
 * Looks up text parameters and remembers whether a reading has failed. Failures are written to the
 * protocol at once but do not stop the caller, so one run can list several problems before
 * finish() gives the final answer. The parameter map and the protocol are held by reference and
 * must outlive the object.
 */
#include "ProgramParameters.h"

namespace IMGJOBS
{
ProgramParameters::ProgramParameters(const BatchProgram::ParameterMap& parameters,
                                     UTILITIES::Protocol& protocol)
    : m_parameters(parameters), m_protocol(protocol)
{
}

bool ProgramParameters::required(const std::string& key, std::string& value)
{
    if (optional(key, value))
        return true;
    m_protocol.writeLine("Parameter '" + key + "' not found.");
    m_failed = true;
    return false;
}

bool ProgramParameters::optional(const std::string& key, std::string& value) const
{
    const auto found = m_parameters.find(key);
    if (found == m_parameters.end())
        return false;
    value = found->second;
    return true;
}

void ProgramParameters::flag(const std::string& key, bool& value) const
{
    std::string text;
    // The match is exact: "True", "1" or an empty text set the flag to false.
    if (optional(key, text))
        value = text == "true";
}

bool ProgramParameters::has(const std::string& key) const
{
    return m_parameters.find(key) != m_parameters.end();
}

void ProgramParameters::reject(const std::string& message)
{
    m_protocol.writeLine(message);
    m_failed = true;
}

bool ProgramParameters::finish()
{
    if (!m_failed)
        return true;
    m_protocol.writeLine(std::string("Not all required parameters were found."));
    return false;
}

std::string joinTexts(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        // Separators go before each text but the first, so an empty list gives an empty string.
        if (i > 0)
            joined += separator;
        joined += texts[i];
    }
    return joined;
}
} // namespace IMGJOBS
