#pragma once

#include "core/Exporter.h"
#include "utilities/FileName.h"
#include "workflows/vorle/ZoomArea.h"

#include <pugixml.hpp>
#include <sqlapi/SQLAPI.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace IMGJOBS
{
class BatchProgram;
}

namespace UTILITIES
{
class GeometryBase;
class SQLGeometryBuilder;
} // namespace UTILITIES

namespace ORVANE
{
// An image queued for the catalogue server: the EPSG code text the image analysis gave and the
// image's full path.
struct CatalogueImage
{
    UTILITIES::String epsgCode;
    UTILITIES::String path;
};

// Fills the database of the comparison viewer: per record the five-level catalogue tree, the
// example, the comparison of two image sets, the zoom areas with their annotations drawn from
// map documents, filters and metadata, in one transaction. Images the catalogue server does not
// serve yet get pyramids and, at the end of the run, a provider entry in providers.fac and one
// call of the server's add-image service.
class ExporterVORLE : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "VORLE Data-preparation"

    ExporterVORLE();
    ~ExporterVORLE() override;

    static Exporter* createInstance();

    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool initExport(const UTILITIES::StringList& headerLines) override;
    // Registers the queued images at the catalogue server, releases the run's resources, commits
    // and disconnects. False when the integration or the closing failed.
    bool finishExport() override;

    const std::map<UTILITIES::String, CatalogueImage>& getPendingImages() const
    {
        return m_pendingImages;
    }

    // The steps of one record; each runs inside the record's transaction, raises data errors
    // (SAException with native code -1) and lets database errors pass.
    std::int64_t writeTree(const Record& record);
    std::int64_t writeTreeElement(bool insert, std::int64_t treeTypeId, std::int64_t customerId,
                                  const UTILITIES::String& name, std::int64_t parentId,
                                  const UTILITIES::String& fullPath);
    bool writeExample(std::int64_t treeId, const Record& record, std::int64_t& exampleId);
    bool writeComparison(std::int64_t exampleId, std::int64_t leftGroupId,
                         std::int64_t leftDefaultImageId, std::int64_t rightGroupId,
                         std::int64_t rightDefaultImageId, const Record& record,
                         std::int64_t& comparisonId, std::int64_t& defaultComparisonId);
    bool writeDefaultComparison(std::int64_t exampleId, std::int64_t defaultComparisonId);
    // No default zoom area stores NULL.
    bool writeDefaultZoomArea(std::int64_t comparisonId,
                              std::optional<std::int64_t> defaultZoomAreaId);
    bool writeFilters(const UTILITIES::StringList& columnNames, const Record& record,
                      std::int64_t exampleId);
    bool writeMetadata(const UTILITIES::StringList& columnNames, const Record& record,
                       std::int64_t exampleId);
    bool linkTreeToDataAccess(std::int64_t treeId);
    bool linkExampleToDataAccess(std::int64_t exampleId);
    bool linkComparisonToDataAccess(std::int64_t comparisonId);
    std::int64_t nextSequenceValue(const char* sequence);
    // count new values of the sequence in one round trip, ascending: the values count calls of
    // nextSequenceValue would give.
    std::vector<std::int64_t> nextSequenceValues(const char* sequence, std::size_t count);

    bool processImageSet(const UTILITIES::String& imagePath, const UTILITIES::String& sensorType,
                         const UTILITIES::String& defaultStretch, std::int64_t& imageGroupId,
                         std::int64_t& defaultImageId);
    std::int64_t writeImageGroup(const UTILITIES::String& metadataFile, std::int64_t xpathId,
                                 double viewAngle, bool hasAngle);
    std::int64_t writeImages(std::int64_t imageGroupId, const UTILITIES::StringList& files,
                             const UTILITIES::String& defaultStretch);
    // Queues the image file for the catalogue server when providers.fac and the queue lack its
    // provider id (its base name), which it returns.
    UTILITIES::String queueForCatalogue(const UTILITIES::String& file);
    // False when the pyramids could not be built; image then stays empty. Without the image
    // analysis program it stays empty too, and the result is true.
    bool computeImagePyramids(const UTILITIES::String& imagePath, CatalogueImage& image);

