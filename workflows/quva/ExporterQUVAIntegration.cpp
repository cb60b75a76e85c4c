/*
 * Adds a last step to the inherited image run: once an image is rectified, described and marked in
 * the database, the base class calls integrateImage, which sends the image's path and footprint to
 * the web application as JSON. The settings of both parts live in the same m_settings.
 */
#include "ExporterQUVAIntegration.h"

#include "utilities/StringHelpers.h"
#include "workflows/WebApplicationRequest.h"

#include <json/value.h>

namespace ORVANE
{
using UTILITIES::String;

const String ExporterQUVAIntegration::TYPE_KEY = UTXT("Veska Datenintegration");

namespace
{
// The catalogue's layers are kept in ETRS89 / UTM zone 32N.
const int EPSG_CODE = 25832;
const int GEOREFERENCE_QUALITY = 10;
} // namespace

// The base constructor has already declared ApolloDataDirectory under its key, so only the label
// and the description change here and the inherited code goes on reading the same item.
ExporterQUVAIntegration::ExporterQUVAIntegration()
    : ExporterQUVAProcessing(TYPE_KEY, TYPE_KEY, &ExporterQUVAIntegration::createInstance)
{
    WebApplicationRequest::declareSettings(m_settings);
    // The images only pass through this folder on their way to the catalogue.
    m_settings.setLabel(UTXT("ApolloDataDirectory"), UTXT("Temp Output Directory"));
    m_settings.setDescription(UTXT("ApolloDataDirectory"),
                              UTXT("Select directory for temporary output images."));
}

ExporterQUVAIntegration::~ExporterQUVAIntegration() = default;

Exporter* ExporterQUVAIntegration::createInstance() { return new ExporterQUVAIntegration(); }

// Called by processFileList after the status update, so false fails a scan whose output image and
// PROCESSED value are already written. The footprint holds the eight map coordinates as
// readMetadata found them, x before y, not the corners that computeMapCorners derives.
bool ExporterQUVAIntegration::integrateImage(const UTILITIES::FileName& target,
                                             const std::vector<double>& footprint)
{
    const String path = target.getFullPath();
    Json::Value corners(Json::arrayValue);
    for (const double value : footprint)
        corners.append(value);
    Json::Value request(Json::objectValue);
    request["epsgCode"] = EPSG_CODE;
    request["filePath"] = UTILITIES::wideToNarrow(path);
    request["footprintArray"] = corners;
    request["geoRefQuality"] = GEOREFERENCE_QUALITY;
    request["request"] = "addHighResScanImage";

    WebApplicationRequest web(m_settings);
    if (web.send(request, *m_protocol) == WebApplicationRequest::Outcome::ACCEPTED)
    {
        writeProtocol(UTXT("Bild-Datei '") + path + UTXT("' erfolgreich in Katalog integriert."),
                      UTILITIES::Protocol::EXTENDED_OUTPUT);
        return true;
    }
    writeProtocol(UTXT("Fehler beim Integrieren des Bildes '") + path + UTXT("'."));
    writeProtocol(UTXT("Fehler: ") + web.getErrorMessage());
    return false;
}
} // namespace ORVANE
