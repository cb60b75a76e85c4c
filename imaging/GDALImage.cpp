/*
 * Reads and writes raster files through GDAL. openFile first checks that a name, and whatever a
 * virtual file refers to, lies in the file system, then fills the image description from the
 * dataset; readBlock serves windows of it for the selected bands. For an export, createFile makes
 * the dataset with its georeferencing and writeImage fills it block by block from a source image
 * through the pixel modifier. Formats that GDAL can only produce by copying are first written to
 * an intermediate TIFF, which writeImage converts at the end. m_dataset is the open file in both
 * directions, and m_intermediate, when not empty, names a file this object has to remove.
 */
#include "GDALImage.h"

#include "DataTypes.h"
#include "GdalEnvironment.h"
#include "GeoHelper.h"
#include "utilities/FileSystem.h"
#include "utilities/GeoTransform.h"
#include "utilities/StringHelpers.h"
#include "utilities/TemporaryFile.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <cpl_minixml.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace IMAGING
{
const UTILITIES::String GDALImage::TYPE_NAME = UTXT("GDALImage");
// Names of two control items in a format's settings. createFile and writeImage read them to pick
// the driver and the way of writing, and createFile keeps them out of the options passed to GDAL.
const UTILITIES::String GDALImage::GDAL_DRIVER_NAME = UTXT("GDAL_DRIVER_NAME");
const UTILITIES::String GDALImage::CREATE_COPY_ONLY = UTXT("CREATE_COPY_ONLY");

namespace
{
// Pairs GDAL's short driver name with the text shown to users.
struct DriverRow
{
    const char* key;
    const UTILITIES::Char* displayName;
};

// The keys must match GDAL's short names exactly, including case, as getDriverDisplayName compares
// them as plain strings. A driver missing here does no harm: openFile then leaves the format
// description as it is.
const DriverRow DRIVER_NAMES[] = {
    {"AAIGrid", UTXT("Arc/Info ASCII Grid")},
    {"ACE2", UTXT("ACE2")},
    {"ADRG", UTXT("ADRG/ARC Digitilized Raster Graphics")},
    {"AIG", UTXT("Arc/Info Binary Grid")},
    {"AIRSAR", UTXT("AirSAR Polarimetric Image")},
    {"BLX", UTXT("Magellan topo (.blx)")},
    {"BAG", UTXT("Bathymetry Attributed Grid")},
    {"BMP", UTXT("MS Windows Device Independent Bitmap")},
    {"BSB", UTXT("Maptech BSB Nautical Charts")},
    {"BT", UTXT("VTP .bt (Binary Terrain) 1.3 Format")},
    {"CEOS", UTXT("CEOS Image")},
    {"COASP", UTXT("DRDC COASP SAR Processor Raster")},
    {"COSAR", UTXT("COSAR Annotated Binary Matrix (TerraSAR-X)")},
    {"CPG", UTXT("Convair PolGASP")},
    {"CTG", UTXT("USGS LULC Composite Theme Grid")},
    {"DIMAP", UTXT("SPOT DIMAP")},
    {"DIPEx", UTXT("DIPEx")},
    {"DODS", UTXT("DAP 3.x servers")},
    {"DOQ1", UTXT("USGS DOQ (Old Style)")},
    {"DOQ2", UTXT("USGS DOQ (New Style)")},
    {"DTED", UTXT("DTED Elevation Raster")},
    {"E00GRID", UTXT("Arc/Info Export E00 GRID")},
    {"ECRGTOC", UTXT("ECRG TOC format")},
    {"ECW", UTXT("ERDAS Compressed Wavelets")},
    {"EHdr", UTXT("ESRI .hdr Labelled")},
    {"EIR", UTXT("Erdas Imagine Raw")},
    {"ELAS", UTXT("ELAS")},
    {"ENVI", UTXT("ENVI .hdr Labelled")},
    {"EPSILON", UTXT("Epsilon wavelets")},
    {"ERS", UTXT("ERMapper .ers Labelled")},
    {"ESAT", UTXT("Envisat Image Format")},
    {"FAST", UTXT("EOSAT FAST Format")},
    {"FIT", UTXT("FIT Image")},
    {"FITS", UTXT("Flexible Image Transport System")},
    {"FujiBAS", UTXT("Fuji BAS Scanner Image")},
    {"GENBIN", UTXT("Generic Binary (.hdr Labelled)")},
    {"GEORASTER", UTXT("Oracle Spatial GeoRaster")},
    {"GFF", UTXT("Ground-based SAR Applications Testbed File Format (.gff)")},
    {"GIF", UTXT("Graphics Interchange Format (.gif)")},
    {"GRIB", UTXT("GRIdded Binary (.grb, .grb2)")},
    {"GMT", UTXT("GMT NetCDF Grid Format")},
    {"GRASS", UTXT("GRASS Database Rasters")},
    {"GRASSASCIIGrid", UTXT("GRASS ASCII Grid")},
    {"GSAG", UTXT("Golden Software ASCII Grid (.grd)")},
    {"GSBG", UTXT("Golden Software Binary Grid (.grd)")},
    {"GS7BG", UTXT("Golden Software 7 Binary Grid (.grd)")},
    {"GSC", UTXT("GSC Geogrid")},
    {"GTA", UTXT("Generic Tagged Arrays (.gta)")},
    {"GTiff", UTXT("TIFF / GeoTIFF")},
    {"GTX", UTXT("NOAA Vertical Datum .GTX")},
    {"GXF", UTXT("GeoSoft Grid Exchange Format")},
    {"HDF4", UTXT("Hierarchical Data Format Release 4")},
    {"HDF5", UTXT("Hierarchical Data Format Release 5")},
    {"HF2", UTXT("HF2/HFZ heightfield raster")},
    {"HFA", UTXT("Erdas Imagine")},
    {"IDA", UTXT("Image Data and Analysis")},
    {"ILWIS", UTXT("ILWIS Raster Map")},
    {"INGR", UTXT("Intergraph Raster")},
    {"ISIS2", UTXT("USGS Astrogeology ISIS cube (Version 2)")},
    {"ISIS3", UTXT("USGS Astrogeology ISIS cube (Version 3)")},
    {"JAXAPALSAR", UTXT("JAXA PALSAR Product Reader (Level 1.1/1.5)")},
    {"JDEM", UTXT("Japanese DEM (.mem)")},
    {"JPEG", UTXT("JPEG JFIF (.jpg)")},
    {"JPEGLS", UTXT("JPEG-LS")},
    {"JPEG2000", UTXT("JPEG2000")},
    {"JP2ECW", UTXT("JPEG2000")},
    {"JP2KAK", UTXT("JPEG2000")},
    {"JP2MrSID", UTXT("JPEG2000")},
    {"JP2OpenJPEG", UTXT("JPEG2000")},
    {"JPIPKAK", UTXT("JPIP (based on Kakadu)")},
    {"KMLSUPEROVERLAY", UTXT("Kml Super Overlay")},
    {"L1B", UTXT("NOAA Polar Orbiter Level 1b Data Set")},
    {"LAN", UTXT("Erdas .LAN/.GIS")},
    {"LCP", UTXT("FARSITE v.4 Landscape File (.lcp)")},
    {"Leveller", UTXT("Leveller heightfield")},
    {"LOSLAS", UTXT("NADCON .los/.las Datum Grid Shift")},
    {"MBTiles", UTXT("MBTiles")},
    {"MEM", UTXT("In Memory Raster")},
    {"MFF", UTXT("Vexcel MFF Raster")},
    {"MFF2 (HKV)", UTXT("Vexcel MFF2")},
    {"MG4Lidar", UTXT("MrSID Generation 4 / Lidar (.sid)")},
    {"MrSID", UTXT("Multi-resolution Seamless Image Database (MrSID)")},
    {"MSG", UTXT("MSG HRIT Data")},
    {"MSGN", UTXT("EUMETSAT Archive native (.nat)")},
    {"NDF", UTXT("NLAPS Data Format")},
    {"NGSGEOID", UTXT("NOAA NGS Geoid Height Grids")},
    {"NITF", UTXT("National Imagery Transmission Format")},
    {"netCDF", UTXT("Network Common Data Format")},
    {"NTv2", UTXT("NTv2 Datum Grid Shift")},
    {"NWT_GRC", UTXT("Northwood Classified Grid Format .grc/.tab")},
    {"NWT_GRD", UTXT("Northwood Numeric Grid Format .grd/.tab")},
    {"OGDI", UTXT("OGDI Bridge")},
    {"OZI", UTXT("OziExplorer Image File")},
    {"PAux", UTXT("PCI .aux Labelled")},
    {"PCIDSK", UTXT("PCIDSK Database File")},
    {"PCRaster", UTXT("PCRaster Raster File")},
    {"PDF", UTXT("Geospatial PDF")},
    {"PDS", UTXT("NASA Planetary Data System")},
    {"PNG", UTXT("Portable Network Graphics")},
    {"PostGISRaster", UTXT("PostGIS Raster driver")},
    {"PNM", UTXT("Portable Pixmap Format (netpbm)")},
    {"R", UTXT("R Object Data Store")},
    {"RASDAMAN", UTXT("RASDAMAN")},
    {"Rasterlite", UTXT("Rasterlite")},
    {"RIK", UTXT("Swedish Grid RIK (.rik)")},
    {"RMF", UTXT("Raster Matrix Format")},
    {"RPFTOC", UTXT("Raster Product Format TOC format")},
    {"RS2", UTXT("RadarSat 2 XML Product")},
    {"RST", UTXT("Idrisi Raster A.1")},
    {"SAGA", UTXT("SAGA GIS Binary Grid (.sdat, .sg-grd-z)")},
    {"SAR_CEOS", UTXT("CEOS SAR Image")},
    {"SDE", UTXT("ESRI ArcSDE")},
    {"SDTS", UTXT("SDTS Raster")},
    {"SGI", UTXT("SGI Image File Format 1.0")},
    {"SNODAS", UTXT("Snow Data Assimilation System")},
    {"SRP", UTXT("Standard Raster Product (ASRP/USRP)")},
    {"SRTMHGT", UTXT("SRTMHGT File Format")},
    {"TERRAGEN", UTXT("Terragen heightfield")},
    {"TIL", UTXT("EarthWatch .TIL")},
    {"TSX", UTXT("TerraSAR-X Product")},
    {"USGSDEM", UTXT("USGS Optional ASCII DEM (and CDED)")},
    {"VRT", UTXT("GDAL Virtual")},
    {"WCS", UTXT("OGC Web Coverage Service")},
    {"WEBP", UTXT("WEBP")},
    {"WMS", UTXT("OGC Web Map Service")},
    {"XPM", UTXT("X11 PixMap Format")},
    {"XYZ", UTXT("ASCII Gridded XYZ")},
    {"ZMap", UTXT("ZMap Plus Grid")},
};

// GDAL also takes virtual file names, URLs, connection strings ("PG:...") and inline XML as
// names; a record's path must name a file or folder of the file system and nothing else.
bool isPlainPath(const std::string& path)
{
    // The "/vsi" test looks only at the start of the name, while "://" is refused anywhere in it.
    return path.rfind("/vsi", 0) != 0 && path.find("://") == std::string::npos;
}

// Connection strings and inline XML pass isPlainPath but fail here, because no file has such a
// name. Folders are accepted, since some raster formats are opened by their folder.
bool isExistingPlainPath(const std::string& path)
{
    struct stat status;
    return isPlainPath(path) && ::stat(path.c_str(), &status) == 0;
}

// The band is needed for bytes only: GDT_Byte alone doesn't tell signed from unsigned, the
// PIXELTYPE metadata of the band does. Types without a counterpart, such as complex numbers, are
// handled as unsigned bytes, and GDAL converts the samples while reading.
DataType fromGdalType(GDALDataType type, GDALRasterBand* band)
{
    switch (type)
    {
    case GDT_Byte:
    {
        const char* pixelType = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        if (pixelType != nullptr && EQUAL(pixelType, "SIGNEDBYTE"))
            return DT_SIGNED_8BIT;
        return DT_UNSIGNED_8BIT;
    }
    case GDT_UInt16:
        return DT_UNSIGNED_16BIT;
    case GDT_Int16:
        return DT_SIGNED_16BIT;
    case GDT_UInt32:
        return DT_UNSIGNED_32BIT;
    case GDT_Int32:
        return DT_SIGNED_32BIT;
    case GDT_Float32:
    case GDT_Float64:
        // Float64 is read as Float32: as bytes its values would be clamped to 0..255.
        return DT_FLOAT_32BIT;
    default:
        return DT_UNSIGNED_8BIT;
    }
}

// Signed 8 bit is transferred as bytes, unchanged; the file's band is marked SIGNEDBYTE.
GDALDataType toGdalType(DataType type)
{
    // Both 8 bit types end in the default branch. createFile adds the SIGNEDBYTE mark for the
    // signed one, which fromGdalType reads back.
    switch (type)
    {
    case DT_UNSIGNED_16BIT:
        return GDT_UInt16;
    case DT_SIGNED_16BIT:
        return GDT_Int16;
    case DT_UNSIGNED_32BIT:
        return GDT_UInt32;
    case DT_SIGNED_32BIT:
        return GDT_Int32;
    case DT_FLOAT_32BIT:
        return GDT_Float32;
    default:
        return GDT_Byte;
    }
}

// Meanings without a counterpart, such as the CMYK bands, become CI_UNDEFINED; createFile doesn't
// write those back.
ColorInterpretation fromGdalColour(GDALColorInterp colour)
{
    switch (colour)
    {
    case GCI_GrayIndex:
        return CI_GREY;
    case GCI_RedBand:
        return CI_RED;
    case GCI_GreenBand:
        return CI_GREEN;
    case GCI_BlueBand:
        return CI_BLUE;
    case GCI_AlphaBand:
        return CI_ALPHA;
    case GCI_PaletteIndex:
        return CI_PALETTE_INDEX;
    default:
        return CI_UNDEFINED;
    }
}

GDALColorInterp toGdalColour(ColorInterpretation colour)
{
    switch (colour)
    {
    case CI_GREY:
        return GCI_GrayIndex;
    case CI_RED:
        return GCI_RedBand;
    case CI_GREEN:
        return GCI_GreenBand;
    case CI_BLUE:
        return GCI_BlueBand;
    case CI_ALPHA:
        return GCI_AlphaBand;
    case CI_PALETTE_INDEX:
        return GCI_PaletteIndex;
    default:
        return GCI_Undefined;
    }
}

// The code of the dataset's own coordinate system: projected stays projected.
std::int32_t epsgCodeOf(const OGRSpatialReference* reference)
{
    // A missing or empty coordinate system is a normal case for plain images and gives
    // NO_EPSG_CODE.
    if (reference == nullptr || reference->IsEmpty())
        return NO_EPSG_CODE;
    // AutoIdentifyEPSG changes the object it is called on, and this one belongs to the dataset, so
    // the work is done on a copy.
    OGRSpatialReference copy(*reference);
    copy.AutoIdentifyEPSG();
    const char* authority = copy.GetAuthorityName(nullptr);
    const char* code = copy.GetAuthorityCode(nullptr);
    // A code from another authority must not be taken for an EPSG code, even though it is a number
    // as well.
    if (authority != nullptr && code != nullptr && EQUAL(authority, "EPSG"))
        return std::atoi(code);
    // Only a geographic system gets this second try. For a projected one the call would give the
    // code of its underlying geographic system, which describes other coordinates.
    if (copy.IsGeographic())
    {
        const int geographic = copy.GetEPSGGeogCS();
        return geographic > 0 ? geographic : NO_EPSG_CODE;
    }
    return NO_EPSG_CODE;
}

std::string narrow(const UTILITIES::String& text) { return UTILITIES::wideToNarrow(text); }

// A new, empty file beside the target, created exclusively so that no file of the user's is
// overwritten. Empty, with errno set, when none could be made.
UTILITIES::String makeIntermediateName(const UTILITIES::FileName& target)
{
    // The empty file stays on disk to hold the name, and only its descriptor is closed. The caller
    // has to remove the file.
    std::string temporary;
    const int fd = UTILITIES::createTemporaryFor(narrow(target.getFullPath()), temporary);
    if (fd < 0)
        return {};
    ::close(fd);
    return UTILITIES::narrowToWide(temporary);
}

// Names in a VRT that GDAL would open: its sources, warped datasets, overviews and masks.
void collectVrtSources(const CPLXMLNode* node, const std::string& folder,
                       std::vector<std::string>& sources)
{
    // Walks the siblings in this loop and the children by recursion, so the names are found at any
    // nesting depth of the XML.
    for (; node != nullptr; node = node->psNext)
    {
        if (node->eType != CXT_Element)
            continue;
        if (EQUAL(node->pszValue, "SourceFilename") || EQUAL(node->pszValue, "SourceDataset"))
        {
            std::string name = CPLGetXMLValue(node, nullptr, "");
            // A relative name counts from the folder of the VRT and not from the working
            // directory: "a.tif" in "/data/x.vrt" becomes "/data/a.tif". The folder passed in ends
            // with a slash or is empty.
            if (CPLTestBool(CPLGetXMLValue(node, "relativeToVRT", "0")) && !name.empty() &&
                name.front() != '/')
                name = folder + name;
            sources.push_back(name);
        }
        collectVrtSources(node->psChild, folder, sources);
    }
}

// Empty when the file reads only files of the file system; else the name it would reach out to.
// A VRT's sources must be existing plain files, each checked in turn; service descriptions
// (WMS, WMTS, WCS) always reach a server.
std::string firstNonLocalSource(const std::string& path, int depth)
{
    // The kind of file is told from its first 4096 bytes, so that a large raster isn't read as a
    // whole. head shrinks to the bytes actually read. A file that can't be opened yields no name
    // here and is left for GDAL to reject.
    std::string head(4096, '\0');
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return {};
        head.resize(std::fread(head.data(), 1, head.size(), file));
        std::fclose(file);
    }
    // These descriptions name a server and no file, so the description's own path is returned as
    // the thing refused.
    for (const char* service : {"<GDAL_WMS", "<GDAL_WMTS", "<WCS_GDAL", "<GDAL_WCS"})
        if (head.find(service) != std::string::npos)
            return path;
    if (head.find("<VRTDataset") == std::string::npos)
        return {};
    // Ends the recursion for VRT files that refer to each other. A VRT naming itself is followed
    // at depths 0 to 8 and refused at depth 9.
    if (depth > 8)
        return path;
    CPLXMLTreeCloser tree(CPLParseXMLFile(path.c_str()));
    if (!tree)
        return {};
    // The slash is kept, as collectVrtSources puts names directly behind the folder. A path
    // without a slash gives an empty folder, and its relative names then stay as they are.
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::vector<std::string> sources;
    collectVrtSources(tree.get(), folder, sources);
    for (const std::string& source : sources)
    {
        struct stat status
        {
        };
        // Stricter than isExistingPlainPath: a source must be a regular file, so folders and
        // devices are refused too. An empty source is refused by this test, but returned as an
        // empty name.
        if (source.empty() || !isPlainPath(source) || ::stat(source.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode))
            return source;
        // A source may itself be a VRT, so it goes through the same check one level deeper. The
        // first name found ends the search.
        std::string nested = firstNonLocalSource(source, depth + 1);
        if (!nested.empty())
            return nested;
    }
    return {};
}

// The optional flag goes to the validator, while hidden concerns the item; the SPARSE_OK item uses
// both.
void addStringItem(UTILITIES::Settings& settings, const UTILITIES::Char* name, int order,
                   const UTILITIES::Char* label, const UTILITIES::Char* value,
                   const UTILITIES::Char* description, bool hidden, bool optional,
                   const UTILITIES::StringList& values)
{
    settings.addItem(
        name, order, label, value, description, hidden, false, false,
        UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, optional, values));
}

