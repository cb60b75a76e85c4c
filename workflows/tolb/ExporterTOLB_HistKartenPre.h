#pragma once

#include "apollo/CatalogService.h"
#include "core/Exporter.h"
#include "utilities/FileName.h"
#include "utilities/Point2D.h"
#include "workflows/TOLBHistHelper.h"
#include "workflows/WorkflowDatabase.h"

#include <sqlapi/SQLAPI.h>

#include <cstdint>
#include <vector>

namespace ORVANE
{
// The first stage of the historic-map workflow: archives each newly scanned map, writes a
// provisionally georeferenced work copy, catalogues it in the work catalogue and registers map,
// metadata and one section in the project database.
class ExporterTOLB_HistKartenPre : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY;   // "TOLB_HistKartenPre"
    static const UTILITIES::String DATEI_PFAD; // "DATEI_PFAD"

    // A class of map scales and the name of its folder and aggregate.
    struct ScaleRange
    {
        std::uint32_t lower;
        std::uint32_t upper;
        UTILITIES::String name;
    };

    ExporterTOLB_HistKartenPre();
    ~ExporterTOLB_HistKartenPre() override;
    static Exporter* createInstance();

    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

    // The size in pixels of the image, through "getImageProperties".
    bool analyseOriginalImage(const UTILITIES::String& image, std::uint32_t& height,
                              std::uint32_t& width);
    // Writes output as input placed axis-parallel at (OffsetX, OffsetY) with Scale map units a
    // pixel, y growing upwards; the corners are the centres of the corner pixels, filled also
    // when the program fails.
    bool geocodeImage(const UTILITIES::String& input, const UTILITIES::String& output,
                      UTILITIES::Point2D& upperLeft, UTILITIES::Point2D& upperRight,
                      UTILITIES::Point2D& lowerRight, UTILITIES::Point2D& lowerLeft);
    // The scale range of "Kartenmassstab" ("SONST" outside every range); false only when the
    // element has no value at all.
    bool scaleRangeFromMapScale(UTILITIES::String& range, const Record& record);
    // The year of "Bearbeitungsstand" (a date d.m.yyyy); false when it is no such date.
    bool yearFromEditingState(UTILITIES::String& year, const Record& record);

    // "ll x,ll y,ur x,ur y,31468", six decimals each.
    static UTILITIES::String extentText(const UTILITIES::Point2D& lowerLeft,
                                        const UTILITIES::Point2D& upperRight);

private:
    bool addImageToCatalogue(const UTILITIES::String& aggregate, const UTILITIES::FileName& image,
                             UTILITIES::String& catalogueName);
    bool addImageToProjectDatabase(const UTILITIES::String& catalogueName,
                                   const UTILITIES::String& mapName,
                                   const UTILITIES::Point2D& lowerLeft,
                                   const UTILITIES::Point2D& upperRight, const Record& record);

    UTILITIES::FileName m_workFolder;
    UTILITIES::FileName m_archiveFolder;
    double m_offsetX = 0.0;
    double m_offsetY = 0.0;
    double m_scale = 1.0;
    WorkflowDatabase m_database{false};
    SACommand m_sequenceQuery;
    SACommand m_mapInsert;
    SACommand m_metadataInsert;
    SACommand m_sectionInsert;
    APOLLO_LIB::CatalogService m_workCatalogue;
    std::vector<ScaleRange> m_scaleRanges;
    TOLBHistHelper m_helper;
};
} // namespace ORVANE
