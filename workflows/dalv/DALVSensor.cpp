/*
 * Picks a sensor handler from a product folder's name and gives the handlers their common folder
 * searches, parameter sets, RPC copying and result names. A registry maps lower-case codes to
 * creation functions; createSensorPrototypes fills it, after which sensorFromProductName can build
 * a handler and store the name parts in it. The handler's image search then sets the scene folder
 * and images, and the naming, parameter and RPC methods read them. Failed searches return an empty
 * string or false and leave the reason in the error text.
 */
#include "DALVSensor.h"

#include "DALVCartosat.h"
#include "DALVGeoEye.h"
#include "DALVIkonos.h"
#include "DALVQuickBird.h"
#include "DALVWorldView1.h"
#include "DALVWorldView2.h"
#include "core/IOBase.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <sys/stat.h>

namespace ORVANE
{
using UTILITIES::FileName;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// Images of 1 GiB and more are written as IMAGINE files, which have no 4 GiB limit.
const long long LARGE_IMAGE_MIB = 1024;

// The patterns of an error text, each on a line of its own after a tab.
String patternLines(const StringList& patterns)
{
    String lines;
    for (const String& pattern : patterns)
        lines += UTXT("\n\t") + pattern;
    return lines;
}
} // namespace

DALVSensor::DALVSensor(const String& displayName, const String& code, CreateFunction create)
    : m_displayName(displayName)
{
    // Runs for each handler, including those made by createSensor. The registry keeps the first
    // entry of a code, so with the prototypes created first they stay registered and a short-lived
    // handler does not replace them.
    registerSensor(code, this, create);
}

DALVSensor::~DALVSensor() = default;

bool DALVSensor::hasMultispectral() const { return true; }

void DALVSensor::setProductName(const String& date, const String& sensorId, const String& id)
{
    m_date = date;
    m_sensorId = sensorId;
    m_id = id;
}

String DALVSensor::rawPansharpenedName(const String& folder) const
{
    // Without a PAN image neither the size nor the extension is known, so the name stays empty.
    if (!hasPanImage())
        return String();
    const String stem = folder + m_date + UTXT("_") + m_sensorId + UTXT("_rawps_") + m_id;
    struct stat status
    {
    };
    // The size of the PAN image decides, not that of the result. 1073741823 bytes divide to 1023
    // MiB and keep the PAN image's extension; 1073741824 give 1024 and lead to .img, as does a
    // file whose status cannot be read.
    if (UTILITIES::getFileStatus(m_panImage.getFullPath(), status) &&
        static_cast<long long>(status.st_size) / 1048576 < LARGE_IMAGE_MIB)
        return stem + UTXT(".") + m_panImage.getExtension();
    return stem + UTXT(".img");
}

String DALVSensor::orthoOutputName(const String& folder, const FileName& image) const
{
    // The marker that rawPansharpenedName puts into the name tells the two kinds apart:
    // D_QBI_rawps_7.tif becomes D_QBI_orps_7.tif, while another TIFF, such as the delivered PAN
    // image, becomes D_QBI_orpan_7.tif.
    const bool pansharpened = image.getBaseName().find(UTXT("rawps")) != String::npos;
    return folder + m_date + UTXT("_") + m_sensorId +
           (pansharpened ? UTXT("_orps_") : UTXT("_orpan_")) + m_id + UTXT(".") +
           image.getExtension();
}

