/*
 * Turns a list of images and one parameter text per image into the description of a
 * photogrammetric block and has it written to a file. create parses all the texts, then opens the
 * images in order and fills a record with interior and exterior orientation for each. The exterior
 * orientation comes from the text when it has nine values, otherwise from the image's
 * georeference. Writing is the last step, so a bad text or image ends the call before it. A
 * failure is kept in a local text or in the error scope and becomes the object's error message at
 * the end.
 */
#include "BlockFile.h"

#include "Image.h"
#include "platform/imagine/ErrorScope.h"
#include "platform/imagine/PhotogrammetryBlock.h"
#include "utilities/StringHelpers.h"

#include <ogr_spatialref.h>

#include <cmath>

namespace IMGJOBS
{
const char* const BlockFile::DIGITAL_CAMERA = "Digital Camera";
std::vector<std::string> BlockFile::m_supportedSensorModels;
std::vector<std::string> BlockFile::m_supportedSensorModelParameters;

namespace
{
const char* const SOURCE = "BlockFile";
const char* const WRONG_COUNT = "Wrong number of paramters. Allowed 3 or 9";
constexpr double PI = 3.141592653589793;

// The numbers of one parameter text, with the angles in radians. The values from x to kappa count
// only when orientationGiven is true; otherwise they stay 0 and deriveOrientation supplies the
// orientation.
struct ImageParameters
{
    double focalLength = 0.0;
    double flyingHeight = 0.0;
    double pixelSize = 0.0;
    bool orientationGiven = false;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double omega = 0.0;
    double phi = 0.0;
    double kappa = 0.0;
};

// Gives false only for a wrong number of values. "120#1500#0.01" has three, so it sets focal
// length 120, flying height 1500 and pixel size 0.01 and leaves orientationGiven false.
bool parseParameters(const std::string& text, ImageParameters& parameters)
{
    std::vector<std::string> values;
    UTILITIES::split(text, values, "#");
    if (values.size() != 3 && values.size() != 9)
        return false;
    parameters.focalLength = UTILITIES::toDouble(values[0]);
    parameters.flyingHeight = UTILITIES::toDouble(values[1]);
    parameters.pixelSize = UTILITIES::toDouble(values[2]);
    parameters.orientationGiven = values.size() == 9;
    if (parameters.orientationGiven)
    {
        parameters.x = UTILITIES::toDouble(values[3]);
        parameters.y = UTILITIES::toDouble(values[4]);
        parameters.z = UTILITIES::toDouble(values[5]);
        // The texts give degrees, while the records hold radians like the result of atan2 in
        // deriveOrientation: 90 becomes 90 * PI / 180, about 1.5708.
        parameters.omega = UTILITIES::toDouble(values[6]) * PI / 180.0;
        parameters.phi = UTILITIES::toDouble(values[7]) * PI / 180.0;
        parameters.kappa = UTILITIES::toDouble(values[8]) * PI / 180.0;
    }
    return true;
}

// The projection as the block keeps it: names, WKT and EPSG code (-1 when there is none).
void describeProjection(const Projection& projection, IMAGINE::BlockDescription& block)
{
    block.projectionName = projection.getProjectionName();
    block.spheroidName = projection.getSpheroidName();
    block.datumName = projection.getDatumName();
    // Without a parameter record only the three names are filled in; code and WKT keep their
    // defaults.
    const IMAGINE::ProParameters* record = projection.getParameterRecord();
    if (record == nullptr)
        return;
    // A code set on the projection goes before one worked out from the record. The latter needs
    // the unit as well: degrees for geographic coordinates, meters for everything else.
    if (projection.getEPSGCode().m_isSet)
        block.epsgCode = projection.getEPSGCode().m_value;
    else
        block.epsgCode = IMAGINE::epsgCodeFromProParameters(
            *record, record->projectionName == "Geographic (Lat/Lon)" ? "degrees" : "meters");
    // A WKT already in the record is taken as it is; only without one is it built from the
    // parameters.
    if (!record->wkt.empty())
    {
        block.projectionWkt = record->wkt;
        return;
    }
    OGRSpatialReference reference;
    // A projection that cannot be converted is no error: the block then simply carries no WKT.
    if (!IMAGINE::spatialReferenceFromProParameters(*record, reference))
        return;
    char* wkt = nullptr;
    if (reference.exportToWkt(&wkt) == OGRERR_NONE && wkt != nullptr)
        block.projectionWkt = wkt;
    // GDAL allocates the exported text, so it must be released with CPLFree, also after a failed
    // export; null is accepted.
    CPLFree(wkt);
}

// The orientation derived from the georeference: the centre of the image at the flying height,
// level, with kappa the direction of the image's rows (upper-left towards upper-right).
bool deriveOrientation(const Image& image, double flyingHeight, IMAGINE::BlockImage& record,
                       std::string& error)
{
    // File coordinates run from (0, 0) at the upper-left corner to (columns, rows) at the
    // lower-right one. Three corners are enough: the diagonal gives the centre and the upper edge
    // gives the direction.
    const Mapping& mapping = image.getMapping();
    const double columns = image.getNCols();
    const double rows = image.getNRows();
    UTILITIES::Point2D upperLeft;
    UTILITIES::Point2D upperRight;
    UTILITIES::Point2D lowerRight;
    if (!mapping.transformFile2Map(UTILITIES::Point2D(0.0, 0.0), upperLeft) ||
        !mapping.transformFile2Map(UTILITIES::Point2D(columns, 0.0), upperRight) ||
        !mapping.transformFile2Map(UTILITIES::Point2D(columns, rows), lowerRight))
    {
        error =
            "Image '" + image.getImageFileName() +
            "' has no map information to derive its orientation from: " + mapping.getErrorMessage();
        return false;
    }
    // The middle of the diagonal: corners at x 1000 and 1600 give 1000 + 600 * 0.5 = 1300. This
    // also holds for a rotated image, where the corners are not the extremes of the map area.
    record.x = upperLeft.x() + (lowerRight.x() - upperLeft.x()) * 0.5;
    record.y = upperLeft.y() + (lowerRight.y() - upperLeft.y()) * 0.5;
    record.z = flyingHeight;
    record.omega = 0.0;
    record.phi = 0.0;
    record.kappa = 0.0;
    // The angle of the upper edge against the map's x axis. An edge running straight up, with
    // differences 0 in x and 500 in y, gives PI / 2; an unrotated image gives 0, as does one
    // without calibration.
    if (mapping.isCalibrated())
        record.kappa = std::atan2(upperRight.y() - upperLeft.y(), upperRight.x() - upperLeft.x());
    return true;
}
} // namespace

const std::vector<std::string>& BlockFile::getSupportedSensorModels()
{
    if (m_supportedSensorModels.empty())
        m_supportedSensorModels.emplace_back(DIGITAL_CAMERA);
    return m_supportedSensorModels;
}

const std::vector<std::string>& BlockFile::getSupportedSensorModelParameters()
{
    if (m_supportedSensorModelParameters.empty())
    {
        // These forms must name the values in the order in which parseParameters reads them, since
        // the program's usage text shows them to the user.
        m_supportedSensorModelParameters.emplace_back(
            "Digital Camera:  focalLength#flyingHeight#pixelSize");
        m_supportedSensorModelParameters.emplace_back(
            "Digital Camera:  focalLength#flyingHeight#pixelSize#X#Y#Z#omega#phi#kappa");
    }
    return m_supportedSensorModelParameters;
}

bool BlockFile::isSensorModelSupported(const std::string& name)
{
    for (const std::string& model : getSupportedSensorModels())
        if (model == name)
            return true;
    return false;
}

bool BlockFile::create(const std::string& blockFileName, Mapping& /*mapping*/,
                       Projection& projection, const std::string& sensorModelName,
                       const std::vector<std::string>& images,
                       const std::vector<std::string>& imageParameters,
                       UTILITIES::Protocol* protocol)
{
    clearErrorMessage();
    if (images.empty() && imageParameters.empty())
        return true;
    if (images.size() != imageParameters.size())
    {
        setErrorMessage("There are " + std::to_string(images.size()) + " images but " +
                        std::to_string(imageParameters.size()) + " image parameter texts.");
        return false;
    }
    // All texts are parsed before the first image is opened, so a malformed one is reported
    // without touching a file.
    std::vector<ImageParameters> parameters(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!parseParameters(imageParameters[i], parameters[i]))
        {
            setErrorMessage(WRONG_COUNT);
            return false;
        }

    IMAGINE::ErrorScope scope(SOURCE, "BlockFile::create");
    // The work below returns only true or false to the scope; its own explanation travels through
    // this text.
    std::string failure;
    IMAGINE::runInScope(
        scope,
        [&]
        {
            IMAGINE::BlockDescription block;
            describeProjection(projection, block);
            block.sensorModel = sensorModelName;
            // The block has a single flying height, that of the first image; the others serve only
            // to derive their own image's orientation. front() needs a filled list, which the two
            // size checks above ensure.
            block.flyingHeight = parameters.front().flyingHeight;
            for (std::size_t j = 0; j < images.size(); ++j)
            {
                const ImageParameters& given = parameters[j];
                Image image;
                if (!image.open(images[j]))
                {
                    failure = image.getErrorMessage();
                    // The path is put in front only when the message contains neither the name as
                    // given nor the name the image uses, so that it does not appear twice.
                    if (failure.find(images[j]) == std::string::npos &&
                        failure.find(image.getImageFileName()) == std::string::npos)
                        failure = "Image '" + images[j] + "' cannot be opened: " + failure;
                    return false;
                }
                IMAGINE::BlockImage record;
                // Counted from 0 in the order of the list, so the program's image_1 gets index 0.
                record.index = static_cast<long>(j);
                record.path = image.getImageFileName();
                record.focalLength = given.focalLength;
                const double columns = image.getNCols();
                const double rows = image.getNRows();
                // Maps pixels to the camera's image plane with the origin in the image centre and
                // y pointing up. For 4000 columns, 3000 rows and pixel size 0.01 the values are
                // -20, 0.01, 0, 15, 0, -0.01: column 0 lies at -20 and column 4000 at 20, row 0 at
                // 15 and row 3000 at -15.
                record.interior = {-(columns * given.pixelSize) / 2.0,
                                   given.pixelSize,
                                   0.0,
                                   rows * given.pixelSize / 2.0,
                                   0.0,
                                   -given.pixelSize};
                record.orientationGiven = given.orientationGiven;
                if (given.orientationGiven)
                {
                    record.x = given.x;
                    record.y = given.y;
                    record.z = given.z;
                    record.omega = given.omega;
                    record.phi = given.phi;
                    record.kappa = given.kappa;
                }
                else if (!deriveOrientation(image, given.flyingHeight, record, failure))
                    return false;
                if (protocol != nullptr)
                    protocol->writeLine(std::string("add block "),
                                        UTILITIES::Protocol::DEBUG_OUTPUT);
                block.images.push_back(std::move(record));
            }
            return IMAGINE::writeBlockFile(blockFileName, block, failure);
        });
    // The local text is looked at first because it names the image or step concerned; the scope's
    // message is used only when that text is empty.
    if (!failure.empty())
    {
        setErrorMessage(failure);
        return false;
    }
    if (scope.hasError())
    {
        setErrorMessage(scope.getWhat());
        return false;
    }
    return true;
}
} // namespace IMGJOBS