// Minimum and maximum are passed as text, the form in which the validator takes its limits. The
// items are optional.
void addIntegerItem(UTILITIES::Settings& settings, const UTILITIES::Char* name, int order,
                    const UTILITIES::Char* label, const UTILITIES::Char* value,
                    const UTILITIES::Char* description, const UTILITIES::Char* minimum,
                    const UTILITIES::Char* maximum)
{
    settings.addItem(
        name, order, label, value, description, false, false, false,
        UTILITIES::createValidator(UTILITIES::Validator::INTEGER_TYPE, true, {minimum, maximum}));
}

// createFile refuses a format that lacks either item, so a new export format has to call this as
// well.
void addControlItems(UTILITIES::Settings& settings, const UTILITIES::Char* driver, bool copyOnly)
{
    addStringItem(settings, UTXT("GDAL_DRIVER_NAME"), 500, UTXT("gdal driver name"), driver,
                  UTXT("The driver to be used by GDAL."), true, false, {});
    settings.addItem(
        UTXT("CREATE_COPY_ONLY"), 501, UTXT("create copy only"),
        copyOnly ? UTXT("true") : UTXT("false"),
        UTXT("Indicates if the driver can create a new file directly or by copy only."), true,
        false, false, UTILITIES::createValidator(UTILITIES::Validator::BOOLEAN_TYPE, false, {}));
}
// Counts samples of one element type into buckets of width one starting at typeMin; samples
// beyond the last bucket go into it, as GDAL counts them with out-of-range samples included.
template <typename T>
void countBlock(const void* data, int blockWidth, int columns, int rows, double typeMin,
                std::vector<GUIntBig>& counts)
{
    // With typeMin 0 and 255 buckets, sample 0 goes to index 0, while samples 254 and 255 both go
    // to index 254.
    const T* samples = static_cast<const T*>(data);
    const long long offset = static_cast<long long>(typeMin);
    const long long last = static_cast<long long>(counts.size()) - 1;
    for (int y = 0; y < rows; ++y)
    {
        // The step from row to row is the full block width even where columns is smaller, because
        // GDAL keeps blocks cut by the image edge at full size in memory.
        const T* row = samples + static_cast<std::ptrdiff_t>(y) * blockWidth;
        for (int x = 0; x < columns; ++x)
        {
            const long long index = static_cast<long long>(row[x]) - offset;
            ++counts[static_cast<std::size_t>(std::clamp(index, 0LL, last))];
        }
    }
}