bool DALVSensor::detectSceneFolder(const String& productFolder, bool geoEye,
                                   String& sceneFolderName)
{
    // Cleared at once because callers treat an empty name as failure, and the DigitalGlobe search
    // passes m_sceneName itself.
    sceneFolderName.clear();
    StringList entries;
    UTILITIES::listDirectory(entries, productFolder, UTXT("*.*"));
    bool found = false;
    for (const String& entry : entries)
    {
        const std::size_t separator = entry.find_last_of(UTXT("/\\"));
        const String name = separator == String::npos ? entry : entry.substr(separator + 1);
        // Only folders count: a read-me without extension beside the scene folder is a file.
        if (name == UTXT(".") || name == UTXT("..") || !UTILITIES::directoryExists(entry))
            continue;
        // The loop goes on after the first folder just to notice a second one; the product is
        // ambiguous then and is refused.
        if (found)
        {
            setErrorMessage(
                (translateFormat(geoEye ? "Error determining scene name from 'GeoEye' file "
                                          "structure. More than one sub folder in selected "
                                          "directory '{1}' found."
                                        : "Error determining scene name from 'DigitalGlobe' file "
                                          "structure. More than one sub folder in selected "
                                          "directory '{1}' found.") %
                 productFolder)
                    .str());
            sceneFolderName.clear();
            return false;
        }
        found = true;
        // The trailing separator makes the whole entry parse as a directory, so the last component
        // is the scene folder's own name even when it holds a dot.
        const FileName folder(entry + UTXT("/"));
        StringList names;
        if (!folder.getDirectoryComponents(names) || names.size() < 3)
        {
            setErrorMessage(UTILITIES::translate(
                geoEye ? "Error determining scene name from 'GeoEye' file structure."
                       : "Error determining scene name from 'DigitalGlobe' file structure."));
            return false;
        }
        sceneFolderName = names.back();
        m_sceneFolder = folder.getDirectory();
    }
    if (sceneFolderName.empty())
    {
        setErrorMessage(
            (translateFormat(geoEye ? "Error determining scene name from 'GeoEye' file structure. "
                                      "No sub folder in selected directory '{1}' found."
                                    : "Error determining scene name from 'DigitalGlobe' file "
                                      "structure. No sub folder in selected directory '{1}' "
                                      "found.") %
             productFolder)
                .str());
        return false;
    }
    return true;
}

String DALVSensor::findImageInDirectory(const String& folder, const String& pattern)
{
    StringList matches;
    UTILITIES::listDirectory(matches, folder, pattern);
    // Neither none nor several matches are guessed at: both give an empty string, which the caller
    // sees as an image without base name.
    if (matches.size() == 1)
        return matches.front();
    setErrorMessage((translateFormat("Error determining image from 'GeoEye' file structure in "
                                     "directory {1}.\n Search pattern {2}.") %
                     folder % pattern)
                        .str() +
                    UTXT("\n") +
                    (matches.empty() ? UTXT(" No image matching search pattern found.")
                                     : UTXT(" More than one image matching search pattern found.")));
    return String();
}

String DALVSensor::findImageInSubDirectory(const String& folder, const String& folderPattern,
                                           const StringList& filePatterns)
{
    StringList folders;
    UTILITIES::listDirectory(folders, folder, folderPattern);
    if (folders.size() != 1)
    {
        setErrorMessage(
            (translateFormat("Error determining directory with image from 'DigitalGlobe' file "
                             "structure in scene directory {1}.\n Search pattern {2}.") %
             folder % folderPattern)
                .str() +
            (folders.empty() ? UTXT(" No sub directory matching search pattern found.")
                             : UTXT(" More than one sub directory matching search pattern found.")));
        return String();
    }
    const String imageFolder = FileName(folders.front() + UTXT("/")).getDirectory();
    StringList images;
    // The patterns are searched together, so one match of each also counts as two images and
    // fails.
    UTILITIES::listFiles(images, imageFolder, filePatterns);
    if (images.size() == 1)
        return images.front();
    setErrorMessage((translateFormat("Error determining image from 'DigitalGlobe' file structure "
                                     "in directory {1}.\n Search pattern {2}.") %
                     imageFolder % patternLines(filePatterns))
                        .str() +
                    UTXT("\n") +
                    (images.empty() ? UTXT(" No image matching search pattern found.")
                                    : UTXT(" More than one image matching search pattern found.")));
    return String();
}

