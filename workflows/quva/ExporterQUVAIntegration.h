#pragma once

#include "ExporterQUVAProcessing.h"

namespace ORVANE
{
// The QUVA processing exporter that also announces every rectified image to the customer web
// application ("addHighResScanImage"), which takes it into the catalogue.
class ExporterQUVAIntegration : public ExporterQUVAProcessing
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Datenintegration"

    ExporterQUVAIntegration();
    ~ExporterQUVAIntegration() override;

    static Exporter* createInstance();

    bool integrateImage(const UTILITIES::FileName& target,
                        const std::vector<double>& footprint) override;
};
} // namespace ORVANE