// The approximate histogram of a band without overviews, over the same sampled blocks and with
// the same counts as GDAL's approximate GetHistogram, for the integer types whose buckets are one
// value wide (the only ones that get a histogram). GDAL's own loop takes every sample through a
// floating-point bucket computation and costs several times the block reads. False, counts
// untouched, where GDAL must count itself: other types, signed bytes, arbitrary overviews, a
// no-data value, another bucket width, a block that cannot be read.
bool sampledHistogram(GDALRasterBand* band, double typeMin, double typeMax, int buckets,
                      std::vector<GUIntBig>& counts)
{
    // The rows of tests up to the loop sort out the cases in which the counts would differ from
    // GDAL's; the caller then falls back to GetHistogram.
    const GDALDataType type = band->GetRasterDataType();
    if (type != GDT_Byte && type != GDT_UInt16 && type != GDT_Int16)
        return false;
    const char* pixelType = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    int hasNoData = 0;
    band->GetNoDataValue(&hasNoData);
    // The last condition means buckets exactly one value wide, which countBlock relies on when it
    // uses the sample minus typeMin as the index.
    if ((pixelType != nullptr && EQUAL(pixelType, "SIGNEDBYTE")) || hasNoData ||
        band->HasArbitraryOverviews() || buckets <= 0 ||
        static_cast<double>(buckets) != typeMax - typeMin)
        return false;
    int blockWidth = 0;
    int blockHeight = 0;
    band->GetBlockSize(&blockWidth, &blockHeight);
    if (blockWidth <= 0 || blockHeight <= 0)
        return false;
    const int width = band->GetXSize();
    const int height = band->GetYSize();
    // Rounded up, so that cut blocks at the right and bottom count too: 1000 columns in blocks of
    // 256 give (1000 + 255) / 256 = 4.
    const int blocksPerRow = (width + blockWidth - 1) / blockWidth;
    const int blocksPerColumn = (height + blockHeight - 1) / blockHeight;
    // About the square root of the block count is both the step and the number of blocks read.
    // With 4 by 4 blocks the step is 4, equal to a row, and is raised to 5; blocks 0, 5, 10 and 15
    // are then read, which lie on the diagonal.
    int sampleRate = static_cast<int>(
        std::max(1.0, std::sqrt(static_cast<double>(blocksPerRow) * blocksPerColumn)));
    // As GDAL: a square raster would otherwise be probed in its first column of blocks only.
    if (sampleRate == blocksPerRow && blocksPerRow > 1)
        ++sampleRate;
    // Counting goes into a vector of its own, so that a block failing halfway leaves the caller's
    // counts at zero for GetHistogram.
    std::vector<GUIntBig> sampled(static_cast<std::size_t>(buckets), 0);
    const long long blockCount = static_cast<long long>(blocksPerRow) * blocksPerColumn;
    for (long long block = 0; block < blockCount; block += sampleRate)
    {
        const int blockY = static_cast<int>(block / blocksPerRow);
        const int blockX = static_cast<int>(block - static_cast<long long>(blocksPerRow) * blockY);
        // The block comes back locked, which keeps it in GDAL's cache while it is counted. Each
        // block obtained must be released by DropLock below, or the cache could never free it.
        GDALRasterBlock* locked = band->GetLockedBlockRef(blockX, blockY);
        if (locked == nullptr)
            return false;
        // Leaves out the padding of cut blocks: with 1000 columns and blocks of 256, the block in
        // column 3 has 1000 - 768 = 232 valid columns.
        const int columns = std::min(width - blockWidth * blockX, blockWidth);
        const int rows = std::min(height - blockHeight * blockY, blockHeight);
        const void* data = locked->GetDataRef();
        if (type == GDT_Byte)
            countBlock<GByte>(data, blockWidth, columns, rows, typeMin, sampled);
        else if (type == GDT_UInt16)
            countBlock<GUInt16>(data, blockWidth, columns, rows, typeMin, sampled);
        else
            countBlock<GInt16>(data, blockWidth, columns, rows, typeMin, sampled);
        locked->DropLock();
    }
    counts = std::move(sampled);
    return true;
}

