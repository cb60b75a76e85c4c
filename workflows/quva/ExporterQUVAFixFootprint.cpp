/*
 * Turns each record into one JSON request that names a catalogue layer and lists its corners as
 * eight numbers. The constructor declares the layer name and the corner columns as export elements
 * and adds the settings of the web application, so exportDataSet can validate a record before it
 * converts any text. Nothing is collected across records: each one is sent and reported on its
 * own.
 */
#include "ExporterQUVAFixFootprint.h"

#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "workflows/WebApplicationRequest.h"

#include <json/value.h>

namespace ORVANE
{
using UTILITIES::String;

const String ExporterQUVAFixFootprint::TYPE_KEY = UTXT("Veska Footprint korrigieren");

namespace
{
const String CATALOG_NAME = UTXT("CATALOG_NAME");
// The corners in the order of the request's footprint array.
const String CORNERS[] = {UTXT("ULX"), UTXT("ULY"), UTXT("URX"), UTXT("URY"),
                          UTXT("LRX"), UTXT("LRY"), UTXT("LLX"), UTXT("LLY")};
// The catalogue's layers are kept in ETRS89 / UTM zone 32N.
const int EPSG_CODE = 25832;
} // namespace

ExporterQUVAFixFootprint::ExporterQUVAFixFootprint()
    : Exporter(TYPE_KEY, TYPE_KEY, &ExporterQUVAFixFootprint::createInstance)
{
    using UTILITIES::Validator;
    declareExportElement(CATALOG_NAME,
                         UTILITIES::createValidator(Validator::STRING_TYPE, false, {}), false);
    // Declaring and reading both loop over CORNERS, so a column cannot be sent without having been
    // declared with a number validator.
    for (const String& corner : CORNERS)
        declareExportElement(corner, UTILITIES::createValidator(Validator::DOUBLE_TYPE, false, {}),
                             false);
    WebApplicationRequest::declareSettings(m_settings);
}

ExporterQUVAFixFootprint::~ExporterQUVAFixFootprint() = default;

Exporter* ExporterQUVAFixFootprint::createInstance() { return new ExporterQUVAFixFootprint(); }

bool ExporterQUVAFixFootprint::exportDataSet(const UTILITIES::StringList&, const Record& record)
{
    getProgressHandler()->setStatus(String(UTXT("Footprint in Apollo Katalog wird korrigiert...")));
    // A corner that is no number fails the record here rather than reaching the catalogue as 0.
    if (!validateData(record))
        return false;

    String layer;
    getValue(layer, CATALOG_NAME, record);
    Json::Value footprint(Json::arrayValue);
    for (const String& corner : CORNERS)
    {
        // Declared inside the loop, so no corner can inherit the text of the one before it. The
        // values are appended in array order, ULX and ULY first, LLX and LLY last; reordering
        // CORNERS would change the request.
        String text;
        getValue(text, corner, record);
        footprint.append(UTILITIES::toDouble(text));
    }
    Json::Value request(Json::objectValue);
    request["request"] = "patchFootprint";
    request["layerName"] = UTILITIES::wideToNarrow(layer);
    request["epsgCode"] = EPSG_CODE;
    request["footprintArray"] = footprint;

    WebApplicationRequest web(m_settings);
    // Every outcome other than ACCEPTED fails the record. The object stays in scope because the
    // error text is read from it afterwards.
    if (web.send(request, *m_protocol) == WebApplicationRequest::Outcome::ACCEPTED)
    {
        writeProtocol(UTXT("Footprint für Bild-Datei '") + layer +
                          UTXT("' erfolgreich korrigiert."),
                      UTILITIES::Protocol::EXTENDED_OUTPUT);
        return true;
    }
    writeProtocol(UTXT("Fehler beim Korrigieren des Footprints für Bild '") + layer + UTXT("'."));
    writeProtocol(UTXT("Fehler: ") + web.getErrorMessage());
    return false;
}
} // namespace ORVANE
