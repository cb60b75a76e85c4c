#pragma once

#include "Mapping.h"
#include "Projection.h"
#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace IMGJOBS
{
// The header of one raster file as the image programs read it: layers, pixel type, layer type,
// size, map information, projection, EPSG code and pyramid files, all of the first layer. Reads
// no pixels and writes nothing beside the file, unless asked to build missing pyramids.
class Image : public UTILITIES::ErrorHandler
{
public:
    // The layer's pixel types 0 to 12; -1 for none.
    using PixelType = int;
    using DescriptorTable = std::vector<std::vector<double>>;

    Image();
    Image(const Image& other) = default;
    Image& operator=(const Image& other) = default;
    ~Image();

    // Reads the header; on failure the header is empty and the error text says why.
    bool open(const std::string& path);
    bool open(const UTILITIES::FileName& path);

    const std::string& getImageFileName() const { return m_imageFileName; }
    std::vector<std::string> getLayerNames() const { return m_layerNames; }
    std::size_t getNLayers() const { return m_layerNames.size(); }
    std::string getLayerType() const { return m_layerType; }
    std::string getDataType() const { return m_dataType; }
    std::string getDataCategory() const { return m_dataCategory; }
    const std::string& getRRDAlgorithm() const { return m_rrdAlgorithm; }
    const std::vector<std::string>& getRRDFiles() const { return m_rrdFiles; }
    const Projection& getProjection() const { return m_projection; }
    const Mapping& getMapping() const { return m_mapping; }
    std::uint32_t getNCols() const { return m_nCols; }
    std::uint32_t getNRows() const { return m_nRows; }
    std::uint32_t getBpp() const { return m_bpp; }
    std::int32_t getEPSGCode() const { return m_epsgCode; }
    void setComputeMissingPyramids(bool compute) { m_computeMissingPyramids = compute; }
    bool getComputeMissingPyramids() const { return m_computeMissingPyramids; }

    // One row per table row, one value per layer. Never fails: a missing column leaves its
    // reason in the error text ("DescriptorTable '<name>' nicht vorhanden.").
    DescriptorTable getDescriptorTable(const std::string& tableName);
    DescriptorTable getHistogram();

    bool transformFile2Map(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out);
    bool transformFile2Map(const std::vector<UTILITIES::Point2D>& in,
                           std::vector<UTILITIES::Point2D>& out);
    bool transformFile2Map(const UTILITIES::Point2D& in, UTILITIES::Point2D& out);
    bool transformMap2File(const IMAGINE::CoordinateArray& in, IMAGINE::CoordinateArray& out);
    bool transformMap2File(const std::vector<UTILITIES::Point2D>& in,
                           std::vector<UTILITIES::Point2D>& out);
    bool transformMap2File(const UTILITIES::Point2D& in, UTILITIES::Point2D& out);

    // -1 for a name outside the table.
    static PixelType translateStringToEGDA_TYP(const std::string& name);
    // "Unknown" and 0 bits for a type outside the table.
    static std::string translateEGDA_TYPEtoString(PixelType type, std::uint32_t& bitsPerPixel);
    static bool isSupportedDataType(const std::string& name);
    static bool isSupportedDataType(PixelType type);
    // The 13 names in ascending byte order.
    static std::vector<std::string> getListOfSupportedDataTypes();

protected:
    static void initTranslationMaps();
    bool readHeader(const std::string& path);
    void resetHeader();

    static std::map<std::string, PixelType> m_String2EgdaPixelMap;
    static std::map<PixelType, std::string> m_EgdaPixelMap2String;
    static std::map<PixelType, std::uint32_t> m_EgdaPixelMap2BPP;

private:
    std::string m_imageFileName;
    std::vector<std::string> m_layerNames;
    std::string m_layerType;
    std::string m_dataType;
    std::string m_dataCategory;
    std::string m_rrdAlgorithm = "Unknown";
    std::vector<std::string> m_rrdFiles;
    Projection m_projection;
    Mapping m_mapping;
    std::uint32_t m_nCols = 0;
    std::uint32_t m_nRows = 0;
    std::uint32_t m_bpp = 0;
    std::int32_t m_epsgCode = -1;
    bool m_computeMissingPyramids = false;
};
} // namespace IMGJOBS