// Lets a long read stop early when the image's progress handler (the viewer) asks to cancel.
int CPL_STDCALL stopWhenCanceled(double, const char*, void* data)
{
    // GDAL calls this during the transfer and aborts it on FALSE. readBlock passes the image
    // itself as data.
    return static_cast<const Image*>(data)->getProgressHandler()->isCanceled() ? FALSE : TRUE;
}
} // namespace

// An image meant for use initialises GDAL. The constructor taking a RegistryPrototype leaves that
// out, so objects made with it must not be expected to have the drivers ready.
GDALImage::GDALImage() : GDALImage(RegistryPrototype()) { initGdal(); }

GDALImage::GDALImage(RegistryPrototype) : Image(TYPE_NAME, UTXT("GDAL library")) {}

// The open dataset isn't taken over, so a clone has to open its file itself. The band selection is
// set again because m_bandList, which readBlock needs, is derived from it.
GDALImage::GDALImage(const GDALImage& other) : Image(other)
{
    setBandSelection(other.getImageInfo().getBandSelection());
}

GDALImage::~GDALImage()
{
    // The dataset goes first: closing it may still write to the intermediate file, which is
    // removed afterwards.
    if (m_dataset != nullptr)
    {
        GdalMessageScope scope(m_protocol);
        GDALClose(m_dataset);
    }
    // An export that never reached writeImage leaves no intermediate file behind.
    if (!m_intermediate.empty())
        UTILITIES::removeFile(m_intermediate);
}

Image* GDALImage::clone() const { return new GDALImage(*this); }

UTILITIES::String GDALImage::getDriverDisplayName(const std::string& shortName)
{
    // Built on the first call and kept for later ones; initialising a local static is thread-safe
    // in C++.
    static const std::map<std::string, UTILITIES::String> table = []
    {
        std::map<std::string, UTILITIES::String> rows;
        for (const DriverRow& row : DRIVER_NAMES)
            rows.emplace(row.key, row.displayName);
        return rows;
    }();
    auto it = table.find(shortName);
    return it == table.end() ? UTILITIES::String() : it->second;
}

void GDALImage::setBandSelection(const ImageInfo::BandSelection& selection)
{
    // The base class comes first, as the list is built from the selection it has stored. GDAL
    // counts bands from 1 and the selection from 0, so 0, 1, 2 becomes 1, 2, 3.
    Image::setBandSelection(selection);
    m_bandList.clear();
    for (std::uint16_t band : getImageInfo().getBandSelection())
        m_bandList.push_back(band + 1);
}

void GDALImage::getImportFormats(FormatList& formats)
{
    // openFile doesn't consult this list: GDAL chooses the driver itself, so other formats open as
    // well.
    formats.push_back(createFormat(UTXT("tif"), UTXT("TIFF Images"), UTXT("tif")));
    formats.push_back(createFormat(UTXT("png"), UTXT("PNG Images"), UTXT("png")));
    formats.push_back(createFormat(UTXT("jpg"), UTXT("JPEG Images"), UTXT("jpg")));
    formats.push_back(createFormat(UTXT("img"), UTXT("ERDAS Imagine Images"), UTXT("img")));
}

void GDALImage::getExportFormats(FormatList& formats)
{
    // Apart from the control items, the item names are GDAL creation options and are passed on as
    // they stand by createFile. Renaming one would make the driver ignore it.
    auto tif = createFormat(UTXT("tif"), UTXT("TIFF Images"), UTXT("tif"));
    UTILITIES::Settings& t = tif->getSettings();
    addStringItem(t, UTXT("TILED"), 1, UTXT("Tiled Tif"), UTXT("YES"),
                  UTXT("Create Tif image as tiled tif."), false, true, {UTXT("YES"), UTXT("NO")});
    addIntegerItem(t, UTXT("BLOCKXSIZE"), 2, UTXT("Block size in X"), UTXT("512"),
                   UTXT("Block size in X for newly created images."), UTXT("1"), UTXT("1024"));
    addIntegerItem(t, UTXT("BLOCKYSIZE"), 3, UTXT("Block size in Y"), UTXT("512"),
                   UTXT("Block size in Y for newly created images."), UTXT("1"), UTXT("1024"));
    addStringItem(t, UTXT("COMPRESS"), 4, UTXT("Compression"), UTXT("NONE"),
                  UTXT("Type of compression."), false, true,
                  {UTXT("NONE"), UTXT("JPEG"), UTXT("LZW"), UTXT("PACKBITS"), UTXT("DEFLATE")});
    addStringItem(t, UTXT("BIGTIFF"), 5, UTXT("Create BigTIF"), UTXT("IF_NEEDED"),
                  UTXT("Create BigTIF."), false, true,
                  {UTXT("YES"), UTXT("NO"), UTXT("IF_NEEDED"), UTXT("IF_SAFER")});
    // Hidden from the user but still passed to the driver. It lets GDAL leave out blocks that were
    // never written instead of storing them.
    addStringItem(t, UTXT("SPARSE_OK"), 6, UTXT("SPARSE_OK"), UTXT("TRUE"),
                  UTXT("Create Tif image with option SPARSE_OK."), true, true,
                  {UTXT("TRUE"), UTXT("FALSE")});
    // GDAL finds drivers regardless of case, but createFile compares with exactly "GTIFF" before
    // it adds the alpha option, so this spelling matters.
    addControlItems(t, UTXT("GTIFF"), false);
    formats.push_back(tif);

    auto img = createFormat(UTXT("img"), UTXT("ERDAS Imagine Images"), UTXT("img"));
    UTILITIES::Settings& i = img->getSettings();
    // This driver takes a single size for square blocks, unlike the two separate sizes of the TIFF
    // format.
    addIntegerItem(i, UTXT("BLOCKSIZE"), 1, UTXT("Block size "), UTXT("512"),
                   UTXT("Block size for newly created images."), UTXT("32"), UTXT("2048"));
    addStringItem(i, UTXT("COMPRESSED"), 2, UTXT("Use compression"), UTXT("NO"),
                  UTXT("Compress created image."), false, true, {UTXT("YES"), UTXT("NO")});
    addStringItem(i, UTXT("STATISTICS"), 3, UTXT("Create statistics"), UTXT("YES"),
                  UTXT("Create histogram for image."), false, true, {UTXT("YES"), UTXT("NO")});
    addControlItems(i, UTXT("HFA"), false);
    formats.push_back(img);

    auto png = createFormat(UTXT("png"), UTXT("PNG Images"), UTXT("png"));
    // GDAL's PNG driver can't create an empty file and fill it, only copy a finished dataset. The
    // true flag therefore sends the export through the intermediate TIFF.
    addControlItems(png->getSettings(), UTXT("PNG"), true);
    formats.push_back(png);
}

