#pragma once

#include "apollo/CatalogService.h"
#include "apollo/GranuleItem.h"
#include "core/Exporter.h"
#include "utilities/FileName.h"
#include "utilities/Line2D.h"
#include "workflows/VESKA_ISOXMLCreator.h"
#include "workflows/WorkflowDatabase.h"
#include "workflows/quva/CatalogueImageSwap.h"

#include <sqlapi/SQLAPI.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ORVANE
{
// Brings rectified aerial photos and their metadata into the image catalogue. Each record names
// one rectified image (six-digit negative number) with its rectification text file beside it;
// by the processing mode the image is added below the aggregate of its folder, replaces the
// image of the existing entry, or only the entry's metadata are refreshed from table METADATA.
class ExporterQUVADatenupdate : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Datenupdate"

    ExporterQUVADatenupdate();
    ~ExporterQUVADatenupdate() override;
    ExporterQUVADatenupdate(const ExporterQUVADatenupdate&) = delete;
    ExporterQUVADatenupdate& operator=(const ExporterQUVADatenupdate&) = delete;

    static Exporter* create();

    int getSourceSelectionMode() override { return SOURCE_NONE_WITHOUT_PARAMETERS; }
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

    // Reads "scale=" and a four-point "boundingBox=" from the text file; false with the reasons
    // written when either is missing or the file cannot be read.
    bool readRectificationTextFile(const UTILITIES::FileName& text, UTILITIES::Line2D& footprint,
                                   double& scale);

private:
    using Granule = std::shared_ptr<APOLLO_LIB::GranuleItem>;

    // The columns of a METADATA row that the update of an image writes: MASSTAB, then
    // MASSTAB_BERECHNET and the corners ULX_M to LLY_M; empty where NULL.
    struct WrittenValues
    {
        bool read = false; // whether the row was found
        std::optional<long> scale;
        std::array<std::optional<double>, 9> reals;
    };

    UTILITIES::String setting(const UTILITIES::String& key) const;
    bool checkImageFile(const UTILITIES::FileName& image, UTILITIES::Line2D& footprint,
                        double& scale);
    bool checkNegativeNumber(const UTILITIES::FileName& image);
    bool checkMetadataExists(const UTILITIES::String& baseName);
    // Writes scale and footprint into the row; before, when given, receives the values they
    // replace.
    bool updateMetadataRow(const UTILITIES::String& baseName, const UTILITIES::Line2D& footprint,
                           double scale, WrittenValues* before);
    // Puts back the values that updateMetadataRow replaced; a failure is written, no more.
    void restoreMetadataRow(const UTILITIES::String& baseName, const WrittenValues& before);
    void readWrittenValues(const UTILITIES::String& baseName, WrittenValues& values);
    void writeMetadataValues(const UTILITIES::String& baseName, const WrittenValues& values);
    bool loadMetadata(const UTILITIES::FileName& image, bool add, const Granule& entry);
    void fillGranuleFromMetadata(const Granule& entry, SACommand& row);

    bool queryCatalogue(const APOLLO_LIB::CatalogQuery& query, APOLLO_LIB::CatalogItemList& found);
    bool findCatalogueEntry(const UTILITIES::FileName& image, bool add, Granule& entry);
    bool resolveParentAggregate(const Granule& entry, const UTILITIES::FileName& image);
    bool retireCatalogueEntry(const Granule& entry);
    // Marks the georeferenced and rotated variants of the image as of bad quality: they were
    // made from the image that was replaced.
    void markVariantsOutdated(const Granule& entry);
    void removeImageFiles(const UTILITIES::FileName& image);
    // Stages the new image beside the catalogued one and copies the catalogued files aside;
    // original is the entry as the catalogue holds it.
    bool copyImageToCatalogueLocation(const UTILITIES::FileName& image, const Granule& entry,
                                      const Granule& original, CatalogueImageSwap& swap);
    void setGranuleFlags(const Granule& entry);
    bool removeInputFiles(const UTILITIES::FileName& image, bool update);

    // The replacement of an image: stages the new files, swaps them in, retires the entry and
    // adds it again; on a failure the old files, the entry as read and the values of its
    // METADATA row (before) come back, and its variants are left alone.
    bool replaceImage(const UTILITIES::FileName& image, const Granule& entry,
                      const Granule& original, const UTILITIES::Line2D& footprint,
                      const WrittenValues& before);
    // Puts back the old files of a failed replacement, and the old entry when the catalogue no
    // longer holds it as it was; the swap's journal goes once both are back.
    void takeBack(CatalogueImageSwap& swap, bool entryChanged);
    // Writes why a step of the swap failed, and the system's reason.
    void reportSwapFailure(const CatalogueImageSwap& swap);
    // Puts the entry of a journal back into the catalogue: added when missing, else updated.
    bool restoreEntry(const Json::Value& entry);
    // Takes back, or finishes, the replacements that processes of this host left when they
    // ended (killed) in the middle.
    void recoverAbandonedSwaps();
    bool addAndDocument(const Granule& entry, const UTILITIES::Line2D& footprint);

    APOLLO_LIB::CatalogService m_catalogService;
    bool m_catalogueConnected = false;
    WorkflowDatabase m_database;
    SACommand m_existsCommand;
    SACommand m_selectCommand;
    SACommand m_updateCommand;
    VESKA_ISOXMLCreator m_isoCreator;
};
} // namespace ORVANE
