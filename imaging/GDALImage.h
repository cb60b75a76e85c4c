#pragma once

#include "Image.h"
#include "utilities/FileName.h"

#include <memory>
#include <vector>

class GDALDataset;

namespace IMAGING
{
// Every raster GDAL reads, and GeoTIFF, ERDAS Imagine and PNG targets (PNG through an
// intermediate GeoTIFF that is copied). Only plain file paths are opened: names beginning
// "/vsi" or holding "://" are refused, so no record reaches the network through GDAL.
class GDALImage : public Image
{
public:
    static const UTILITIES::String TYPE_NAME;        // "GDALImage"
    static const UTILITIES::String GDAL_DRIVER_NAME; // "GDAL_DRIVER_NAME"
    static const UTILITIES::String CREATE_COPY_ONLY; // "CREATE_COPY_ONLY"

    GDALImage();
    explicit GDALImage(RegistryPrototype);
    ~GDALImage() override;

    Image* clone() const override;
    bool readBlock(ImageBuffer& buffer) override;
    // False, and no target left, when the write fails or is cancelled.
    bool writeImage(const std::shared_ptr<Image>& source) override;
    void setBandSelection(const ImageInfo::BandSelection& selection) override;
    void getImportFormats(FormatList& formats) override;
    void getExportFormats(FormatList& formats) override;
    bool openFile(const UTILITIES::String& path) override;
    bool checkExportParameters() override;
    bool createFile(const UTILITIES::String& path) override;
    bool closeFile() override;
    bool writeBlock(ImageBuffer& buffer) override;
    void releaseCachedBlocks() override;
    void releaseCachedTile(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                           std::uint32_t y1) override;

    // The display name of a GDAL driver's short name; empty for a driver the table lacks.
    static UTILITIES::String getDriverDisplayName(const std::string& shortName);

private:
    GDALImage(const GDALImage& other);

    // Removes what createFile made: the target (or the intermediate GeoTIFF).
    void discardTarget();

    GDALDataset* m_dataset = nullptr;
    std::vector<int> m_bandList;
    UTILITIES::FileName m_targetName;
    UTILITIES::String m_targetExtension;
    // The intermediate GeoTIFF of a copy-only format; empty otherwise.
    UTILITIES::String m_intermediate;
};
} // namespace IMAGING