// Checks the name and the sources, opens the file and then fills in size, type, bands, statistics,
// palette and georeferencing. When one of the checks or the opening fails, a dataset opened
// earlier stays in place.
bool GDALImage::openFile(const UTILITIES::String& path)
{
    std::string narrowPath;
    if (!UTILITIES::tryWideToNarrow(path, narrowPath) || narrowPath.empty() ||
        !isExistingPlainPath(narrowPath))
        return false;
    // Writes the reason to the protocol and returns false, so that a refusal can be a single
    // return statement.
    const auto refuseSource = [&](const std::string& source)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate(
                "The image {1} is refused: it reads from {2}, which is no file of the file "
                "system.")) %
                path % UTILITIES::narrowToWide(source),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    };
    // Checked before GDAL opens the file: opening a VRT already opens its sources.
    const std::string remote = firstNonLocalSource(narrowPath, 0);
    if (!remote.empty())
        return refuseSource(remote);
    GdalMessageScope scope(m_protocol);
    auto* dataset = GDALDataset::FromHandle(
        GDALOpenEx(narrowPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                   nullptr, nullptr, nullptr));
    if (dataset == nullptr)
        return false;
    {
        // GDAL also reports side files it uses, which the check before opening can't know. The
        // list belongs to the caller and is freed by CPLStringList, so its names can still be used
        // after the dataset is closed.
        const CPLStringList files(dataset->GetFileList());
        for (int i = 0; i < files.Count(); ++i)
            if (!isExistingPlainPath(files[i]))
            {
                GDALClose(dataset);
                return refuseSource(files[i]);
            }
    }
    // The old dataset is given up only now that the new one has passed the checks.
    if (m_dataset != nullptr)
        GDALClose(m_dataset);
    m_dataset = dataset;

    if (GDALDriver* driver = m_dataset->GetDriver())
    {
        const UTILITIES::String name = getDriverDisplayName(driver->GetDescription());
        if (!name.empty())
            setFormatDescription(name);
    }
    setHeight(static_cast<std::uint32_t>(m_dataset->GetRasterYSize()));
    setWidth(static_cast<std::uint32_t>(m_dataset->GetRasterXSize()));
    setBandCount(static_cast<std::uint32_t>(m_dataset->GetRasterCount()));

    bool result = true;
    // A file can open without raster bands of its own, for example a container that only lists
    // subdatasets. That counts as failure, and the loop over the bands is skipped.
    GDALRasterBand* first = m_dataset->GetRasterCount() > 0 ? m_dataset->GetRasterBand(1) : nullptr;
    if (first == nullptr)
        result = false;
    else
    {
        // Type and block size of band 1 stand for the whole image.
        setDataType(fromGdalType(first->GetRasterDataType(), first));
        int blockX = 0;
        int blockY = 0;
        first->GetBlockSize(&blockX, &blockY);
        setBlockSize(static_cast<std::uint32_t>(blockX), static_cast<std::uint32_t>(blockY));
    }

    // The range of the data type, not of the samples, sets the limits of the histogram.
    float typeMin = 0.0f;
    float typeMax = 0.0f;
    getDataTypeRange(getImageInfo().getDataType(), typeMin, typeMax);
    const std::uint32_t bandCount = getImageInfo().getBandCount();
    for (std::uint32_t i = 0; result && i < bandCount; ++i)
    {
        GDALRasterBand* band = m_dataset->GetRasterBand(static_cast<int>(i) + 1);
        BandInfo info;
        info.colorInterpretation.setValue(fromGdalColour(band->GetColorInterpretation()));
        int hasNoData = 0;
        const double noData = band->GetNoDataValue(&hasNoData);
        // The value is stored in both cases; a band without a no-data value gets -1.0e10.
        info.noDataValue.setValue(hasNoData ? static_cast<float>(noData) : -1.0e10f);
        // Without overviews the figures come from GDAL's approximate statistics and the histogram
        // below. With overviews computeStatistics supplies them instead.
        if (band->GetOverviewCount() < 1)
        {
            double minimum = 0.0;
            // The two TRUE arguments allow an approximation and force a computation if the file
            // has no stored statistics, so opening a large file can read some of its blocks.
            double maximum = 0.0;
            // A band whose every sample is no-data has no statistics: it keeps its range unset.
            if (band->GetStatistics(TRUE, TRUE, &minimum, &maximum, nullptr, nullptr) == CE_None)
            {
                info.minValue.setValue(static_cast<float>(minimum));
                info.maxValue.setValue(static_cast<float>(maximum));
                // One bucket per step of the range: limits of 0 and 255 give 255 buckets, limits
                // of -32768 and 32767 give 65535.
                const int buckets =
                    static_cast<int>(std::fabs(typeMax)) + static_cast<int>(std::fabs(typeMin));
                // Bounds the memory as well: 65535 counters of 8 bytes take about half a megabyte.
                // Wider types keep their minimum and maximum but get no histogram.
                if (buckets <= 65535 && buckets > 0)
                {
                    std::vector<GUIntBig> counts(static_cast<std::size_t>(buckets), 0);
                    // The quick count is tried first. If it declines, counts is still all zero and
                    // GDAL fills it, with out-of-range samples included and approximation allowed.
                    if (sampledHistogram(band, typeMin, typeMax, buckets, counts) ||
                        band->GetHistogram(typeMin, typeMax, buckets, counts.data(), TRUE, TRUE,
                                           GDALDummyProgress, nullptr) == CE_None)
                    {
                        std::uint64_t total = 0;
                        std::vector<std::uint64_t> histogram(counts.begin(), counts.end());
                        for (std::uint64_t c : histogram)
                            total += c;
                        info.histogram.setValue(std::move(histogram));
                        // The second argument is the index of the bucket for value 0: with a lower
                        // limit of -32768 that is bucket 32768. The histogram must be in info
                        // before this call.
                        clipHistogram(total, static_cast<std::int32_t>(std::fabs(typeMin)), info);
                    }
                }
            }
        }
        else
        {
            // Works on a copy, so that a failed computation leaves the colour meaning and no-data
            // value read above as they were.
            BandInfo approximated = info;
            if (computeStatistics(static_cast<std::uint16_t>(i), approximated))
                info = approximated;
        }
        setBandInfo(static_cast<std::uint16_t>(i), info);
        if (getImageInfo().isPaletteImage())
        {
            if (const GDALColorTable* table = band->GetColorTable())
            {
                // Emptied first, since the table is appended to below; opening another file or
                // finding a second table would otherwise mix the entries. The last table read is
                // the one kept.
                m_info.m_colorTable.clear();
                for (int e = 0; e < table->GetColorEntryCount(); ++e)
                {
                    // The fourth component of an entry is not taken over; createFile writes 255 in
                    // its place.
                    const GDALColorEntry* entry = table->GetColorEntry(e);
                    m_info.m_colorTable.push_back({static_cast<float>(entry->c1),
                                                   static_cast<float>(entry->c2),
                                                   static_cast<float>(entry->c3)});
                }
            }
        }
    }

    setEPSGCode(epsgCodeOf(m_dataset->GetSpatialRef()));

    // GDAL's order is origin x, x per column, x per row, origin y, y per column, y per row.
    // Without a geotransform no map info is set, so an ungeoreferenced image isn't placed at 0, 0.
    double g[6] = {0, 1, 0, 0, 0, 1};
    if (m_dataset->GetGeoTransform(g) == CE_None)
    {
        MapInfoStruct m;
        m.originX = g[0];
        m.originY = g[3];
        // GDAL gives the outer corner of the first pixel as origin, so the struct is filled that
        // way before the conversion.
        m.originAtCorner = 1;
        // Splits the four terms into a rotation and two pixel sizes; createFile puts them together
        // again with sine and cosine.
        const UTILITIES::GridAxes axes = UTILITIES::decomposeGeoTransform(g);
        m.rotation = axes.rotation;
        m.pixelSizeX = axes.pixelSizeX;
        m.pixelSizeY = axes.pixelSizeY;
        // Needs the EPSG code, so setEPSGCode has to run before this block.
        m.mapUnit = GeoHelper(m_protocol).getMapUnit(getImageInfo().getEpsgCode().m_value);
        // Called last, when origin, sizes and rotation are filled in. createFile makes the
        // opposite conversion with centreToCorner.
        GeoHelper::cornerToCentre(m);
        setMapInfo(m);
    }
    return result;
}

