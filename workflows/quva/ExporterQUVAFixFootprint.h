#pragma once

#include "core/Exporter.h"

namespace ORVANE
{
// Corrects the footprints of aerial photos registered in the catalogue: one "patchFootprint"
// request per record to the customer web application, which patches the catalogue layer.
class ExporterQUVAFixFootprint : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Footprint korrigieren"

    ExporterQUVAFixFootprint();
    ~ExporterQUVAFixFootprint() override;

    static Exporter* createInstance();

    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
};
} // namespace ORVANE
