#pragma once

#include "utilities/ErrorHandler.h"
#include "utilities/FileName.h"
#include "utilities/String.h"

#include <map>
#include <string>
#include <vector>

namespace ORVANE
{
// What differs between the optical satellite sensors of the image production workflow: where a
// delivered product keeps its panchromatic (PAN), multispectral (MUL) and RPC files, the
// parameters of pan-sharpening and RPC ortho-rectification, and the names of the results. The
// error text is the handler's last failure.
class DALVSensor : public UTILITIES::ErrorHandler
{
public:
    // The image programs' parameter convention: narrow (UTF-8) keys and values.
    using ParameterMap = std::map<std::string, std::string>;
    using CreateFunction = DALVSensor* (*)();
    using ImageList = std::vector<UTILITIES::FileName>;

    DALVSensor(const UTILITIES::String& displayName, const UTILITIES::String& code,
               CreateFunction create);
    DALVSensor(const DALVSensor&) = delete;
    DALVSensor& operator=(const DALVSensor&) = delete;
    virtual ~DALVSensor();

    // Analyses the product folder (a directory with trailing separator): sets the PAN (and MUL)
    // image and fills the images to ortho-rectify.
    virtual bool findImages(const UTILITIES::String& productFolder) = 0;
    virtual bool hasMultispectral() const;
    virtual bool pansharpenParameters(ParameterMap& parameters) = 0;
    virtual bool orthoParameters(ParameterMap& parameters) = 0;
    // Copies the PAN image's RPC file beside the pan-sharpened image and queues that image for
    // ortho-rectification. Without an RPC file the image is not queued, yet the result is true.
    virtual bool addPansharpenedImage(const UTILITIES::FileName& image) = 0;
    // Full paths inside folder (a directory with trailing separator).
    virtual UTILITIES::String rawPansharpenedName(const UTILITIES::String& folder) const;
    virtual UTILITIES::String orthoOutputName(const UTILITIES::String& folder,
                                              const UTILITIES::FileName& image) const;

    bool hasPanImage() const { return !m_panImage.getBaseName().empty(); }
    bool hasMulImage() const { return !m_mulImage.getBaseName().empty(); }
    void setElevationFile(const UTILITIES::String& path) { m_demFile = path; }
    // date, sensor id as written and id of the product folder's name.
    void setProductName(const UTILITIES::String& date, const UTILITIES::String& sensorId,
                        const UTILITIES::String& id);

    const UTILITIES::String& getDisplayName() const { return m_displayName; }
    const UTILITIES::FileName& getPanImage() const { return m_panImage; }
    const UTILITIES::FileName& getMulImage() const { return m_mulImage; }
    const ImageList& getImagesToOrthoRectify() const { return m_orthoImages; }
    const UTILITIES::String& getSceneName() const { return m_sceneName; }

protected:
    // Finds the one sub-folder of the product folder, which becomes the scene folder; its name
    // is returned through sceneFolderName. geoEye chooses the layout named in the error texts
    // (else DigitalGlobe).
    bool detectSceneFolder(const UTILITIES::String& productFolder, bool geoEye,
                           UTILITIES::String& sceneFolderName);
    // The one entry of folder matching pattern; empty, with the error text set, otherwise.
    UTILITIES::String findImageInDirectory(const UTILITIES::String& folder,
                                           const UTILITIES::String& pattern);
    // The one image (matching any of filePatterns) in the one sub-folder of folder that matches
    // folderPattern; empty, with the error text set, otherwise.
    UTILITIES::String findImageInSubDirectory(const UTILITIES::String& folder,
                                              const UTILITIES::String& folderPattern,
                                              const UTILITIES::StringList& filePatterns);
    // addPansharpenedImage of the DigitalGlobe and GeoEye layouts: the RPC file is the PAN
    // image's base name + rpcSuffix; its copy gets image's base name + copySuffix + "." +
    // copyExtension.
    bool addWithRpcFile(const UTILITIES::FileName& image, bool geoEye,
                        const UTILITIES::String& rpcSuffix, const UTILITIES::String& copySuffix,
                        const UTILITIES::String& copyExtension);
    // "panImage" and "mulImage", with which every pan-sharpening set starts.
    void addPansharpenImages(ParameterMap& parameters) const;
    // The parameters every RPC ortho-rectification gets, with the sensor's RPC model name.
    bool addOrthoParameters(ParameterMap& parameters, const char* rpcSensor) const;

    UTILITIES::String m_sceneFolder;
    UTILITIES::String m_sceneName;
    UTILITIES::FileName m_panImage;
    UTILITIES::FileName m_mulImage;
    UTILITIES::String m_demFile;
    UTILITIES::String m_displayName;
    UTILITIES::String m_date;
    UTILITIES::String m_id;
    UTILITIES::String m_sensorId;
    ImageList m_orthoImages;
};

struct DALVSensorEntry
{
    DALVSensor* prototype = nullptr;
    DALVSensor::CreateFunction create = nullptr;
};

// Sensor code (lower case) to prototype and creation function, in ascending code order.
std::map<UTILITIES::String, DALVSensorEntry>& sensorRegistry();
// Adds the entry unless the code is registered already or a pointer is missing.
void registerSensor(const UTILITIES::String& code, DALVSensor* prototype,
                    DALVSensor::CreateFunction create);
// A new handler owned by the caller; null for an unknown code.
DALVSensor* createSensor(const UTILITIES::String& code);
// Creates the prototypes once, which fills the registry.
void createSensorPrototypes();
UTILITIES::StringList getSupportedSensorCodes();
// The handler of a product folder named <date>_<sensor id>_<kind>_<id> (sensor id in any case),
// owned by the caller; null when the name has not four parts or the sensor is unknown.
DALVSensor* sensorFromProductName(const UTILITIES::String& productFolderName);
} // namespace ORVANE