bool GDALImage::readBlock(ImageBuffer& buffer)
{
    // The buffer must have one band for each selected band, because GDAL fills as many bands as
    // the list names. After closeFile the list is empty and reading fails until a selection is set
    // again.
    if (m_dataset == nullptr || m_bandList.empty() || buffer.getBandCount() != m_bandList.size() ||
        buffer.getData() == nullptr)
        return false;
    GdalMessageScope scope(m_protocol);
    // The macro also sets nearest neighbour resampling. Where window and buffer differ in size
    // GDAL scales: a window of 1024 by 1024 in a buffer of 256 by 256 takes about every fourth
    // sample in each direction.
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.pfnProgress = stopWhenCanceled;
    extra.pProgressData = this;
    // The strides are in bytes and describe the buffer's layout, so that GDAL can write into
    // interleaved buffers directly. A warning counts as success; a cancelled read is a failure.
    return m_dataset->RasterIO(
               GF_Read, static_cast<int>(buffer.getWindowMinX()),
               static_cast<int>(buffer.getWindowMinY()), static_cast<int>(buffer.getWindowWidth()),
               static_cast<int>(buffer.getWindowHeight()), buffer.getData(),
               static_cast<int>(buffer.getWidth()), static_cast<int>(buffer.getHeight()),
               toGdalType(buffer.getDataType()), static_cast<int>(m_bandList.size()),
               m_bandList.data(), static_cast<GSpacing>(buffer.getPixelStride()),
               static_cast<GSpacing>(buffer.getLineStride()),
               static_cast<GSpacing>(buffer.getBandStride()), &extra) != CE_Failure;
}

bool GDALImage::writeBlock(ImageBuffer& buffer)
{
    if (m_dataset == nullptr || buffer.getData() == nullptr)
        return false;
    GdalMessageScope scope(m_protocol);
    // Without a band list GDAL takes bands 1 to n in order, so the buffer must hold the target's
    // bands in their order. No progress function is passed: a block once begun is written, and
    // writeImage looks for a cancel between blocks.
    return m_dataset->RasterIO(
               GF_Write, static_cast<int>(buffer.getWindowMinX()),
               static_cast<int>(buffer.getWindowMinY()), static_cast<int>(buffer.getWindowWidth()),
               static_cast<int>(buffer.getWindowHeight()), buffer.getData(),
               static_cast<int>(buffer.getWidth()), static_cast<int>(buffer.getHeight()),
               toGdalType(buffer.getDataType()), buffer.getBandCount(), nullptr,
               static_cast<GSpacing>(buffer.getPixelStride()),
               static_cast<GSpacing>(buffer.getLineStride()),
               static_cast<GSpacing>(buffer.getBandStride()), nullptr) != CE_Failure;
}

bool GDALImage::checkExportParameters() { return true; }

void GDALImage::releaseCachedBlocks()
{
    // Writes out changed blocks before it drops them from the cache, so it can be called on a file
    // being written. The dataset stays open.
    if (m_dataset != nullptr)
        m_dataset->FlushCache(false);
}

// Drops the cached blocks of a rectangle that has been read; x1 and y1 lie just outside it. A
// rectangle that is empty, or empty after being cut to the raster, does nothing.
void GDALImage::releaseCachedTile(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                  std::uint32_t y1)
{
    if (m_dataset == nullptr)
        return;
    x1 = std::min(x1, static_cast<std::uint32_t>(m_dataset->GetRasterXSize()));
    y1 = std::min(y1, static_cast<std::uint32_t>(m_dataset->GetRasterYSize()));
    if (x1 <= x0 || y1 <= y0)
        return;
    // Every band: a pixel-interleaved file caches the blocks of all bands when one is read.
    for (int b = 1; b <= m_dataset->GetRasterCount(); ++b)
    {
        GDALRasterBand* band = m_dataset->GetRasterBand(b);
        int blockWidth = 0;
        int blockHeight = 0;
        band->GetBlockSize(&blockWidth, &blockHeight);
        if (blockWidth <= 0 || blockHeight <= 0)
            continue;
        const auto width = static_cast<std::uint32_t>(blockWidth);
        const auto height = static_cast<std::uint32_t>(blockHeight);
        // A column is released only if its block ends at or before x1: with blocks of 256 and x
        // from 0 to 600, columns 0 and 1 go and column 2, ending at 768, stays cached. The product
        // is formed in 64 bits so that it can't wrap. FALSE tells GDAL not to write changed
        // blocks, so on a file being written their pixels would be lost.
        for (std::uint32_t row = y0 / height; row <= (y1 - 1) / height; ++row)
            for (std::uint32_t column = x0 / width; (column + 1) * std::uint64_t(width) <= x1;
                 ++column)
                band->FlushBlock(static_cast<int>(column), static_cast<int>(row), FALSE);
    }
}

bool GDALImage::closeFile()
{
    // Closing without an open dataset is a success. m_intermediate is left alone, because
    // writeImage still needs the file after closing it.
    bool result = true;
    if (m_dataset != nullptr)
    {
        GdalMessageScope scope(m_protocol);
        // Closing writes the file; a failure there is a failed write.
        CPLErrorReset();
        GDALClose(m_dataset);
        result = CPLGetLastErrorType() != CE_Failure;
        m_dataset = nullptr;
    }
    // The list belongs to the closed file, and readBlock uses its being empty as a reason to
    // refuse.
    m_bandList.clear();
    return result;
}

