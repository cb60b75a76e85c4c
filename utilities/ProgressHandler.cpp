#include "ProgressHandler.h"

namespace UTILITIES
{
namespace
{
// Nested intervals multiply rounded fractions; a value meant to be whole (50) must not come out
// a hair below it (49.999999) and be cut to the whole number below.
constexpr double ROUNDING_TOLERANCE = 1e-9;
} // namespace

ProgressHandler::ProgressHandler() { pushInterval(0.0, 100.0); }

void ProgressHandler::setStatus(std::string) {}

void ProgressHandler::setStatus(std::wstring) {}

void ProgressHandler::updateProgress(std::uint32_t) {}

void ProgressHandler::pushInterval(double start, double end)
{
    const double relativeScale = (end - start) / 100.0;
    m_intervals.push_back({start, relativeScale, m_offset, m_scale});
    m_offset += start * m_scale;
    m_scale *= relativeScale;
}

void ProgressHandler::popInterval()
{
    if (m_intervals.size() < 2)
        return;
    m_offset = m_intervals.back().parentOffset;
    m_scale = m_intervals.back().parentScale;
    m_intervals.pop_back();
}

void ProgressHandler::replaceInterval(double start, double end)
{
    if (m_intervals.empty())
        return;
    Interval& top = m_intervals.back();
    top.start = start;
    top.relativeScale = (end - start) / 100.0;
    m_offset = top.parentOffset + start * top.parentScale;
    m_scale = top.parentScale * top.relativeScale;
}

void ProgressHandler::setProgress(std::uint32_t step)
{
    double value = m_offset + m_scale * static_cast<double>(step) + ROUNDING_TOLERANCE;
    if (!(value > 0.0)) // also when the intervals gave no number
        value = 0.0;
    else if (value > 100.0)
        value = 100.0;
    updateProgress(static_cast<std::uint32_t>(value));
}
} // namespace UTILITIES
