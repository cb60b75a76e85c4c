#pragma once

#include "exporters/ExporterPrototypes.h"

namespace TESTING
{
// Switches the image-processing environment for the scope of a test.
class ImagineSwitch
{
public:
    explicit ImagineSwitch(bool available) : m_previous(ORVANE::imagineAvailable)
    {
        ORVANE::imagineAvailable = available;
    }
    ~ImagineSwitch() { ORVANE::imagineAvailable = m_previous; }
    ImagineSwitch(const ImagineSwitch&) = delete;
    ImagineSwitch& operator=(const ImagineSwitch&) = delete;

private:
    bool m_previous;
};
} // namespace TESTING