// Creates the file with size, type, bands and georeferencing taken from the image info and the
// export parameters, which must be set before. The pixels follow through writeBlock or writeImage.
bool GDALImage::createFile(const UTILITIES::String& path)
{
    m_targetName = path;
    // A name left from an earlier export would make discardTarget remove that file instead of the
    // new one.
    m_intermediate.clear();
    std::string narrowPath;
    if (!UTILITIES::tryWideToNarrow(path, narrowPath) || narrowPath.empty() ||
        !isPlainPath(narrowPath))
        return false;
    ImageFormat& format = *getExportParameters()->getImageFormat();
    UTILITIES::Settings& settings = format.getSettings();
    // Without the control items neither the driver nor the way of writing is known. Nothing has
    // been created at this point, so nothing needs to be removed.
    if (settings.find(CREATE_COPY_ONLY) == settings.end() ||
        settings.find(GDAL_DRIVER_NAME) == settings.end())
        return false;
    const bool copyOnly = UTILITIES::toBool(settings.getValue(CREATE_COPY_ONLY));
    UTILITIES::String driverName = settings.getValue(GDAL_DRIVER_NAME);
    GdalMessageScope scope(m_protocol);
    UTILITIES::String createName = path;
    if (copyOnly)
    {
        // The pixels go into a TIFF whatever the chosen driver is. writeImage reads the chosen
        // driver from the settings again for the final copy.
        driverName = UTXT("GTIFF");
        m_targetExtension = m_targetName.getExtension();
        m_intermediate = makeIntermediateName(m_targetName);
        if (m_intermediate.empty())
        {
            // Saved at once, since the translation and protocol calls that follow may change
            // errno.
            const int error = errno;
            m_protocol->writeLine(UTILITIES::Format(UTILITIES::translate(
                                      "No intermediate file could be created beside {1}.")) %
                                      path,
                                  UTILITIES::Protocol::EXTENDED_OUTPUT);
            m_protocol->writeLine(
                UTILITIES::Format(UTILITIES::translate("The image {1} couldn't be written: {2}")) %
                    path % UTILITIES::narrowToWide(UTILITIES::describeSystemError(error)),
                UTILITIES::Protocol::NORMAL_OUTPUT);
            return false;
        }
        createName = m_intermediate;
    }
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(narrow(driverName).c_str());
    if (driver == nullptr)
    {
        discardTarget();
        return false;
    }
    CPLStringList options;
    // Each remaining setting becomes a NAME=value option, for example COMPRESS=LZW.
    for (const auto& [name, item] : settings)
        if (name != GDAL_DRIVER_NAME && name != CREATE_COPY_ONLY)
            options.SetNameValue(narrow(name).c_str(), narrow(item.m_value).c_str());
    const auto& parameters = *getExportParameters();
    // Handling 2 adds an alpha band, and handling 0 keeps one the source has; in both cases the
    // last band has to be marked as alpha. An intermediate TIFF gets the mark too, as driverName
    // was changed above.
    if (driverName == UTXT("GTIFF") && (parameters.getAlphaChannelHandling() == 2 ||
                                        (parameters.getAlphaChannelHandling() == 0 &&
                                         parameters.getSourceInfo().hasAlphaChannel())))
        options.SetNameValue("ALPHA", "YES");
    // toGdalType gives plain bytes for this type, so the sign has to be recorded separately.
    if (getImageInfo().getDataType() == DT_SIGNED_8BIT)
        options.SetNameValue("PIXELTYPE", "SIGNEDBYTE");

    // Noted before Create, because afterwards a leftover of the failed call can't be told from a
    // file that was there before. An intermediate file always exists by now but is our own, hence
    // the copyOnly test below.
    const bool existed = UTILITIES::fileExists(createName);
    const std::string narrowCreateName = narrow(createName);
    m_dataset =
        driver->Create(narrowCreateName.c_str(), static_cast<int>(getImageInfo().getWidth()),
                       static_cast<int>(getImageInfo().getHeight()),
                       static_cast<int>(getImageInfo().getBandCount()),
                       toGdalType(getImageInfo().getDataType()), options.List());
    if (m_dataset == nullptr)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate("The image {1} couldn't be written: {2}")) %
                path % UTILITIES::narrowToWide(CPLGetLastErrorMsg()),
            UTILITIES::Protocol::NORMAL_OUTPUT);
        // GDAL may leave a stub behind.
        if (!existed || copyOnly)
            UTILITIES::removeFile(createName);
        m_intermediate.clear();
        return false;
    }

    bool result = true;
    GDALRasterBand* first = m_dataset->GetRasterBand(1);
    if (first == nullptr)
        result = false;
    else
    {
        // The driver may choose other block sizes than requested. The real ones are taken over,
        // since writeImage cuts its work into these blocks and so fills each one in a single step.
        int blockX = 0;
        int blockY = 0;
        first->GetBlockSize(&blockX, &blockY);
        setBlockSize(static_cast<std::uint32_t>(blockX), static_cast<std::uint32_t>(blockY));
    }
    const std::uint32_t bandCount = getImageInfo().getBandCount();
    for (std::uint32_t i = 0; result && i < bandCount; ++i)
    {
        GDALRasterBand* band = m_dataset->GetRasterBand(static_cast<int>(i) + 1);
        if (band == nullptr)
        {
            result = false;
            break;
        }
        const BandInfo info = getBandInfo(static_cast<std::uint16_t>(i));
        // An undetermined meaning is not written: it would take back the alpha meaning that
        // ALPHA=YES gave the last band.
        if (info.colorInterpretation.m_isSet &&
            toGdalColour(info.colorInterpretation.m_value) != GCI_Undefined)
            band->SetColorInterpretation(toGdalColour(info.colorInterpretation.m_value));
        // A palette is written only if the indices are written unchanged, which is handling 0.
        // With the other settings the samples no longer refer to the table.
        if (info.colorInterpretation.m_isSet &&
            info.colorInterpretation.m_value == CI_PALETTE_INDEX &&
            parameters.getIndexedImageHandling() == 0)
        {
            GDALColorTable table(GPI_RGB);
            const auto& colours = parameters.getSourceInfo().getColorTable();
            for (std::size_t e = 0; e < colours.size(); ++e)
            {
                // GDAL stores colour components as short integers, so fractions are cut off. The
                // entries are made opaque.
                GDALColorEntry entry{static_cast<short>(colours[e].c1),
                                     static_cast<short>(colours[e].c2),
                                     static_cast<short>(colours[e].c3), 255};
                table.SetColorEntry(static_cast<int>(e), &entry);
            }
            // The table is attached only if GDAL accepted as many entries as the source has. A new
            // table reports no entries, so an empty source palette passes this test too.
            if (static_cast<std::size_t>(table.GetColorEntryCount()) == colours.size())
                band->SetColorTable(&table);
        }
        if (info.noDataValue.m_isSet)
            band->SetNoDataValue(info.noDataValue.m_value);
    }
    const auto& mapInfo = parameters.getTargetMapInfo();
    if (result && mapInfo.m_isSet)
    {
        // Converted on a copy, since the parameters keep the form based on pixel centres.
        MapInfoStruct m = mapInfo.m_value;
        GeoHelper::centreToCorner(m);
        // Tells readers that the origin is the corner of a pixel, which matches the conversion
        // just made.
        m_dataset->SetMetadataItem("AREA_OR_POINT", "Area");
        // Inverse of the split in openFile. With rotation 0, pixelSizeX 2 and pixelSizeY -2 the
        // terms are 2, 0 for x and 0, -2 for y; a rotation moves part of each size into the two
        // zero terms.
        const double c = std::cos(m.rotation);
        const double s = std::sin(m.rotation);
        double g[6] = {m.originX, c * m.pixelSizeX, -s * m.pixelSizeY,
                       m.originY, s * m.pixelSizeX, c * m.pixelSizeY};
        m_dataset->SetGeoTransform(g);
    }
    const auto& epsg = parameters.getEPSGCode();
    // NO_EPSG_CODE is how an export without projection is requested. The map info above is written
    // all the same.
    if (result && epsg.m_isSet && epsg.m_value != NO_EPSG_CODE)
    {
        const std::string wkt = GeoHelper(m_protocol).getWkt(epsg.m_value);
        if (!wkt.empty())
            m_dataset->SetProjection(wkt.c_str());
    }
    if (!result)
        discardTarget();
    return result;
}

// Gives up an unfinished export. The dataset is closed before the file is removed, as GDAL could
// otherwise write it again when closing. While an intermediate file exists only that one is
// removed, because the target hasn't been begun yet.
void GDALImage::discardTarget()
{
    if (m_dataset != nullptr)
    {
        GDALClose(m_dataset);
        m_dataset = nullptr;
    }
    m_bandList.clear();
    if (!m_intermediate.empty())
    {
        UTILITIES::removeFile(m_intermediate);
        m_intermediate.clear();
    }
    else if (!m_targetName.getFullPath().empty())
        UTILITIES::removeFile(m_targetName.getFullPath());
}