    bool writeZoomAreas(std::int64_t comparisonId, const Record& record,
                        std::optional<std::int64_t>& defaultZoomAreaId);
    bool analyseImage(std::int64_t comparisonId, const UTILITIES::String& imagePath,
                      ZoomArea& area);
    bool extractZoomAreaFromMxd(std::int32_t epsgCode, std::int64_t comparisonId,
                                const UTILITIES::FileName& mapDocument,
                                const UTILITIES::String& description, ZoomArea& area);
    bool convertMxdToShape(const UTILITIES::FileName& mapDocument,
                           const UTILITIES::String& outputPath);
    bool readShapeFile(const UTILITIES::String& shapePath,
                       std::vector<std::unique_ptr<UTILITIES::GeometryBase>>& geometries);
    bool boundingBoxFromShapeFile(const UTILITIES::String& shapePath, ZoomArea& area);
    bool annotationsFromArcShape(const UTILITIES::String& shapePath, ZoomArea& area, int pass);
    bool annotationsFromPolygonShape(const UTILITIES::String& shapePath, ZoomArea& area, int pass);
    bool annotationsFromTextShape(const UTILITIES::String& shapePath, ZoomArea& area, int pass);
    std::int64_t writeZoomArea(const ZoomArea& area);
    void writeAnnotations(const ZoomArea& area, std::int64_t zoomAreaId);

    // Appends one PARAM child with NAME and VALUE.
    static bool addProviderParam(pugi::xml_node create, const UTILITIES::String& name,
                                 const UTILITIES::String& value);
    // Appends the provider entries of the queued images to providers.fac, saves it and calls
    // the add-image service once. True, with nothing written or sent, when nothing is queued.
    bool integrateImagesInCatalogue();

private:
    void connectDatabase();
    bool loadProviderConfiguration();
    // The root data folder followed by the record's relative path, canonicalised; a data error
    // when the result does not lie below the root data folder.
    UTILITIES::String pathBelowRoot(const UTILITIES::String& relative);
    void checkBelowRoot(const UTILITIES::String& path, bool strictlyBelow);
    void releaseRunResources();
    // Rolls the record back; reports a failed rollback.
    void rollbackRecord();
    std::int64_t countRows(SACommand& command);

    UTILITIES::String value(const UTILITIES::String& element, const Record& record) const;

    SAConnection m_connection;
    // The statements in the order they get their texts; see the table in the .cpp.
    std::array<SACommand, 43> m_statements;
    std::int64_t m_dataAccessId = 0;
    std::int64_t m_rootTreeId = 0;
    std::array<std::int64_t, 5> m_treeTypeIds{};
    bool m_isInsert = false;
    std::map<UTILITIES::String, UTILITIES::StringList> m_sensorXPaths;
    std::map<UTILITIES::String, std::int64_t> m_xpathIds;
    std::map<UTILITIES::String, std::int64_t> m_filterTypeIds;
    // The tree elements the run has written and linked, by tree type, customer id and parent,
    // with the name and path they hold: a record repeating them sends no statement for them.
    // Elements of the record being written join when it commits.
    struct TreeElement
    {
        std::int64_t id = 0;
        UTILITIES::String name;
        UTILITIES::String fullPath;
    };
    using TreeKey = std::array<std::int64_t, 3>;
    std::map<TreeKey, TreeElement> m_treeElements;
    std::map<TreeKey, TreeElement> m_recordTreeElements;
    UTILITIES::String m_mxdConverter;
    UTILITIES::FileName m_rootDataFolder;
    // The canonical root data folder, ending with "/".
    std::string m_canonicalRoot;
    UTILITIES::String m_footprintShapeName;
    UTILITIES::String m_textShapeName;
    UTILITIES::String m_arcShapeName;
    UTILITIES::String m_polygonShapeName;
    UTILITIES::String m_providerClassName;
    std::unique_ptr<UTILITIES::SQLGeometryBuilder> m_geometryBuilder;
    IMGJOBS::BatchProgram* m_imageAnalysis = nullptr;
    IMGJOBS::BatchProgram* m_shapeReader = nullptr;
    std::set<UTILITIES::String> m_existingProviders;
    std::map<UTILITIES::String, CatalogueImage> m_pendingImages;
    // The images the record being written queues; they join m_pendingImages when it commits.
    std::map<UTILITIES::String, CatalogueImage> m_recordImages;
    pugi::xml_document m_providerDocument;
    pugi::xml_node m_factory;
    UTILITIES::String m_providersFacPath;
    UTILITIES::String m_gdalPath;
};
} // namespace ORVANE
