#pragma once

#include "apollo/CatalogService.h"
#include "core/Exporter.h"
#include "utilities/FileName.h"
#include "utilities/Point2D.h"
#include "utilities/SQLGeometryBuilder.h"
#include "workflows/TOLBHistHelper.h"
#include "workflows/TOLBHist_ISOXMLCreator.h"
#include "workflows/WorkflowDatabase.h"

#include <sqlapi/SQLAPI.h>

#include <map>
#include <memory>
#include <vector>

namespace ORVANE
{
// The second stage of the historic-map workflow: rectifies the work image of a map section
// through the control points measured for it, registers the result with its ISO record in the
// results catalogue, marks map and section as processed (status 5) and then removes the work
// image from disk and from the work catalogue.
class ExporterTOLB_HistKartenPost : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "TOLB_HistKartenPost"

    using PointList = std::vector<UTILITIES::Point2D>;
    using Metadata = std::map<UTILITIES::String, UTILITIES::String>;

    ExporterTOLB_HistKartenPost();
    ~ExporterTOLB_HistKartenPost() override;
    static Exporter* createInstance();

    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

private:
    // The point pairs of the section, paired in the order the database returns them. False when
    // a row is no two-coordinate point or the two tables hold different numbers of points.
    bool readControlPoints(long sectionId, PointList& historic, PointList& reference);
    bool readCatalogueImageInfo(const UTILITIES::String& name, UTILITIES::FileName& workImage);
    bool geocodeImage(const UTILITIES::FileName& workImage, const UTILITIES::String& outputFolder,
                      const PointList& historic, const PointList& reference,
                      UTILITIES::FileName& resultImage);
    bool readMapMetadata(long sectionId, Metadata& metadata, long& mapId);
    bool addImageToCatalogue(const UTILITIES::FileName& resultImage,
                             const UTILITIES::String& aggregate, const Metadata& metadata,
                             UTILITIES::String& addedName);
    // Sets status 5 on map and section and commits both together.
    bool setProcessedStatus(long mapId, long sectionId);
    bool removeWorkImage(const UTILITIES::FileName& workImage, const UTILITIES::String& name);
    // Writes the access-error lines and drops the connection without rollback.
    bool databaseFailed(const UTILITIES::String& detail);

    UTILITIES::FileName m_resultFolder;
    std::unique_ptr<UTILITIES::SQLGeometryBuilder> m_geometryBuilder;
    WorkflowDatabase m_database{false};
    SACommand m_referencePointsQuery;
    SACommand m_historicPointsQuery;
    SACommand m_metadataQuery;
    SACommand m_sectionMapQuery;
    SACommand m_mapStatusUpdate;
    SACommand m_sectionStatusUpdate;
    APOLLO_LIB::CatalogService m_workCatalogue;
    APOLLO_LIB::CatalogService m_resultsCatalogue;
    TOLBHistHelper m_helper;
    TOLBHist_ISOXMLCreator m_isoCreator;
};
} // namespace ORVANE