// Fills the dataset from createFile with the source's pixels, closes it and, for formats made by
// copying, produces the final file. On failure or cancel the unfinished file is removed.
bool GDALImage::writeImage(const std::shared_ptr<Image>& source)
{
    UTILITIES::ProgressHandler* progress = getProgressHandler();
    progress->pushInterval(0.0, 100.0);
    // The destructor takes the interval back on each way out of the method, so push and pop stay
    // balanced in spite of the many returns.
    struct PopInterval
    {
        UTILITIES::ProgressHandler* handler;
        ~PopInterval() { handler->popInterval(); }
    } popInterval{progress};

    const UTILITIES::String target = m_targetName.getFullPath();
    // Common exit for failures before the final copy: reports the reason, discards the file and
    // returns false.
    const auto fail = [&](const UTILITIES::String& reason)
    {
        m_protocol->writeLine(
            UTILITIES::Format(UTILITIES::translate("The image {1} couldn't be written: {2}")) %
                target % reason,
            UTILITIES::Protocol::NORMAL_OUTPUT);
        discardTarget();
        return false;
    };
    const std::shared_ptr<PixelModifier>& modifier = getPixelModifier();
    if (m_dataset == nullptr)
        return fail(UTILITIES::translate("the file wasn't created."));
    // The output buffer is built from the target's type and band count, so a modifier producing
    // anything else would not match the memory it writes to.
    if (!source || !modifier || modifier->getOutputDataType() != getImageInfo().getDataType() ||
        modifier->getOutputBandCount() != getImageInfo().getBandCount())
        return fail(UTILITIES::translate("the pixel modifier doesn't fit the target."));
    GdalMessageScope scope(m_protocol);
    UTILITIES::String reason;

    const ImageInfo& sourceInfo = source->getImageInfo();
    const std::uint32_t width = getImageInfo().getWidth();
    const std::uint32_t height = getImageInfo().getHeight();
    bool result = true;
    bool cancelled = false;
    try
    {
        // Pixel-interleaved blocks match GDAL's usual tile layout of multi-band GeoTIFFs, so
        // that reading and writing copy whole pixels instead of visiting each tile once per band.
        ImageBuffer in(m_blockWidth, m_blockHeight,
                       static_cast<std::uint16_t>(sourceInfo.getBandSelection().size()),
                       sourceInfo.getDataType(), PIXEL_INTERLEAVED);
        ImageBuffer out(m_blockWidth, m_blockHeight,
                        static_cast<std::uint16_t>(getImageInfo().getBandCount()),
                        getImageInfo().getDataType(), PIXEL_INTERLEAVED);
        // Source pixels per target pixel. A source of 2000 columns for a target of 1000 gives 2.0,
        // so target column 512 starts at source column 1024.
        const float ratioX = static_cast<float>(sourceInfo.getWidth()) / static_cast<float>(width);
        const float ratioY =
            static_cast<float>(sourceInfo.getHeight()) / static_cast<float>(height);
        // Multiplied in 64 bits: the number of blocks in a very large image can exceed 32 bits.
        const std::uint64_t total = static_cast<std::uint64_t>(m_blocksAcross) * m_blocksDown;
        std::uint64_t done = 0;
        for (std::uint32_t row = 0; result && !cancelled && row < m_blocksDown; ++row)
        {
            for (std::uint32_t column = 0; result && column < m_blocksAcross; ++column)
            {
                // Asked before each block, so a cancel takes effect after the current one. The
                // break leaves only the inner loop; the flag in the outer condition ends the rest.
                if (progress->isCanceled())
                {
                    cancelled = true;
                    break;
                }
                const std::uint32_t x0 = column * m_blockWidth;
                const std::uint32_t y0 = row * m_blockHeight;
                // With a width of 1000 and blocks of 512, the second block runs from 512 to 1000
                // and is 488 columns wide.
                const std::uint32_t x1 = std::min(width, x0 + m_blockWidth);
                const std::uint32_t y1 = std::min(height, y0 + m_blockHeight);
                // Cut blocks at the edge get buffers of their own size.
                in.resize(x1 - x0, y1 - y0, in.getBandCount());
                out.resize(x1 - x0, y1 - y0, out.getBandCount());
                // The window counts source pixels while the buffer has the size of the target
                // block, so the source does the scaling when it reads.
                in.setWindow(static_cast<std::uint32_t>(x0 * ratioX),
                             static_cast<std::uint32_t>(y0 * ratioY),
                             static_cast<std::uint32_t>(x1 * ratioX),
                             static_cast<std::uint32_t>(y1 * ratioY));
                // The buffer is used again for every block; without this, pixels that the source
                // doesn't fill would show the previous block.
                in.fill(0.0f);
                if (!source->readBlock(in))
                {
                    result = false;
                    reason = (UTILITIES::Format(
                                  UTILITIES::translate("the source {1} couldn't be read.")) %
                              source->getFileName())
                                 .str();
                }
                // The output window is in target pixels, which writeBlock uses as the position in
                // the file.
                out.setWindow(x0, y0, x1, y1);
                if (result && !modifier->modify(in, out))
                {
                    result = false;
                    reason = UTILITIES::translate("the pixel modifier failed.");
                }
                if (result && !writeBlock(out))
                {
                    result = false;
                    reason = UTILITIES::narrowToWide(CPLGetLastErrorMsg());
                }
                ++done;
                // Limits the reports to roughly a hundred: with 250 blocks one follows every 250 /
                // 100 = 2 blocks. Up to 100 blocks each is reported; the split also keeps the
                // divisor from becoming zero below 100.
                if (total > 100)
                {
                    if (done % (total / 100) == 0)
                        progress->setProgress(static_cast<std::uint32_t>(done * 100 / total));
                }
                else
                    progress->setProgress(static_cast<std::uint32_t>(done * 100 / total));
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory for the buffers ends the export like any other failure, with a
        // message and without a leftover file.
        result = false;
        reason = UTILITIES::translate("not enough memory for a block.");
    }
    // A cancel is the user's own wish, so the file is removed without an error message.
    if (cancelled)
    {
        discardTarget();
        return false;
    }
    if (!result)
        return fail(reason);
    // Cleared so that a value left from earlier calls isn't reported as the cause. After a failed
    // close the system's error is preferred, and GDAL's last message is used if there is none.
    errno = 0;
    if (!close())
        return fail(UTILITIES::narrowToWide(errno != 0 ? UTILITIES::describeSystemError(errno)
                                                       : std::string(CPLGetLastErrorMsg())));

    const ImageFormat& format = *getExportParameters()->getImageFormat();
    auto copyOnlyItem = format.getSettings().find(CREATE_COPY_ONLY);
    if (copyOnlyItem != format.getSettings().end() &&
        UTILITIES::toBool(copyOnlyItem->second.m_value))
    {
        // From here on success has to be earned again: it needs the driver, the reopened
        // intermediate file, the copy and a close without errors.
        result = false;
        auto driverItem = format.getSettings().find(GDAL_DRIVER_NAME);
        GDALDriver* driver = driverItem == format.getSettings().end()
                                 ? nullptr
                                 : GetGDALDriverManager()->GetDriverByName(
                                       narrow(driverItem->second.m_value).c_str());
        // Opened again for reading, as it was closed above to get its contents completely onto the
        // disk.
        GDALDatasetUniquePtr intermediate(
            GDALDataset::Open(narrow(m_intermediate).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (driver != nullptr && intermediate)
        {
            m_targetName.setExtension(m_targetExtension);
            const std::string target = narrow(m_targetName.getFullPath());
            // FALSE asks for a copy that isn't strict, so the driver may leave out properties its
            // format can't hold instead of failing.
            GDALDataset* copy = driver->CreateCopy(target.c_str(), intermediate.get(), FALSE,
                                                   nullptr, nullptr, nullptr);
            if (copy != nullptr)
            {
                // Data can still be written on closing, so the copy counts as good only if that
                // raised no error. The reset keeps earlier messages out of the test.
                CPLErrorReset();
                GDALClose(copy);
                result = CPLGetLastErrorType() != CE_Failure;
            }
            // An incomplete target must not remain, as it would look like a finished image.
            if (!result)
                UTILITIES::removeFile(m_targetName.getFullPath());
        }
        // The file is closed before it is removed. Clearing the name then tells the destructor
        // that nothing is left to remove.
        intermediate.reset();
        UTILITIES::removeFile(m_intermediate);
        m_intermediate.clear();
        if (!result)
            m_protocol->writeLine(
                UTILITIES::Format(UTILITIES::translate("The image {1} couldn't be written: {2}")) %
                    m_targetName.getFullPath() % UTILITIES::narrowToWide(CPLGetLastErrorMsg()),
                UTILITIES::Protocol::NORMAL_OUTPUT);
    }
    return result;
}
} // namespace IMAGING