bool DALVSensor::addWithRpcFile(const FileName& image, bool geoEye,
                                const String& rpcSuffix, const String& copySuffix,
                                const String& copyExtension)
{
    // The RPC file is searched by the PAN image's name, so without that image there is nothing to
    // look for. The text is appended to keep an earlier reason.
    if (!hasPanImage())
    {
        setErrorMessage(getErrorMessage() +
                        UTXT("No panchromatic image available, cannot add pansharpend image for "
                             "orhto correction."));
        return false;
    }
    // For PAN image po_123_pan_0000.tif and suffix _rpc.txt this is po_123_pan_0000_rpc.txt.
    const String pattern = m_panImage.getBaseName() + rpcSuffix;
    StringList matches;
    UTILITIES::listDirectory(matches, m_panImage.getDirectory(), pattern);
    if (matches.size() == 1)
    {
        // The copy takes the pan-sharpened image's name: D_GE1_rawps_7.tif gets
        // D_GE1_rawps_7_rpc.txt in the GeoEye layout, and D_QBI_rawps_7.tif gets D_QBI_rawps_7.RPB
        // in DigitalGlobe's.
        FileName copy(image);
        copy.setBaseName(image.getBaseName() + copySuffix);
        copy.setExtension(copyExtension);
        UTILITIES::copyFile(matches.front(), copy.getFullPath());
        m_orthoImages.push_back(image);
        return true;
    }
    setErrorMessage((translateFormat(geoEye ? "Error determining RPC-file from 'GeoEye' file "
                                              "structure in directory {1}.\n Search pattern {2}."
                                            : "Error determining RPC-file from 'DigitalGlobe' file "
                                              "structure in directory {1}.\n Search pattern {2}.") %
                     m_panImage.getDirectory() % pattern)
                        .str() +
                    UTXT("\n") +
                    (matches.empty() ? UTXT(" No matching file for search pattern found.")
                                     : UTXT(" More than one file matching search pattern found.")));
    // A missing or ambiguous RPC file is no failure of the product: the image stays out of the
    // queue, and the error text is the caller's only sign of it.
    return true;
}

void DALVSensor::addPansharpenImages(ParameterMap& parameters) const
{
    parameters["panImage"] = UTILITIES::wideToNarrow(m_panImage.getFullPath());
    parameters["mulImage"] = UTILITIES::wideToNarrow(m_mulImage.getFullPath());
}

bool DALVSensor::addOrthoParameters(ParameterMap& parameters, const char* rpcSensor) const
{
    parameters["model"] = "RPC";
    parameters["rpcSensor"] = rpcSensor;
    parameters["elevationSource"] = "file";
    // Empty until setElevationFile has been called, so that call has to come first.
    parameters["elevationFile"] = UTILITIES::wideToNarrow(m_demFile);
    return true;
}

std::map<String, DALVSensorEntry>& sensorRegistry()
{
    // Built on first use, hence ready whenever a handler's constructor registers itself, whatever
    // the initialisation order.
    static std::map<String, DALVSensorEntry> registry;
    return registry;
}

void registerSensor(const String& code, DALVSensor* prototype, DALVSensor::CreateFunction create)
{
    if (prototype == nullptr || create == nullptr)
        return;
    sensorRegistry().emplace(code, DALVSensorEntry{prototype, create});
}

DALVSensor* createSensor(const String& code)
{
    const auto& registry = sensorRegistry();
    const auto found = registry.find(code);
    if (found == registry.end() || found->second.create == nullptr)
        return nullptr;
    return found->second.create();
}

void createSensorPrototypes()
{
    // Function-local statics are built once, so later calls change nothing. Their constructors do
    // the registering.
    static DALVQuickBird quickBird;
    static DALVWorldView1 worldView1;
    static DALVWorldView2 worldView2;
    static DALVGeoEye geoEye;
    static DALVIkonos ikonos;
    static DALVCartosat cartosat;
}

StringList getSupportedSensorCodes()
{
    StringList codes;
    for (const auto& [code, entry] : sensorRegistry())
        codes.push_back(code);
    return codes;
}

DALVSensor* sensorFromProductName(const String& productFolderName)
{
    StringList parts;
    // D_QBI_RAW_7 splits into four parts: code qbi selects the handler, while D, QBI and 7 go into
    // the result names. The third part is not checked.
    if (!UTILITIES::split(productFolderName, parts, UTXT("_")) || parts.size() != 4)
        return nullptr;
    String code = parts[1];
    UTILITIES::toLower(code);
    DALVSensor* sensor = createSensor(code);
    if (sensor != nullptr)
        sensor->setProductName(parts[0], parts[1], parts[3]);
    return sensor;
}
} // namespace ORVANE
