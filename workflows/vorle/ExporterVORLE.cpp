/*
 * Exports table records to a PostGIS database as catalogue tree, examples, image groups,
 * comparisons, zoom areas and annotations, and registers the images with a catalogue server.
 * initExport has to come first: it connects, loads the lookup tables, sets up the statements and
 * reads providers.fac. exportDataSet then writes one record as one transaction, each step passing
 * the ids it found or made to the next. New images wait in a map of the record until its commit
 * and then in a map of the run, until finishExport adds them to providers.fac together and calls
 * the server.
 */
#include "ExporterVORLE.h"

#include "core/ConnectionParameterHelper.h"
#include "core/DatabaseConnectionInfo.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/BatchJob.h"
#include "utilities/FileSystem.h"
#include "utilities/GeometryJson.h"
#include "utilities/Line2D.h"
#include "utilities/Point2D.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/Rectangle.h"
#include "utilities/SQLGeometryBuilder.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"
#include "utilities/WinHttpConnection.h"
#include "utilities/WinHttpSession.h"
#include "utilities/WinHttpSimpleRequest.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterVORLE::TYPE_KEY = UTXT("VORLE Data-preparation");

namespace
{
// Keys of the settings that the constructor declares; initExport and integrateImagesInCatalogue
// read the values back through the same constants.
const String PARAM_VIEW_ANGLE_1 = UTXT("Param_ViewAngleTSX_Param1");
const String PARAM_VIEW_ANGLE_2 = UTXT("Param_ViewAngleTSX_Param2");
const String ROOT_DATA_PATH = UTXT("RootDataPath");
const String MXD_CONVERTER = UTXT("MXD_CONVERTER");
const String ANNOTATION_ARC_SHP_NAME = UTXT("ANNOTATION_ARC_SHP_NAME");
const String ANNOTATION_POLYGON_SHP_NAME = UTXT("ANNOTATION_POLYGON_SHP_NAME");
const String FOOTPRINT_SHP_NAME = UTXT("FOOTPRINT_SHP_NAME");
const String TEXT_SHP_NAME = UTXT("TEXT_SHP_NAME");
const String APOLLO_DIR = UTXT("ApolloDir");
const String APOLLO_SERVER = UTXT("ApolloServer");
const String APOLLO_SERVER_PORT = UTXT("ApolloServerPort");
const String APOLLO_SERVER_URL = UTXT("ApolloServerURL");
const String APOLLO_SERVER_TIMEOUT = UTXT("ApolloServerTimeout");
const String DATA_ACCESS_NAME = UTXT("DataAccessName");
// The catalogue server's coverage-provider class belongs to the installed product, so it is a
// setting of its own (hidden: it changes only with the server).
const String PROVIDER_CLASS_NAME = UTXT("providerClassName");

// Names of the export elements. The constructor ties each to a validator, and the write methods
// fetch a record's values by the same names.
const String CAT_ID = UTXT("CAT_ID");
const String CAT_NAME = UTXT("CAT_NAME");
const String TYPE_ID = UTXT("TYPE_ID");
const String TYPE_NAME = UTXT("TYPE_NAME");
const String SUB_ID = UTXT("SUB_ID");
const String SUB_NAME = UTXT("SUB_NAME");
const String TOPIC_ID = UTXT("TOPIC_ID");
const String TOPIC_NAME = UTXT("TOPIC_NAME");
const String ELEMENT_ID = UTXT("ELEMENT_ID");
const String ELEMENT_NAME = UTXT("ELEMENT_NAME");
const String EXAMPLE_ID = UTXT("EXAMPLE_ID");
const String EXAMPLE_NAME = UTXT("EXAMPLE_NAME");
const String COMPARISON_NAME = UTXT("COMPARISON_NAME");
const String ZOOM_AREA_MXDS = UTXT("ZOOM_AREA_MXDs");
const String ZOOM_AREA_DESCRIPTIONS = UTXT("ZOOM_AREA_DESCRIPTIONs");
const String LEFT_IMAGE_NAME = UTXT("LEFT_IMAGE_NAME");
const String LEFT_IMAGE_TYPE = UTXT("LEFT_IMAGE_TYPE");
const String LEFT_IMAGE_DEFAULT = UTXT("LEFT_IMAGE_DEFAULT");
const String RIGHT_IMAGE_NAME = UTXT("RIGHT_IMAGE_NAME");
const String RIGHT_IMAGE_TYPE = UTXT("RIGHT_IMAGE_TYPE");
const String RIGHT_IMAGE_DEFAULT = UTXT("RIGHT_IMAGE_DEFAULT");
const String DEFAULT_COMPARISON = UTXT("DEFAULT_COMPARISON");
const String DEFAULT_ZOOM_AREA = UTXT("DEFAULT_ZOOM_AREA");
const String FILTERS = UTXT("FILTERS");
const String METADATA = UTXT("METADATA");
const String ACTION = UTXT("ACTION");

// Looked up in tree_types, from the outermost level to the innermost. initExport fills
// m_treeTypeIds by position in this list and writeTree uses the same positions for its levels, so
// the order must agree in both places.
const char* const TREE_TYPES[] = {"CAT", "TYPE", "SUB", "TOPIC", "ELEMENT"};

// Both paths are appended directly to the directory text of the ApolloDir setting, so they start
// without a slash and rely on that text ending with one.
const char* const PROVIDERS_FAC = "config/erdas-apollo/providers/coverage/providers.fac";
const char* const GDAL_FOLDER = "tools/native/gdal";

// Native code of the errors the exporter raises itself for data problems.
constexpr int DATA_ERROR = -1;

// The prepared statements, in the order they get their texts.
enum Statement : std::size_t
{
    // Each enumerator is an index into both STATEMENT_TEXTS and m_statements. A new statement
    // needs its enumerator and its text at the same position; if the two lists shift against each
    // other, parameters are bound to the wrong SQL.
    SEQUENCE,
    FILTER_COUNT,
    FILTER_UPDATE,
    FILTER_INSERT,
    METADATA_SELECT,
    METADATA_UPDATE,
    METADATA_INSERT,
    TREE_SELECT,
    TREE_UPDATE,
    TREE_INSERT,
    EXAMPLE_SELECT,
    EXAMPLE_UPDATE,
    EXAMPLE_INSERT,
    DEFAULT_COMPARISON_SELECT,
    DEFAULT_COMPARISON_UPDATE,
    DEFAULT_COMPARISON_INSERT,
    COMPARISON_SELECT,
    COMPARISON_COUNT,
    COMPARISON_UPDATE,
    COMPARISON_ZOOM_UPDATE,
    COMPARISON_INSERT,
    ZOOM_AREA_SELECT,
    ZOOM_AREA_DELETE,
    ZOOM_AREA_UPDATE,
    ZOOM_AREA_INSERT,
    ANNOTATION_DELETE,
    IMAGE_GROUP_SELECT,
    IMAGE_GROUP_INSERT_ANGLE,
    IMAGE_GROUP_INSERT,
    IMAGE_GROUP_UPDATE_ANGLE,
    IMAGE_GROUP_UPDATE,
    IMAGE_SELECT,
    IMAGE_UPDATE,
    IMAGE_DELETE,
    IMAGE_INSERT,
    TREE_LINK_INSERT,
    EXAMPLE_LINK_INSERT,
    COMPARISON_LINK_INSERT,
    TREE_LINK_COUNT,
    EXAMPLE_LINK_COUNT,
    COMPARISON_LINK_COUNT,
    // The annotation's geometry travels as well-known text and SRID parameters.
    ANNOTATION_INSERT,
    // Several values of one sequence in one round trip.
    SEQUENCE_VALUES,
    // Has to stay last: its value is the number of statements, it sizes STATEMENT_TEXTS, and
    // initExport compares it with the size of m_statements at compile time. A forgotten text
    // passes that check, as the array then simply ends in a null pointer.
    STATEMENT_COUNT
};

// Parameters are bound by name, so an update and an insert can share binding code although their
// parameters stand in a different order. The aliases matter as well: countRows reads the column n
// and nextSequenceValue the column id.
const char* const STATEMENT_TEXTS[STATEMENT_COUNT] = {
    "SELECT nextval (:SEQ) AS id",
    "SELECT count(filter_type_id) AS n FROM filters WHERE filter_type_id = :FILTER_TYPE_ID AND "
    "example_id = :EXAMPLE_ID",
    "UPDATE filters SET filter_value = :FILTER_VALUE WHERE filter_type_id = :FILTER_TYPE_ID AND "
    "example_id = :EXAMPLE_ID",
    "INSERT INTO filters (filter_type_id, example_id, filter_value) VALUES (:FILTER_TYPE_ID, "
    ":EXAMPLE_ID, :FILTER_VALUE)",
    "SELECT id FROM metadata WHERE example_id = :EXAMPLE_ID AND title = :TITLE",
    "UPDATE metadata SET value = :VALUE WHERE id = :ID",
    "INSERT INTO metadata (id, example_id, title, value) VALUES (:ID, :EXAMPLE_ID, :TITLE, "
    ":VALUE)",
    "SELECT id FROM tree WHERE tree_type_id = :TREE_TYPE_ID AND brandel_id = :BRANDEL_ID AND "
    "parent_id = :PARENT_ID",
    "UPDATE tree SET name = :NAME, full_parent_path = :FULL_PARENT_PATH WHERE id = :ID",
    "INSERT INTO tree (id, tree_type_id, brandel_id, name, parent_id, full_parent_path, "
    "order_nr) VALUES (:ID, :TREE_TYPE_ID, :BRANDEL_ID, :NAME, :PARENT_ID, :FULL_PARENT_PATH, "
    ":ORDER_NR)",
    "SELECT id FROM examples WHERE brandel_id = :BRANDEL_ID AND tree_id = :TREE_ID",
    "UPDATE examples SET name = :NAME WHERE id = :ID",
    "INSERT INTO examples (id, name, tree_id, brandel_id, order_nr) VALUES (:ID, :NAME, "
    ":TREE_ID, :BRANDEL_ID, :ORDER_NR)",
    "SELECT example_id FROM default_comparisons WHERE example_id = :EXAMPLE_ID",
    "UPDATE default_comparisons SET comparison_id = :COMPARISON_ID WHERE example_id = "
    ":EXAMPLE_ID",
    "INSERT INTO default_comparisons (example_id, comparison_id) VALUES (:EXAMPLE_ID, "
    ":COMPARISON_ID)",
    "SELECT id FROM comparisons WHERE example_id = :EXAMPLE_ID AND name = :NAME",
    "SELECT count(id) AS n FROM comparisons WHERE example_id = :EXAMPLE_ID",
    "UPDATE comparisons SET left_image_id = :LEFT_IMAGE_ID, default_image_left_id = "
    ":DEFAULT_IMAGE_LEFT_ID, right_image_id = :RIGHT_IMAGE_ID, default_image_right_id = "
    ":DEFAULT_IMAGE_RIGHT_ID WHERE id = :ID",
    "UPDATE comparisons SET default_zoom_area_id = :DEFAULT_ZOOM_AREA_ID WHERE id = :ID",
    "INSERT INTO comparisons (id, example_id, name, left_image_id, default_image_left_id, "
    "right_image_id, default_image_right_id, order_nr) VALUES (:ID, :EXAMPLE_ID, :NAME, "
    ":LEFT_IMAGE_ID, :DEFAULT_IMAGE_LEFT_ID, :RIGHT_IMAGE_ID, :DEFAULT_IMAGE_RIGHT_ID, "
    ":ORDER_NR)",
    "SELECT id FROM zoom_areas WHERE comparison_id = :COMPARISON_ID AND order_nr = :ORDER_NR",
    "DELETE FROM zoom_areas WHERE comparison_id = :COMPARISON_ID AND order_nr > "
    ":MAX_ZOOM_AREAS",
    "UPDATE zoom_areas SET ulx = :ULX, uly = :ULY, lrx = :LRX, lry = :LRY, epsg_code = "
    ":EPSG_CODE, description = :DESCRIPTION WHERE id = :ID",
    "INSERT INTO zoom_areas (id, ulx, uly, lrx, lry, epsg_code, description, order_nr, "
    "comparison_id) VALUES (:ID, :ULX, :ULY, :LRX, :LRY, :EPSG_CODE, :DESCRIPTION, :ORDER_NR, "
    ":COMPARISON_ID)",
    "DELETE FROM annotations WHERE zoom_area_id = :ZOOM_AREA_ID",
    "SELECT id FROM image_groups WHERE metadata_file_name = :METADATA_FILE",
    "INSERT INTO image_groups (id, metadata_file_name, xpath_id, sensor_view_angle) VALUES "
    "(:ID, :METADATA_FILE, :XPATH_ID, :SENSOR_VIEW_ANGLE)",
    "INSERT INTO image_groups (id, metadata_file_name, xpath_id) VALUES (:ID, :METADATA_FILE, "
    ":XPATH_ID)",
    "UPDATE image_groups SET metadata_file_name = :METADATA_FILE, xpath_id = :XPATH_ID, "
    "sensor_view_angle = :SENSOR_VIEW_ANGLE WHERE id = :ID",
    "UPDATE image_groups SET metadata_file_name = :METADATA_FILE, xpath_id = :XPATH_ID WHERE "
    "id = :ID",
    "SELECT id, stretch_name FROM images WHERE image_group_id = :IMAGE_GROUP_ID",
    "UPDATE images SET order_nr = :ORDER_NR WHERE id = :ID",
    "DELETE FROM images WHERE id = :ID",
    "INSERT INTO images (id, stretch_name, apollo_catalogue_name, image_group_id, order_nr) "
    "VALUES (:ID, :STRETCH_NAME, :APOLLO_CATALOGUE_NAME, :IMAGE_GROUP_ID, :ORDER_NR)",
    "INSERT INTO tree_data_access (tree_id, data_access_id) VALUES (:TREE_ID, :DATA_ACCESS_ID)",
    "INSERT INTO examples_data_access (examples_id, data_access_id) VALUES (:EXAMPLES_ID, "
    ":DATA_ACCESS_ID)",
    "INSERT INTO comparisons_data_access (comparison_id, data_access_id) VALUES "
    "(:COMPARISON_ID, :DATA_ACCESS_ID)",
    "SELECT count(tree_id) AS n FROM tree_data_access WHERE tree_id = :TREE_ID AND "
    "data_access_id = :DATA_ACCESS_ID",
    "SELECT count(examples_id) AS n FROM examples_data_access WHERE examples_id = :EXAMPLES_ID "
    "AND data_access_id = :DATA_ACCESS_ID",
    "SELECT count(comparison_id) AS n FROM comparisons_data_access WHERE comparison_id = "
    ":COMPARISON_ID AND data_access_id = :DATA_ACCESS_ID",
    "INSERT INTO annotations (id, text, zoom_area_id, frame, style, geom) VALUES (:ID, :TEXT, "
    ":ZOOM_AREA_ID, :FRAME, :STYLE, ST_Transform(ST_GeomFromText(:GEOM, :SRID), 4326))",
    "SELECT nextval (:SEQ) AS id FROM generate_series(1, :COUNT)",
};

std::string narrow(const String& text) { return UTILITIES::wideToNarrow(text); }

String wide(const std::string& text) { return UTILITIES::narrowToWide(text); }

// Ends the current record from whatever depth it is called. exportDataSet catches the exception,
// rolls back, and recognises by the native code DATA_ERROR that the data and not the database was
// at fault.
[[noreturn]] void dataError(const String& text)
{
    SAException::throwUserException(DATA_ERROR, SAString(text));
}

String formatted(const char* message, const String& first)
{
    return (translateFormat(message) % first).str();
}

String formatted(const char* message, const String& first, const String& second)
{
    return (translateFormat(message) % first % second).str();
}

String number(long long value) { return UTILITIES::toString(value); }

// The name is given without the colon it has in the SQL text. The id passes through long and so
// has to fit that type, which has 32 bits on Windows.
void bindId(SACommand& command, const char* name, std::int64_t id)
{
    command.Param(SAString(name)).setAsLong() = static_cast<long>(id);
}

void bindText(SACommand& command, const char* name, const String& text)
{
    command.Param(SAString(name)).setAsString() = SAString(text);
}

// Runs a query and reads column 1 of its first row; none when there is no row.
std::optional<std::int64_t> firstId(SACommand& command)
{
    // The caller binds the parameters beforehand. Closing the command after the first row ends its
    // result set, so the same command can be bound and executed again for the next lookup.
    command.Execute();
    std::optional<std::int64_t> id;
    if (command.FetchNext())
        id = command.Field(1).asLong();
    command.Close();
    return id;
}

// The coordinates of a point in the notation of well-known text: the shortest classic form.
String coordinates(const UTILITIES::Point2D& point)
{
    // The classic locale gives a decimal point and no digit grouping, whatever the program's
    // locale is. Seventeen significant digits are enough to restore a double exactly, and the
    // default notation drops trailing zeros: the point 2.5 and 4 gives "2.5 4".
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.precision(17);
    stream << point.x() << ' ' << point.y();
    return wide(stream.str());
}

// Well-known text of an annotation: points and lines (a closed line with its closing vertex);
// false for any other geometry.
bool wellKnownText(const UTILITIES::GeometryBase& geometry, String& text)
{
    if (const auto* point = dynamic_cast<const UTILITIES::Point2D*>(&geometry))
    {
        text = UTXT("POINT(") + coordinates(*point) + UTXT(")");
        return true;
    }
    const auto* line = dynamic_cast<const UTILITIES::Line2D*>(&geometry);
    // A LINESTRING needs at least two points, so a shorter line is refused here instead of failing
    // in the database.
    if (!line || line->getNumberOfPoints() < 2)
        return false;
    text = UTXT("LINESTRING(");
    // Each vertex is written with a comma after it, and the last comma is finally overwritten by
    // the closing bracket. A closed line with the vertices 0 0, 1 0 and 1 1 becomes "LINESTRING(0
    // 0,1 0,1 1,0 0)".
    for (const UTILITIES::Point2D& point : line->getPoints())
        text += coordinates(point) + UTXT(",");
    const UTILITIES::Point2D& first = line->getPoints().front();
    const UTILITIES::Point2D& last = line->getPoints().back();
    // A closed line may already repeat its first vertex at the end; the comparison keeps that
    // vertex from being written twice.
    if (line->isClosed() && (first.x() != last.x() || first.y() != last.y()))
        text += coordinates(first) + UTXT(",");
    text.back() = UTXT(')');
    return true;
}

// The part of a file's base name after its last "_"; empty when there is none.
String stretchName(const String& baseName)
{
    // Only the last underscore counts: "scene_a_linear" gives "linear". A name that ends in an
    // underscore gives an empty text as well, because substr may start right at the end.
    const std::size_t underscore = baseName.rfind(UTXT('_'));
    return underscore == String::npos ? String() : baseName.substr(underscore + 1);
}
} // namespace

// Declares what a record has to supply and which settings a run reads. The element lambda pairs a
// name with its validator; its last argument marks the elements that may hold several values,
// which are read later as lists by getValues and getValuesWithColumns.
ExporterVORLE::ExporterVORLE() : Exporter(TYPE_KEY, TYPE_KEY, &ExporterVORLE::createInstance)
{
    using UTILITIES::Validator;
    const StringList filePath = {UTXT("false"), UTXT("true"), UTXT("false")};
    const auto element = [this](const String& name, const String& type, bool optional,
                                const StringList& parameters, bool several) {
        declareExportElement(name, UTILITIES::createValidator(type, optional, parameters), several);
    };
    for (const auto& [id, name] :
         {std::pair{&CAT_ID, &CAT_NAME}, std::pair{&TYPE_ID, &TYPE_NAME},
          std::pair{&SUB_ID, &SUB_NAME}, std::pair{&TOPIC_ID, &TOPIC_NAME},
          std::pair{&ELEMENT_ID, &ELEMENT_NAME}, std::pair{&EXAMPLE_ID, &EXAMPLE_NAME}})
    {
        element(*id, Validator::INTEGER_TYPE, false, {}, false);
        element(*name, Validator::STRING_TYPE, false, {}, false);
    }
    element(COMPARISON_NAME, Validator::STRING_TYPE, false, {}, false);
    element(ZOOM_AREA_MXDS, Validator::PATH_TYPE, false, filePath, true);
    // Optional by its validator, yet writeZoomAreas demands as many descriptions as map documents
    // and pairs the two lists by position.
    element(ZOOM_AREA_DESCRIPTIONS, Validator::STRING_TYPE, true, {}, true);
    element(LEFT_IMAGE_NAME, Validator::PATH_TYPE, false, filePath, false);
    element(LEFT_IMAGE_TYPE, Validator::STRING_TYPE, false, {}, false);
    element(LEFT_IMAGE_DEFAULT, Validator::INTEGER_TYPE, true, {}, false);
    element(RIGHT_IMAGE_NAME, Validator::PATH_TYPE, false, filePath, false);
    element(RIGHT_IMAGE_TYPE, Validator::STRING_TYPE, false, {}, false);
    element(RIGHT_IMAGE_DEFAULT, Validator::INTEGER_TYPE, true, {}, false);
    element(DEFAULT_COMPARISON, Validator::STRING_TYPE, false, {}, false);
    element(DEFAULT_ZOOM_AREA, Validator::INTEGER_TYPE, false, {}, false);
    element(FILTERS, Validator::STRING_TYPE, true, {}, true);
    element(METADATA, Validator::STRING_TYPE, true, {}, true);
    element(ACTION, Validator::STRING_TYPE, false, {UTXT("INSERT"), UTXT("UPDATE")}, false);

    ConnectionParameterHelper().declareDBParameters(m_settings, 200);

    // One row of the settings table below. The key is held by reference, which works because the
    // key constants live as long as the program.
    struct Item
    {
        const String& key;
        int number;
        const char* label;
        const char* defaultValue;
        const char* description;
        bool hidden;
        bool encrypted;
        const String& validator;
        bool optional;
        StringList parameters;
    };
    const StringList folder = {UTXT("false"), UTXT("true"), UTXT("true")};
    const Item items[] = {
        {PARAM_VIEW_ANGLE_1,
         101,
         "Parameter 1 (TSX)",
         "",
         "Provide xpath token to be used as parameter one for the view angle computation.",
         false,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
        {PARAM_VIEW_ANGLE_2,
         102,
         "Parameter 2 (TSX)",
         "",
         "Provide xpath token to be used as parameter two for the view angle computation.",
         false,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
        {ROOT_DATA_PATH, 103, "Root data directory", "", "Directory of imagery and mxd files.",
         false, false, Validator::PATH_TYPE, true, folder},
        {MXD_CONVERTER, 104, "MXD Converter", "", "Program to convert MXD files to shape.", false,
         false, Validator::PATH_TYPE, true, filePath},
        {ANNOTATION_ARC_SHP_NAME,
         105,
         "Annotations Shape (ARC)",
         "annotationsL.shp",
         "Name of shape file for arc annotations",
         false,
         false,
         Validator::STRING_TYPE,
         false,
         {}},
        {ANNOTATION_POLYGON_SHP_NAME,
         106,
         "Annotations Shape (Polygon)",
         "annotationsP.shp",
         "Name of shape file for polygonannotations",
         false,
         false,
         Validator::STRING_TYPE,
         false,
         {}},
        {FOOTPRINT_SHP_NAME,
         107,
         "Footprint Shape",
         "footprint.shp",
         "Name of shape file for footprint",
         false,
         false,
         Validator::STRING_TYPE,
         false,
         {}},
        {TEXT_SHP_NAME,
         108,
         "Text Shape",
         "text.shp",
         "Name of shape file for text",
         false,
         false,
         Validator::STRING_TYPE,
         false,
         {}},
        {APOLLO_DIR, 180, "Apollo directory", "", "Apollo's installation directory.", false, false,
         Validator::PATH_TYPE, true, folder},
        {APOLLO_SERVER,
         181,
         "Apollo Server",
         "",
         "Name of apollo server.",
         false,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
        {APOLLO_SERVER_PORT,
         182,
         "Apollo Server Port",
         "",
         "Provide port of apollo server.",
         false,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
        {APOLLO_SERVER_URL,
         183,
         "Add-image-service",
         "",
         "Provide relative URL of service to add images.",
         false,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
        {APOLLO_SERVER_TIMEOUT,
         184,
         "Server Timeout",
         "120",
         "Time to wait for apollo server response (in seconds).",
         true,
         true,
         Validator::STRING_TYPE,
         true,
         {}},
        {DATA_ACCESS_NAME,
         185,
         "Data Access name",
         "",
         "Name of data access package to be used for imported data.",
         false,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
        {PROVIDER_CLASS_NAME,
         186,
         "Provider class",
         "",
         "Class name of the catalogue server's coverage provider.",
         true,
         false,
         Validator::STRING_TYPE,
         true,
         {}},
    };
    for (const Item& item : items)
        m_settings.addItem(
            item.key, item.number, wide(item.label), wide(item.defaultValue),
            wide(item.description), item.hidden, false, item.encrypted,
            UTILITIES::createValidator(item.validator, item.optional, item.parameters));
}

ExporterVORLE::~ExporterVORLE() { releaseRunResources(); }

Exporter* ExporterVORLE::createInstance() { return new ExporterVORLE(); }

// The result of getValue is not passed on, so callers get only the text and cannot tell a failed
// lookup from an empty value.
String ExporterVORLE::value(const String& element, const Record& record) const
{
    String text;
    getValue(text, element, record);
    return text;
}

// Reads the connection settings anew on each call, because exportDataSet also uses it to replace a
// connection that the server has ended. Errors leave as SAException and are handled by the caller.
void ExporterVORLE::connectDatabase()
{
    const DatabaseConnectionInfo info = ConnectionParameterHelper().readDBParameters(m_settings);
    writeProtocol(String(UTXT("connection to DB")), UTILITIES::Protocol::DEBUG_OUTPUT);
    m_connection.Connect(SAString(info.m_connectionString), SAString(info.m_userName),
                         SAString(info.m_password), dbClientFromTypeName(info.m_dbType));
    // With autocommit off, the statements of a record form one transaction; without that,
    // rollbackRecord could not take back a half-written record.
    if (m_connection.AutoCommit() != SA_AutoCommitOff)
        m_connection.setAutoCommit(SA_AutoCommitOff);
    // The connection string may carry a password, so it goes to the protocol only in its masked
    // form.
    writeProtocol(formatted("Connection to database: '{1}' sccessful.",
                            SAMaskPassword(SAString(info.m_connectionString)).wide()));
}

// Called by initExport, by finishExport and by the destructor, so it has to stand being called
// again when the resources are already released.
void ExporterVORLE::releaseRunResources()
{
    IMGJOBS::BatchProgramFactory::deleteBatchProgram(&m_imageAnalysis);
    IMGJOBS::BatchProgramFactory::deleteBatchProgram(&m_shapeReader);
    m_geometryBuilder.reset();
}

// Prepares a run in an order that the later steps rely on: connection, lookup tables and
// statements, helper programs, then the settings and the provider file. A failed step sets result
// to false instead of returning, so later steps that do not depend on it still run and can report
// their own problems; the dependent ones ask for result first.
bool ExporterVORLE::initExport(const StringList&)
{
    bool result = true;
    const DatabaseConnectionInfo info = ConnectionParameterHelper().readDBParameters(m_settings);
    setStatus("Connecting to database ...");
    try
    {
        // The object may be used for a second run while a connection of the first is still open.
        if (m_connection.isConnected())
            m_connection.Disconnect();
        connectDatabase();

        // Only the sensor type "tsx" has XPath expressions. processImageSet computes a view angle
        // just for the types found in this map, so another sensor needs its own entry here.
        m_sensorXPaths.clear();
        m_sensorXPaths[UTXT("tsx")] = {m_settings.getValue(PARAM_VIEW_ANGLE_1),
                                       m_settings.getValue(PARAM_VIEW_ANGLE_2)};

        SACommand query(&m_connection);
        // Maps the sensor name in column 2 to the row id in column 1. processImageSet refuses a
        // sensor type that is not found here.
        m_xpathIds.clear();
        query.setCommandText(SAString("SELECT id, sensor_id FROM xpaths"));
        query.Execute();
        while (query.FetchNext())
            m_xpathIds[query.Field(2).asString().wide()] = query.Field(1).asLong();

        // The id of this row becomes the parent of the outermost level in writeTree, or 0 when the
        // query finds no row.
        query.setCommandText(SAString("SELECT id FROM tree WHERE name = 'rootElement'"));
        m_rootTreeId = firstId(query).value_or(0);

        query.setCommandText(SAString("SELECT id FROM tree_types WHERE type_name = :TYPE_NAME"));
        for (std::size_t i = 0; i < m_treeTypeIds.size(); ++i)
        {
            query.Param(SAString("TYPE_NAME")).setAsString() = SAString(TREE_TYPES[i]);
            m_treeTypeIds[i] = firstId(query).value_or(0);
        }

        m_filterTypeIds.clear();
        // The cached ids belong to the database of the previous run. The settings may name another
        // one now, so the cache must start empty.
        m_treeElements.clear();
        m_recordTreeElements.clear();
        query.setCommandText(SAString("SELECT id, name FROM filter_types"));
        query.Execute();
        while (query.FetchNext())
            m_filterTypeIds[query.Field(2).asString().wide()] = query.Field(1).asLong();

        // The names are compared in memory, so the setting has to match exactly, including upper
        // and lower case. The id found is the one that linkToDataAccess attaches to tree elements,
        // examples and comparisons.
        std::map<String, std::int64_t> dataAccess;
        query.setCommandText(SAString("SELECT id,name FROM data_access"));
        query.Execute();
        while (query.FetchNext())
            dataAccess[query.Field(2).asString().wide()] = query.Field(1).asLong();
        const String dataAccessName = m_settings.getValue(DATA_ACCESS_NAME);
        const auto found = dataAccess.find(dataAccessName);
        if (found == dataAccess.end())
        {
            writeProtocol(
                formatted("Provided data access name '{1}' is not valid.", dataAccessName));
            result = false;
        }
        else
            m_dataAccessId = found->second;

        static_assert(std::tuple_size_v<decltype(m_statements)> == STATEMENT_COUNT);
        // The commands get their texts once per run and are reused for each record. A parameter
        // keeps its last value between uses, so each use has to bind what its SQL names, unless it
        // relies on the earlier value on purpose as writeComparison does.
        for (std::size_t i = 0; i < m_statements.size(); ++i)
        {
            m_statements[i].setConnection(&m_connection);
            m_statements[i].setCommandText(SAString(STATEMENT_TEXTS[i]));
        }
    }
    catch (const SAException& error)
    {
        writeProtocol(formatted("Error while connecting to database: {1}.",
                                SAMaskPassword(SAString(info.m_connectionString)).wide()));
        writeProtocol(UTILITIES::translate("Error message: ") + error.ErrText().wide());
        result = false;
    }

    // Releases the programs and the builder of an earlier run before the pointers are overwritten
    // just below.
    releaseRunResources();
    m_imageAnalysis = IMGJOBS::BatchProgramFactory::createBatchProgram("getImageProperties");
    m_shapeReader = IMGJOBS::BatchProgramFactory::createBatchProgram("readShapeFile");

    m_geometryBuilder = UTILITIES::createSQLGeometryBuilder(info.m_dbType);
    if (!m_geometryBuilder)
    {
        writeProtocol(formatted("Not supported database ({1}).", info.m_dbType));
        result = false;
    }
    else
    {
        // Annotations are stored in EPSG 4326, longitude and latitude on WGS 84. The
        // ANNOTATION_INSERT statement transforms to the same code, so the two have to change
        // together.
        m_geometryBuilder->setTargetEPSGCode(4326);
        if (result)
        {
            m_mxdConverter = m_settings.getValue(MXD_CONVERTER);
            if (!UTILITIES::fileExists(m_mxdConverter))
            {
                writeProtocol(formatted("MXD converter not provided (file: {1}).", m_mxdConverter));
                result = false;
            }
        }
        if (result)
        {
            m_rootDataFolder.parse(m_settings.getValue(ROOT_DATA_PATH));
            const String folder = m_rootDataFolder.getDirectory();
            // canonical follows links and needs an existing path, so a missing folder already
            // shows as an error. The resolved form is needed because checkBelowRoot compares
            // resolved paths with it.
            std::error_code error;
            const std::filesystem::path canonical =
                std::filesystem::canonical(narrow(folder), error);
            if (folder.empty() || error || !std::filesystem::is_directory(canonical, error))
            {
                writeProtocol(formatted("Root data path doesn't exist (path: {1}).", folder));
                result = false;
            }
            else
            {
                m_canonicalRoot = canonical.string();
                // The closing slash makes the prefix test in checkBelowRoot work on whole folder
                // names: "/data/" is no prefix of "/data2/a.tif", whereas "/data" would be.
                if (m_canonicalRoot.back() != '/')
                    m_canonicalRoot += '/';
            }
        }
        if (result)
        {
            m_footprintShapeName = m_settings.getValue(FOOTPRINT_SHP_NAME);
            m_textShapeName = m_settings.getValue(TEXT_SHP_NAME);
            m_arcShapeName = m_settings.getValue(ANNOTATION_ARC_SHP_NAME);
            m_polygonShapeName = m_settings.getValue(ANNOTATION_POLYGON_SHP_NAME);
        }
    }

    m_existingProviders.clear();
    m_pendingImages.clear();
    m_recordImages.clear();
    // The path is taken apart and its separators turned into slashes, because the constants
    // appended below use slashes too.
    UTILITIES::FileName apolloDir(m_settings.getValue(APOLLO_DIR));
    String apolloFolder = apolloDir.getDirectory();
    apolloDir.convertSeparators(apolloFolder, UTXT("/"));
    m_providersFacPath = apolloFolder + wide(PROVIDERS_FAC);
    m_gdalPath = apolloFolder + wide(GDAL_FOLDER);
    m_providerClassName = m_settings.getValue(PROVIDER_CLASS_NAME);
    if (result && m_providerClassName.empty())
    {
        writeProtocol(formatted("The class name of the catalogue server's coverage providers is "
                                "not set (setting {1}).",
                                PROVIDER_CLASS_NAME));
        result = false;
    }
    // Comes last because it needs both the file path and the class name that were set just above.
    if (result)
        result = loadProviderConfiguration();
    return result;
}

// Loads providers.fac into the document that integrateImagesInCatalogue later extends. The ids of
// the CREATE entries with the configured class are collected, and queueForCatalogue skips those
// images. Entries of another class stay in the document but do not count as registered.
bool ExporterVORLE::loadProviderConfiguration()
{
    m_providerDocument.reset();
    // The node handle points into the document. Resetting the document frees its nodes, so the
    // handle is cleared with it and cannot refer to freed memory after a failed load.
    m_factory = pugi::xml_node();
    const pugi::xml_parse_result parsed =
        m_providerDocument.load_file(narrow(m_providersFacPath).c_str());
    if (!parsed)
    {
        writeProtocol(formatted("Could not read providers.fac file {1}", m_providersFacPath));
        writeProtocol(formatted("Error: {1}", wide(parsed.description())));
        return false;
    }
    m_factory = m_providerDocument.child("FACTORY");
    for (const pugi::xml_node create : m_factory.children("CREATE"))
    {
        const pugi::xml_attribute id = create.attribute("ID");
        const pugi::xml_attribute jclass = create.attribute("JCLASS");
        if (id && jclass && wide(jclass.value()) == m_providerClassName)
            m_existingProviders.insert(wide(id.value()));
    }
    return true;
}

// Reports a failing rollback but does not let the SAException out, because it is called from the
// handlers of exportDataSet, which still have the original error to report.
void ExporterVORLE::rollbackRecord()
{
    try
    {
        if (m_connection.isConnected())
            m_connection.Rollback();
    }
    catch (const SAException&)
    {
        writeProtocol("Error rolling back database changes.");
    }
}

// Writes one record as one transaction and returns whether it was committed. The two maps named
// after the record collect what it adds; they reach the maps of the run only after the commit, so
// a record that is rolled back leaves neither an image for the catalogue nor a cached tree id
// without a row.
bool ExporterVORLE::exportDataSet(const StringList& columnNames, const Record& record)
{
    m_recordImages.clear();
    m_recordTreeElements.clear();
    try
    {
        // A link that the server ended (restart, terminated session) is made anew, so that one
        // outage costs at most the record that was being written.
        if (!m_connection.isAlive())
            connectDatabase();
        // Any text other than INSERT counts as an update. The flag matters only for tree elements
        // that do not exist yet.
        m_isInsert = value(ACTION, record) == UTXT("INSERT");
        setStatus("Processing VORLE tree ...");

        const std::int64_t treeId = writeTree(record);
        std::int64_t exampleId = 0;
        std::int64_t leftGroupId = 0;
        std::int64_t leftDefaultImageId = 0;
        std::int64_t rightGroupId = 0;
        std::int64_t rightDefaultImageId = 0;
        std::int64_t comparisonId = 0;
        std::int64_t defaultComparisonId = 0;
        std::optional<std::int64_t> defaultZoomAreaId;
        // The chain fixes the order and stops at the first step that fails. The example needs the
        // tree element, the comparison needs both image groups, and the zoom areas need the
        // comparison. The default zoom area comes in a later update of its own, because a
        // comparison and its zoom areas refer to each other and neither could name the other at
        // its insert.
        const bool written =
            writeExample(treeId, record, exampleId) &&
            processImageSet(pathBelowRoot(value(LEFT_IMAGE_NAME, record)),
                            value(LEFT_IMAGE_TYPE, record), value(LEFT_IMAGE_DEFAULT, record),
                            leftGroupId, leftDefaultImageId) &&
            processImageSet(pathBelowRoot(value(RIGHT_IMAGE_NAME, record)),
                            value(RIGHT_IMAGE_TYPE, record), value(RIGHT_IMAGE_DEFAULT, record),
                            rightGroupId, rightDefaultImageId) &&
            writeComparison(exampleId, leftGroupId, leftDefaultImageId, rightGroupId,
                            rightDefaultImageId, record, comparisonId, defaultComparisonId) &&
            writeDefaultComparison(exampleId, defaultComparisonId) &&
            writeZoomAreas(comparisonId, record, defaultZoomAreaId) &&
            writeDefaultZoomArea(comparisonId, defaultZoomAreaId) &&
            writeFilters(columnNames, record, exampleId) &&
            writeMetadata(columnNames, record, exampleId);
        if (!written)
        {
            rollbackRecord();
            m_recordImages.clear();
            m_recordTreeElements.clear();
            return false;
        }
        m_connection.Commit();
        m_pendingImages.merge(m_recordImages);
        m_recordImages.clear();
        // Overwrites an older entry, so that an element renamed by this record is cached under its
        // new name and path.
        for (auto& [key, element] : m_recordTreeElements)
            m_treeElements.insert_or_assign(key, std::move(element));
        m_recordTreeElements.clear();
        return true;
    }
    catch (const SAException& error)
    {
        rollbackRecord();
        writeProtocol(error.ErrNativeCode() == DATA_ERROR ? "Data error." : "Database error.");
        writeProtocol(UTILITIES::translate("Error: ") + error.ErrText().wide());
    }
    catch (const std::exception& error)
    {
        rollbackRecord();
        writeProtocol("Database error.");
        if (error.what() && *error.what())
            writeProtocol(UTILITIES::translate("Error: ") + wide(error.what()));
    }
    catch (...)
    {
        writeProtocol("Database error.");
        writeProtocol("Unknown Error");
        closeConnectionAfterError(m_connection, *m_protocol, false);
    }
    // Reached only from the handlers above; the committed and the ordinary failed path have
    // cleared the maps before they return.
    m_recordImages.clear();
    m_recordTreeElements.clear();
    return false;
}

// The catalogue comes first, and its failure does not keep the connection from being closed; it
// only makes the result false. The records were committed one by one in exportDataSet, so a
// failure here does not take them back.
bool ExporterVORLE::finishExport()
{
    bool result = integrateImagesInCatalogue();
    releaseRunResources();
    try
    {
        if (m_connection.isConnected())
        {
            m_connection.Commit();
            m_connection.Disconnect();
        }
    }
    catch (const SAException& error)
    {
        writeProtocol("Error while closing database connection.");
        writeProtocol(UTILITIES::translate("Error message: ") + error.ErrText().wide());
        result = false;
    }
    return result;
}

// Raises a data error unless the resolved path lies under the root. With the root "/data/", the
// path "/data/a/../../etc" resolves to "/etc" and is refused, while "/data/a/b" passes. The root
// folder itself passes only when strictlyBelow is false.
void ExporterVORLE::checkBelowRoot(const String& path, bool strictlyBelow)
{
    std::error_code error;
    // The weak form also accepts a path whose last parts do not exist yet, such as the output
    // folder of a first conversion, and still resolves links and ".." in it.
    const std::string canonical = std::filesystem::weakly_canonical(narrow(path), error).string();
    const bool below = !error && !path.empty() &&
                       canonical.compare(0, m_canonicalRoot.size(), m_canonicalRoot) == 0 &&
                       (!strictlyBelow || canonical.size() > m_canonicalRoot.size());
    // The resolved folder carries no closing slash but m_canonicalRoot does, so one is added
    // before the two are compared.
    const bool sameFolder = !error && canonical + "/" == m_canonicalRoot;
    if (!below && !(sameFolder && !strictlyBelow))
        dataError(formatted("The path '{1}' does not lie below the root data directory '{2}'.",
                            path, m_rootDataFolder.getDirectory()));
}

// The root's text is put in front of what the record gives, so record paths are read as relative
// to the root. The resolved path is returned, which means that later steps work with the same path
// that was checked.
String ExporterVORLE::pathBelowRoot(const String& relative)
{
    const String path = m_rootDataFolder.getDirectory() + relative;
    checkBelowRoot(path, true);
    std::error_code error;
    return wide(std::filesystem::weakly_canonical(narrow(path), error).string());
}

// Works for statements that name their count n. The caller binds the parameters first, and a query
// without a row counts as 0.
std::int64_t ExporterVORLE::countRows(SACommand& command)
{
    command.Execute();
    std::int64_t count = 0;
    if (command.FetchNext())
        count = command.Field(SAString("n")).asLong();
    command.Close();
    return count;
}

// The sequence name is itself a parameter, so one statement serves the id sequences of the
// different tables. PostgreSQL does not give a drawn value back on rollback, so failed records
// leave gaps in the ids.
std::int64_t ExporterVORLE::nextSequenceValue(const char* sequence)
{
    SACommand& command = m_statements[SEQUENCE];
    command.Param(SAString("SEQ")).setAsString() = SAString(sequence);
    command.Execute();
    std::int64_t id = 0;
    if (command.FetchNext())
        id = static_cast<std::int64_t>(command.Field(SAString("id")).asULong());
    command.Close();
    return id;
}

// Zero values need no statement and one value goes through nextSequenceValue; for more,
// generate_series makes count rows and each row draws one value. The result holds exactly count
// ids in ascending order or the call throws, so callers can index it without checking its size.
std::vector<std::int64_t> ExporterVORLE::nextSequenceValues(const char* sequence, std::size_t count)
{
    std::vector<std::int64_t> ids;
    if (count == 0)
        return ids;
    if (count == 1)
    {
        ids.push_back(nextSequenceValue(sequence));
        return ids;
    }
    SACommand& command = m_statements[SEQUENCE_VALUES];
    command.Param(SAString("SEQ")).setAsString() = SAString(sequence);
    command.Param(SAString("COUNT")).setAsLong() = static_cast<long>(count);
    command.Execute();
    ids.reserve(count);
    while (command.FetchNext())
        ids.push_back(static_cast<std::int64_t>(command.Field(1).asULong()));
    command.Close();
    if (ids.size() != count)
        throw std::runtime_error("The sequence " + std::string(sequence) + " gave " +
                                 std::to_string(ids.size()) + " values instead of " +
                                 std::to_string(count) + ".");
    // The rows carry no order of their own; in ascending order the values are those single
    // calls would have given one after the other.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Goes from the outermost level to the innermost, each element becoming the parent of the next,
// and returns the innermost id, to which the example is attached. The names "A" and "B" give the
// paths "A" and "A > B", so full_parent_path ends with the element's own name.
std::int64_t ExporterVORLE::writeTree(const Record& record)
{
    const std::pair<const String*, const String*> levels[] = {{&CAT_ID, &CAT_NAME},
                                                              {&TYPE_ID, &TYPE_NAME},
                                                              {&SUB_ID, &SUB_NAME},
                                                              {&TOPIC_ID, &TOPIC_NAME},
                                                              {&ELEMENT_ID, &ELEMENT_NAME}};
    std::int64_t parentId = m_rootTreeId;
    String path;
    for (std::size_t i = 0; i < std::size(levels); ++i)
    {
        const String name = value(*levels[i].second, record);
        path = i == 0 ? name : path + UTXT(" > ") + name;
        parentId = writeTreeElement(m_isInsert, m_treeTypeIds[i],
                                    UTILITIES::toInt(value(*levels[i].first, record)), name,
                                    parentId, path);
    }
    return parentId;
}

// Finds or makes one tree element. The parent is part of the key, so the same customer id under
// two parents means two elements. An existing row is updated under either action; only a missing
// one depends on insert, and without it a data error ends the record.
std::int64_t ExporterVORLE::writeTreeElement(bool insert, std::int64_t treeTypeId,
                                             std::int64_t customerId, const String& name,
                                             std::int64_t parentId, const String& fullPath)
{
    const TreeKey key{treeTypeId, customerId, parentId};
    // A hit needs the same name and path, so a renamed element still reaches the UPDATE below. A
    // hit also skips the link to the data access package, which was made when the element was
    // cached.
    for (const auto* known : {&m_recordTreeElements, &m_treeElements})
    {
        const auto found = known->find(key);
        if (found != known->end() && found->second.name == name &&
            found->second.fullPath == fullPath)
            return found->second.id;
    }
    SACommand& select = m_statements[TREE_SELECT];
    bindId(select, "TREE_TYPE_ID", treeTypeId);
    bindId(select, "BRANDEL_ID", customerId);
    bindId(select, "PARENT_ID", parentId);
    std::optional<std::int64_t> id = firstId(select);
    if (id)
    {
        SACommand& update = m_statements[TREE_UPDATE];
        bindText(update, "NAME", name);
        bindText(update, "FULL_PARENT_PATH", fullPath);
        bindId(update, "ID", *id);
        update.Execute();
    }
    else if (insert)
    {
        id = nextSequenceValue("tree_id_seq");
        SACommand& command = m_statements[TREE_INSERT];
        bindId(command, "ID", *id);
        bindId(command, "TREE_TYPE_ID", treeTypeId);
        bindId(command, "BRANDEL_ID", customerId);
        bindText(command, "NAME", name);
        bindId(command, "PARENT_ID", parentId);
        bindText(command, "FULL_PARENT_PATH", fullPath);
        // The customer's own number also serves as the sort order among the siblings.
        bindId(command, "ORDER_NR", customerId);
        command.Execute();
    }
    else
        dataError(formatted(
            "Catalogue element with id:{1} (type:{2}) does not exist, use INSERT action instead!",
            number(customerId), number(treeTypeId)));
    linkTreeToDataAccess(*id);
    m_recordTreeElements.insert_or_assign(key, TreeElement{*id, name, fullPath});
    return *id;
}

// An example is identified by its customer id below one tree element. A known one gets the new
// name and an unknown one is inserted, whichever action the record names. Rows that are updated
// are linked as well, so an example can be added to a further data access package by exporting it
// again.
bool ExporterVORLE::writeExample(std::int64_t treeId, const Record& record, std::int64_t& exampleId)
{
    const std::int64_t customerId = UTILITIES::toInt(value(EXAMPLE_ID, record));
    const String name = value(EXAMPLE_NAME, record);
    SACommand& select = m_statements[EXAMPLE_SELECT];
    bindId(select, "BRANDEL_ID", customerId);
    bindId(select, "TREE_ID", treeId);
    if (const std::optional<std::int64_t> id = firstId(select))
    {
        exampleId = *id;
        SACommand& update = m_statements[EXAMPLE_UPDATE];
        bindText(update, "NAME", name);
        bindId(update, "ID", exampleId);
        update.Execute();
    }
    else
    {
        exampleId = nextSequenceValue("examples_id_seq");
        SACommand& insert = m_statements[EXAMPLE_INSERT];
        bindId(insert, "ID", exampleId);
        bindText(insert, "NAME", name);
        bindId(insert, "TREE_ID", treeId);
        bindId(insert, "BRANDEL_ID", customerId);
        bindId(insert, "ORDER_NR", customerId);
        insert.Execute();
    }
    return linkExampleToDataAccess(exampleId);
}

// Within an example a comparison is found by its name, so a changed name makes a new row instead
// of renaming the old one. The ids of this comparison and of the example's default comparison
// leave through the last two parameters, for the steps that follow in exportDataSet.
bool ExporterVORLE::writeComparison(std::int64_t exampleId, std::int64_t leftGroupId,
                                    std::int64_t leftDefaultImageId, std::int64_t rightGroupId,
                                    std::int64_t rightDefaultImageId, const Record& record,
                                    std::int64_t& comparisonId, std::int64_t& defaultComparisonId)
{
    const String name = value(COMPARISON_NAME, record);
    const String defaultName = value(DEFAULT_COMPARISON, record);
    SACommand& select = m_statements[COMPARISON_SELECT];
    bindId(select, "EXAMPLE_ID", exampleId);
    bindText(select, "NAME", name);
    const auto bindImages = [&](SACommand& command)
    {
        // The LEFT_IMAGE_ID and RIGHT_IMAGE_ID columns receive ids of image groups; only the two
        // default columns hold ids from the images table.
        bindId(command, "LEFT_IMAGE_ID", leftGroupId);
        bindId(command, "DEFAULT_IMAGE_LEFT_ID", leftDefaultImageId);
        bindId(command, "RIGHT_IMAGE_ID", rightGroupId);
        bindId(command, "DEFAULT_IMAGE_RIGHT_ID", rightDefaultImageId);
    };
    if (const std::optional<std::int64_t> id = firstId(select))
    {
        comparisonId = *id;
        SACommand& update = m_statements[COMPARISON_UPDATE];
        bindImages(update);
        bindId(update, "ID", comparisonId);
        update.Execute();
    }
    else
    {
        comparisonId = nextSequenceValue("comparisons_id_seq");
        SACommand& count = m_statements[COMPARISON_COUNT];
        bindId(count, "EXAMPLE_ID", exampleId);
        // Counted before the insert, so the numbering starts at 0: with two comparisons stored,
        // the new one gets 2.
        const std::int64_t orderNumber = countRows(count);
        SACommand& insert = m_statements[COMPARISON_INSERT];
        bindId(insert, "ID", comparisonId);
        bindId(insert, "EXAMPLE_ID", exampleId);
        bindText(insert, "NAME", name);
        bindImages(insert);
        bindId(insert, "ORDER_NR", orderNumber);
        insert.Execute();
    }
    // Under its own name the comparison is the one just written.
    if (defaultName == name)
        defaultComparisonId = comparisonId;
    else
    {
        // The select still holds EXAMPLE_ID from above, so only the name is bound anew. A default
        // that is not stored yet is replaced by this comparison: if A names B as default and is
        // exported first, A is the default until the record of B arrives and finds itself by name.
        bindText(select, "NAME", defaultName);
        defaultComparisonId = firstId(select).value_or(comparisonId);
    }
    return linkComparisonToDataAccess(comparisonId);
}

// Keeps one default per example: the select only tells whether a row exists, and that decides
// between update and insert. Since each record writes the default again, the last exported record
// of an example decides.
bool ExporterVORLE::writeDefaultComparison(std::int64_t exampleId, std::int64_t defaultComparisonId)
{
    SACommand& select = m_statements[DEFAULT_COMPARISON_SELECT];
    bindId(select, "EXAMPLE_ID", exampleId);
    SACommand& write =
        m_statements[firstId(select) ? DEFAULT_COMPARISON_UPDATE : DEFAULT_COMPARISON_INSERT];
    bindId(write, "EXAMPLE_ID", exampleId);
    bindId(write, "COMPARISON_ID", defaultComparisonId);
    write.Execute();
    return true;
}

bool ExporterVORLE::writeDefaultZoomArea(std::int64_t comparisonId,
                                         std::optional<std::int64_t> defaultZoomAreaId)
{
    SACommand& update = m_statements[COMPARISON_ZOOM_UPDATE];
    // Without an area of the requested number the column becomes null. Leaving it alone would keep
    // an id of an earlier export, whose zoom area writeZoomAreas may just have deleted.
    if (defaultZoomAreaId)
        bindId(update, "DEFAULT_ZOOM_AREA_ID", *defaultZoomAreaId);
    else
        update.Param(SAString("DEFAULT_ZOOM_AREA_ID")).setAsNull();
    bindId(update, "ID", comparisonId);
    update.Execute();
    return true;
}

// The heading of a column names the filter type: for values[i], columns[i] is the index of its
// heading in columnNames. A heading that filter_types lacks fails the whole record, whereas an
// empty cell is skipped and leaves a stored value as it is.
bool ExporterVORLE::writeFilters(const StringList& columnNames, const Record& record,
                                 std::int64_t exampleId)
{
    StringList values;
    std::vector<int> columns;
    if (!getValuesWithColumns(values, columns, FILTERS, record))
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (values[i].empty())
            continue;
        // Both calls of at() check their index; one out of range throws, and exportDataSet turns
        // that into a record that is rolled back.
        const String type = columnNames.at(static_cast<std::size_t>(columns.at(i)));
        const auto found = m_filterTypeIds.find(type);
        if (found == m_filterTypeIds.end())
        {
            writeProtocol(formatted("Filter type: {1} does not exist in database.", type));
            return false;
        }
        SACommand& count = m_statements[FILTER_COUNT];
        bindId(count, "FILTER_TYPE_ID", found->second);
        bindId(count, "EXAMPLE_ID", exampleId);
        SACommand& write = m_statements[countRows(count) > 0 ? FILTER_UPDATE : FILTER_INSERT];
        bindId(write, "FILTER_TYPE_ID", found->second);
        bindId(write, "EXAMPLE_ID", exampleId);
        bindText(write, "FILTER_VALUE", values[i]);
        write.Execute();
    }
    return true;
}

// Follows the pattern of writeFilters, but stores the column heading itself as the title, so a new
// heading needs no entry in a lookup table. Example and title together find the row to update, and
// an empty cell does not erase a stored value.
bool ExporterVORLE::writeMetadata(const StringList& columnNames, const Record& record,
                                  std::int64_t exampleId)
{
    StringList values;
    std::vector<int> columns;
    if (!getValuesWithColumns(values, columns, METADATA, record))
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (values[i].empty())
            continue;
        const String title = columnNames.at(static_cast<std::size_t>(columns.at(i)));
        SACommand& select = m_statements[METADATA_SELECT];
        bindId(select, "EXAMPLE_ID", exampleId);
        bindText(select, "TITLE", title);
        if (const std::optional<std::int64_t> id = firstId(select))
        {
            SACommand& update = m_statements[METADATA_UPDATE];
            bindText(update, "VALUE", values[i]);
            bindId(update, "ID", *id);
            update.Execute();
            continue;
        }
        SACommand& insert = m_statements[METADATA_INSERT];
        bindId(insert, "ID", nextSequenceValue("metadata_id_seq"));
        bindId(insert, "EXAMPLE_ID", exampleId);
        bindText(insert, "TITLE", title);
        bindText(insert, "VALUE", values[i]);
        insert.Execute();
    }
    return true;
}

namespace
{
// Inserts the link only when the count finds none, so exporting a record again makes no second
// row. Both statements use the same two parameter names, which lets one loop bind them. The result
// is true whenever the function returns, as a failing statement throws instead.
bool linkToDataAccess(SACommand& count, SACommand& insert, const char* column, std::int64_t id,
                      std::int64_t dataAccessId)
{
    for (SACommand* command : {&count, &insert})
    {
        bindId(*command, column, id);
        command->Param(SAString("DATA_ACCESS_ID")).setAsULong() =
            static_cast<unsigned long>(dataAccessId);
    }
    count.Execute();
    std::int64_t rows = 0;
    if (count.FetchNext())
        rows = count.Field(SAString("n")).asLong();
    count.Close();
    if (rows == 0)
        insert.Execute();
    return true;
}
} // namespace

bool ExporterVORLE::linkTreeToDataAccess(std::int64_t treeId)
{
    return linkToDataAccess(m_statements[TREE_LINK_COUNT], m_statements[TREE_LINK_INSERT],
                            "TREE_ID", treeId, m_dataAccessId);
}

bool ExporterVORLE::linkExampleToDataAccess(std::int64_t exampleId)
{
    return linkToDataAccess(m_statements[EXAMPLE_LINK_COUNT], m_statements[EXAMPLE_LINK_INSERT],
                            "EXAMPLES_ID", exampleId, m_dataAccessId);
}

bool ExporterVORLE::linkComparisonToDataAccess(std::int64_t comparisonId)
{
    return linkToDataAccess(m_statements[COMPARISON_LINK_COUNT],
                            m_statements[COMPARISON_LINK_INSERT], "COMPARISON_ID", comparisonId,
                            m_dataAccessId);
}

// Handles one side of the comparison: metadata file, view angle, image group, then the images. For
// "scene_a_linear.tif" the group's base name is "scene_a", the metadata file is "scene_a.xml" in
// the same folder, and the images are the files there that match "scene_a_*tif". A name without an
// underscore is used whole as the group's name.
bool ExporterVORLE::processImageSet(const String& imagePath, const String& sensorType,
                                    const String& defaultStretch, std::int64_t& imageGroupId,
                                    std::int64_t& defaultImageId)
{
    setStatus("Processing images ...");
    const UTILITIES::FileName image(imagePath);
    const String baseName = image.getBaseName();
    const std::size_t underscore = baseName.rfind(UTXT('_'));
    const String groupBaseName =
        underscore == String::npos ? baseName : baseName.substr(0, underscore);
    UTILITIES::FileName metadataFile(image);
    metadataFile.setBaseName(groupBaseName);
    metadataFile.setExtension(UTXT("xml"));
    const String metadataPath = metadataFile.getFullPath();
    if (!UTILITIES::fileExists(metadataPath))
    {
        writeProtocol(formatted("Expected metadata file '{1}' does not exist!", metadataPath));
        return false;
    }

    double angle = 0.0;
    bool hasAngle = false;
    const auto xpaths = m_sensorXPaths.find(sensorType);
    // Sensor types without expressions are stored without an angle and their metadata file is not
    // parsed, although it has to exist for them too.
    if (xpaths != m_sensorXPaths.end())
    {
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_file(narrow(metadataPath).c_str());
        if (!parsed)
        {
            writeProtocol(formatted("Error while parsing metadata file '{1}'.", metadataPath));
            writeProtocol(UTILITIES::translate("Error: ") + wide(parsed.description()));
            return false;
        }
        String values[2];
        for (std::size_t i = 0; i < 2; ++i)
        {
            const String& expression = xpaths->second.at(i);
            if (expression.empty())
                continue;
            const pugi::xpath_node node = document.select_node(narrow(expression).c_str());
            // The expression may select an attribute or a text node. In pugixml an element node
            // has an empty value, so an expression that stops at an element is reported below as
            // an invalid parameter.
            values[i] = wide(node.attribute() ? node.attribute().value() : node.node().value());
        }
        if (values[0].empty() || values[1].empty())
        {
            writeProtocol(formatted("Not all parameters needed for computation of sensor view "
                                    "angle are valid. Param1: '{1}', Param2: '{2}'",
                                    values[0], values[1]));
            return false;
        }
        angle = UTILITIES::toDouble(values[0]);
        // Turns the first parameter by a quarter circle: RIGHT adds 90 degrees and another text
        // subtracts them. 33.5 with RIGHT gives 123.5, while 33.5 with LEFT gives -56.5, which the
        // loop below lifts to 303.5.
        angle += values[1] == UTXT("RIGHT") ? 90.0 : -90.0;
        while (angle < 0.0)
            angle += 360.0;
        while (angle > 360.0)
            angle -= 360.0;
        hasAngle = true;
    }

    const auto xpathId = m_xpathIds.find(sensorType);
    if (xpathId == m_xpathIds.end())
    {
        writeProtocol(formatted("Unknown sensor type '{1}'.", sensorType));
        return false;
    }
    // The group is written before its images, because their rows store its id.
    imageGroupId = writeImageGroup(metadataPath, xpathId->second, angle, hasAngle);

    StringList files;
    String extension = image.getExtension();
    // The pattern is built with the extension's letters alone, so a leading dot is removed if
    // there is one.
    if (!extension.empty() && extension.front() == UTXT('.'))
        extension.erase(0, 1);
    UTILITIES::listDirectory(files, image.getDirectory(), groupBaseName + UTXT("_*") + extension);
    defaultImageId = writeImages(imageGroupId, files, defaultStretch);
    return true;
}

// The metadata path in lower case identifies the group, so spellings that differ only in case
// share one row: "/data/Scene_A.xml" is both stored and searched as "/data/scene_a.xml".
std::int64_t ExporterVORLE::writeImageGroup(const String& metadataFile, std::int64_t xpathId,
                                            double viewAngle, bool hasAngle)
{
    String stored = metadataFile;
    UTILITIES::toLower(stored);
    SACommand& select = m_statements[IMAGE_GROUP_SELECT];
    bindText(select, "METADATA_FILE", stored);
    std::optional<std::int64_t> id = firstId(select);
    SACommand* write = nullptr;
    // The two variants differ only in the SENSOR_VIEW_ANGLE column. An update without an angle
    // therefore leaves a stored angle unchanged.
    if (id)
        write = &m_statements[hasAngle ? IMAGE_GROUP_UPDATE_ANGLE : IMAGE_GROUP_UPDATE];
    else
    {
        id = nextSequenceValue("image_groups_id_seq");
        write = &m_statements[hasAngle ? IMAGE_GROUP_INSERT_ANGLE : IMAGE_GROUP_INSERT];
    }
    bindId(*write, "ID", *id);
    bindText(*write, "METADATA_FILE", stored);
    bindId(*write, "XPATH_ID", xpathId);
    if (hasAngle)
        write->Param(SAString("SENSOR_VIEW_ANGLE")).setAsDouble() = viewAngle;
    write->Execute();
    return *id;
}

// Brings the rows of a group in line with its files. With the files linear, log and sqrt and the
// rows linear and old, linear is updated to order 0, old is deleted, and log and sqrt are inserted
// with 1 and 2. The result is the id of the default image, otherwise the last id written, or 0
// when no image was written.
std::int64_t ExporterVORLE::writeImages(std::int64_t imageGroupId, const StringList& files,
                                        const String& defaultStretch)
{
    struct Entry
    {
        std::int64_t orderNumber = 0;
        std::size_t index = 0;
        bool isDefault = false;
    };
    std::map<String, Entry> stretches;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // Two files of the same stretch share one entry, and the later file in the list replaces
        // the earlier one. Files without a stretch part get no row.
        const String stretch = stretchName(UTILITIES::FileName(files[i]).getBaseName());
        if (!stretch.empty())
            stretches[stretch] = Entry{0, i, stretch == defaultStretch};
    }
    // The map is sorted by stretch name. The numbers are given out while it is still complete,
    // because the matching below erases entries.
    std::int64_t orderNumber = 0;
    for (auto& [stretch, entry] : stretches)
        entry.orderNumber = orderNumber++;

    std::optional<std::int64_t> defaultId;
    std::int64_t lastId = 0;
    // The rows are copied and the select is closed first, since the loop over them runs other
    // statements on the same connection and may start the pyramid program.
    std::vector<std::pair<std::int64_t, String>> rows;
    SACommand& select = m_statements[IMAGE_SELECT];
    bindId(select, "IMAGE_GROUP_ID", imageGroupId);
    select.Execute();
    while (select.FetchNext())
        rows.emplace_back(select.Field(1).asLong(), select.Field(2).asString().wide());
    select.Close();
    for (const auto& [id, stretch] : rows)
    {
        // A matched entry is erased at the end of the pass, which leaves only the stretches that
        // need an insert. A second row of the same stretch then finds no entry and is deleted
        // here.
        const auto found = stretches.find(stretch);
        if (found == stretches.end())
        {
            SACommand& remove = m_statements[IMAGE_DELETE];
            bindId(remove, "ID", id);
            remove.Execute();
            continue;
        }
        // A row of an earlier run whose image never reached providers.fac (the run was killed
        // before its end) is registered now, so that a rerun completes the catalogue.
        queueForCatalogue(files[found->second.index]);
        SACommand& update = m_statements[IMAGE_UPDATE];
        bindId(update, "ORDER_NR", found->second.orderNumber);
        bindId(update, "ID", id);
        update.Execute();
        lastId = id;
        if (found->second.isDefault)
            defaultId = id;
        stretches.erase(found);
    }

    // Draws one id for each stretch that is left; the loop hands them out in the order of the map,
    // so the count cannot differ.
    const std::vector<std::int64_t> ids = nextSequenceValues("images_id_seq", stretches.size());
    std::size_t nextId = 0;
    for (const auto& [stretch, entry] : stretches)
    {
        const String providerId = queueForCatalogue(files[entry.index]);
        const std::int64_t id = ids[nextId++];
        SACommand& insert = m_statements[IMAGE_INSERT];
        bindId(insert, "ID", id);
        bindText(insert, "STRETCH_NAME", stretch);
        bindText(insert, "APOLLO_CATALOGUE_NAME", providerId);
        bindId(insert, "IMAGE_GROUP_ID", imageGroupId);
        bindId(insert, "ORDER_NR", entry.orderNumber);
        insert.Execute();
        lastId = id;
        if (entry.isDefault)
            defaultId = id;
    }
    return defaultId.value_or(lastId);
}

// Returns the base name as provider id even when the image is not queued, because writeImages
// stores it with the row in either case. The pyramid program runs only for an id that is not in
// providers.fac, not waiting from a committed record and not queued by this record. Folder and
// extension play no part in the id.
String ExporterVORLE::queueForCatalogue(const String& file)
{
    const String providerId = UTILITIES::FileName(file).getBaseName();
    if (m_existingProviders.count(providerId) == 0 && m_pendingImages.count(providerId) == 0 &&
        m_recordImages.count(providerId) == 0)
    {
        // Only an image whose pyramids exist and whose coordinate system is known can be
        // served; the others are reported and stay out of the catalogue.
        CatalogueImage image;
        if (computeImagePyramids(file, image) && !image.path.empty() &&
            UTILITIES::toInt(image.epsgCode) > 0)
            m_recordImages.emplace(providerId, image);
    }
    return providerId;
}

// Lets the analysis program build the missing pyramids and takes the EPSG code from its result.
// Without the program it returns true but leaves the image empty, and queueForCatalogue then keeps
// it out of the catalogue because its path is empty.
bool ExporterVORLE::computeImagePyramids(const String& imagePath, CatalogueImage& image)
{
    if (!m_imageAnalysis)
        return true;
    setStatus("Computing image pyramids ...");
    writeProtocol(String(UTXT("before create image pyramids.")), UTILITIES::Protocol::DEBUG_OUTPUT);
    m_imageAnalysis->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    if (!m_imageAnalysis->runProgram(
            {{"image", narrow(imagePath)}, {"computeMissingPyramids", "true"}}))
    {
        writeProtocol(formatted("Creation of image pyramids for image '{1}' failed.", imagePath));
        return false;
    }
    writeProtocol(String(UTXT("creation of image pyramids ok.")),
                  UTILITIES::Protocol::DEBUG_OUTPUT);
    const IMGJOBS::BatchProgram::ResultMap results = m_imageAnalysis->getResult();
    const auto epsg = results.find("epsgCode");
    image.epsgCode = epsg == results.end() ? String() : wide(epsg->second);
    image.path = imagePath;
    return true;
}

// Turns the map documents of a record into zoom areas and adds the whole left image after them.
// The areas are first extracted, then sorted by size and written, and at last the rows that a
// longer earlier export left behind are removed. The database is written only after the documents
// have been converted and read.
bool ExporterVORLE::writeZoomAreas(std::int64_t comparisonId, const Record& record,
                                   std::optional<std::int64_t>& defaultZoomAreaId)
{
    defaultZoomAreaId.reset();
    // Compared below with the number an area has after sorting, not with its position in the
    // record's list: 0 means the smallest area.
    const std::int64_t defaultNumber = UTILITIES::toInt(value(DEFAULT_ZOOM_AREA, record));
    StringList descriptions;
    StringList documents;
    getValues(descriptions, ZOOM_AREA_DESCRIPTIONS, record);
    getValues(documents, ZOOM_AREA_MXDS, record);
    const String leftImage = pathBelowRoot(value(LEFT_IMAGE_NAME, record));
    if (documents.size() != descriptions.size())
        dataError(
            formatted("Number of provided MDX-files ({1}) and descriptions ({2}) is different.",
                      number(static_cast<long long>(documents.size())),
                      number(static_cast<long long>(descriptions.size()))));

    ZoomArea wholeImage;
    // The left image alone supplies the extent of the last zoom area and the EPSG code that the
    // areas from the map documents take over.
    if (!analyseImage(comparisonId, leftImage, wholeImage))
        return false;

    std::vector<ZoomArea> areas;
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        const String path = pathBelowRoot(documents[i]);
        // A missing document is skipped together with its description, because both are read with
        // the same index. The remaining areas close the gap in the numbering, and only a record
        // for which no document is found fails.
        if (!UTILITIES::fileExists(path))
            continue;
        areas.emplace_back();
        if (!extractZoomAreaFromMxd(wholeImage.epsgCode, comparisonId, UTILITIES::FileName(path),
                                    descriptions[i], areas.back()))
            return false;
    }
    if (areas.empty())
        dataError(UTILITIES::translate("No MXD-files could be found."));

    // Smallest first; areas of equal size keep their list order.
    std::multimap<std::int32_t, std::size_t> bySize;
    for (std::size_t i = 0; i < areas.size(); ++i)
    {
        const double size =
            std::fabs(areas[i].lrx - areas[i].ulx) * std::fabs(areas[i].lry - areas[i].uly);
        // Converting a double beyond the range of int32_t is undefined, so the size is limited
        // first. The conversion drops the fraction: 100.2 and 100.9 both get the key 100, and a
        // multimap keeps equal keys in the order of their insertion.
        const double limited =
            std::min(std::max(size, static_cast<double>(std::numeric_limits<std::int32_t>::min())),
                     static_cast<double>(std::numeric_limits<std::int32_t>::max()));
        bySize.emplace(static_cast<std::int32_t>(std::trunc(limited)), i);
    }
    // Sizes of 400, 100 and 100 at the list positions 0, 1 and 2 are written in the order 1, 2, 0
    // and numbered 0, 1 and 2. The whole image then gets 3 and cannot become the default through
    // this loop.
    std::int32_t orderNumber = 0;
    for (const auto& [size, index] : bySize)
    {
        ZoomArea& area = areas[index];
        area.orderNumber = orderNumber;
        const std::int64_t id = writeZoomArea(area);
        writeAnnotations(area, id);
        if (orderNumber == defaultNumber)
            defaultZoomAreaId = id;
        ++orderNumber;
    }
    wholeImage.orderNumber = orderNumber;
    writeZoomArea(wholeImage);

    // The whole image holds the number orderNumber, so higher ones are left over. An earlier
    // export with five areas used 0 to 5; an export with three now keeps 0 to 3 and deletes 4 and
    // 5.
    SACommand& remove = m_statements[ZOOM_AREA_DELETE];
    bindId(remove, "COMPARISON_ID", comparisonId);
    bindId(remove, "MAX_ZOOM_AREAS", orderNumber);
    remove.Execute();
    return true;
}

// Fills the area with the corners and the EPSG code of an image. Its false result, be it for a
// missing program, a failed run, a negative code or an unreadable corner, passes through
// writeZoomAreas and has the record rolled back.
bool ExporterVORLE::analyseImage(std::int64_t comparisonId, const String& imagePath, ZoomArea& area)
{
    if (!m_imageAnalysis)
    {
        writeProtocol("The image analysis program 'getImageProperties' is not available.");
        return false;
    }
    writeProtocol(String(UTXT("before image anlysis.")), UTILITIES::Protocol::DEBUG_OUTPUT);
    m_imageAnalysis->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    if (!m_imageAnalysis->runProgram({{"image", narrow(imagePath)}, {"extendedResult", "true"}}))
        return false;
    writeProtocol(String(UTXT("image anlysis ok.")), UTILITIES::Protocol::DEBUG_OUTPUT);
    // Not const, because operator[] adds an empty entry for a key that the program did not
    // deliver; a missing key is thus read as an empty text.
    IMGJOBS::BatchProgram::ResultMap results = m_imageAnalysis->getResult();
    const std::int32_t epsgCode = UTILITIES::toInt(wide(results["epsgCode"]));
    writeProtocol(UTXT("EPSG code: ") + number(epsgCode), UTILITIES::Protocol::DEBUG_OUTPUT);
    if (epsgCode < 0)
    {
        writeProtocol(UTILITIES::translate("No valid EPSG-code could be read from image: ") +
                      imagePath);
        return false;
    }
    area.epsgCode = epsgCode;
    area.comparisonId = comparisonId;
    area.description.clear();
    bool result = true;
    // Reads a corner given as x and y joined by "#": "4468000.5#5333000" gives x 4468000.5 and y
    // 5333000. With another number of parts the coordinates stay untouched and the whole analysis
    // counts as failed.
    const auto corner = [&](const char* key, double& x, double& y)
    {
        StringList parts;
        UTILITIES::split(wide(results[key]), parts, UTXT("#"));
        if (parts.size() != 2)
        {
            result = false;
            return;
        }
        x = UTILITIES::toDouble(parts[0]);
        y = UTILITIES::toDouble(parts[1]);
    };
    corner("mapUL", area.ulx, area.uly);
    corner("mapLR", area.lrx, area.lry);
    return result;
}

// Converts one map document into shape files and reads the area from them; "/data/m/city.mxd" goes
// to the folder "/data/m/city". The footprint is required and gives the extent, while the
// annotation and text shapes may be absent but must be readable when present. Failures raise data
// errors, so a normal return is true.
bool ExporterVORLE::extractZoomAreaFromMxd(std::int32_t epsgCode, std::int64_t comparisonId,
                                           const UTILITIES::FileName& mapDocument,
                                           const String& description, ZoomArea& area)
{
    area.epsgCode = epsgCode;
    area.comparisonId = comparisonId;
    area.description = description;
    const String outputPath = mapDocument.getDirectory() + mapDocument.getBaseName();
    // The converter's folder is deleted before each conversion: it must never be the root data
    // folder itself or lie outside it.
    checkBelowRoot(outputPath, true);
    if (!convertMxdToShape(mapDocument, outputPath))
        dataError(formatted("Converting of MXD-file '{1}' failed.", mapDocument.getFullPath()));

    UTILITIES::FileName shapeFolder(mapDocument);
    shapeFolder.setDirectory(outputPath);
    // Puts the configured file into the output folder and adds the pass number to its name:
    // "text.shp" is looked for as "text_1.shp" in pass 1.
    const auto shape = [&](const String& configured, int pass)
    {
        UTILITIES::FileName file(configured);
        file.setDirectory(shapeFolder.getDirectory());
        file.setBaseName(file.getBaseName() + UTXT("_") + number(pass));
        return file.getFullPath();
    };
    const String footprint = shape(m_footprintShapeName, 0);
    if (!UTILITIES::fileExists(footprint))
        dataError(formatted("Converted Shapefile ({1}) not found.", footprint));
    if (!boundingBoxFromShapeFile(footprint, area))
        dataError(formatted("Bounding Box couldn't be extracted from shape file {1}.", footprint));
    // The pass number ends up as the frame of the annotations, 0 or 1. The footprint is read for 0
    // only, so both frames share one extent.
    for (int pass = 0; pass <= 1; ++pass)
    {
        const String arcs = shape(m_arcShapeName, pass);
        if (UTILITIES::fileExists(arcs) && !annotationsFromArcShape(arcs, area, pass))
            dataError(formatted("Annotations couldn't be extracted from shape file {1}.", arcs));
        const String polygons = shape(m_polygonShapeName, pass);
        if (UTILITIES::fileExists(polygons) && !annotationsFromPolygonShape(polygons, area, pass))
            dataError(
                formatted("Annotations couldn't be extracted from shape file {1}.", polygons));
        const String texts = shape(m_textShapeName, pass);
        if (UTILITIES::fileExists(texts) && !annotationsFromTextShape(texts, area, pass))
            dataError(formatted("Text couldn't be extracted from shape file {1}.", texts));
    }
    return true;
}

bool ExporterVORLE::convertMxdToShape(const UTILITIES::FileName& mapDocument,
                                      const String& outputPath)
{
    const String document = mapDocument.getFullPath();
    // The argument text is split at double quotes: a path holding one could not pass whole.
    if (document.find(UTXT('"')) != String::npos || outputPath.find(UTXT('"')) != String::npos)
    {
        writeProtocol(formatted("The path '{1}' holds a double quote.", document));
        return false;
    }
    // extractZoomAreaFromMxd takes a shape file as a result merely because it exists, so the files
    // of an earlier conversion have to go first. A leftover "annotationsP_1.shp" would otherwise
    // be exported with the new document.
    if (UTILITIES::directoryExists(outputPath))
        UTILITIES::deleteDirectory(outputPath, UTXT("*.*"));
    UTILITIES::BatchJob job(-1);
    // The first argument is the document and the second the output folder. The quotes keep a path
    // with spaces in one piece.
    if (!job.run(m_mxdConverter, UTXT(" \"") + document + UTXT("\" \"") + outputPath + UTXT("\"")))
    {
        writeProtocol(job.getErrorMessage());
        return false;
    }
    return true;
}

// Appends the geometries that could be built and returns false if one could not, so the list may
// be partly filled after a failure. The annotation methods still use such a list but pass the
// false on, and extractZoomAreaFromMxd then gives up the record.
bool ExporterVORLE::readShapeFile(const String& shapePath,
                                  std::vector<std::unique_ptr<UTILITIES::GeometryBase>>& geometries)
{
    if (!m_shapeReader)
    {
        writeProtocol("The shape reading program 'readShapeFile' is not available.");
        return false;
    }
    m_shapeReader->setProtocol(new UTILITIES::ProtocolProxy(m_protocol));
    if (!m_shapeReader->runProgram({{"shpFile", narrow(shapePath)}}))
    {
        writeProtocol(formatted("Reading of Shape-file '{1}' failed.", shapePath));
        return false;
    }
    writeProtocol(formatted("Reading of shape file {1} ok.", shapePath),
                  UTILITIES::Protocol::DEBUG_OUTPUT);
    IMGJOBS::BatchProgram::ResultMap results = m_shapeReader->getResult();
    const int count = UTILITIES::toInt(wide(results["nGeometries"]));
    bool result = true;
    // The program numbers its geometries from 1: for nGeometries 2 the keys are "geometry_1" and
    // "geometry_2".
    for (int k = 1; k <= count; ++k)
    {
        std::unique_ptr<UTILITIES::GeometryBase> geometry =
            UTILITIES::createGeometryFromJson(wide(results["geometry_" + std::to_string(k)]));
        if (!geometry)
        {
            writeProtocol(formatted(
                "A geometry, read from the shape file {1}, could not be created.", shapePath));
            result = false;
            continue;
        }
        geometries.push_back(std::move(geometry));
    }
    return result;
}

// The footprint has to be one single line, and only its extent is kept. As y grows upwards, the
// upper left corner takes the smallest x and the largest y: the vertices 2 1, 8 1, 8 5 and 2 5
// give the upper left corner 2 5 and the lower right corner 8 1.
bool ExporterVORLE::boundingBoxFromShapeFile(const String& shapePath, ZoomArea& area)
{
    std::vector<std::unique_ptr<UTILITIES::GeometryBase>> geometries;
    if (!readShapeFile(shapePath, geometries))
        return false;
    if (geometries.size() != 1)
    {
        writeProtocol(formatted("Shapefile for bounding box must contain 1 geometry (geomerties "
                                "found: {1})",
                                number(static_cast<long long>(geometries.size()))));
        return false;
    }
    const auto* line = dynamic_cast<const UTILITIES::Line2D*>(geometries.front().get());
    if (!line || !line->isType(UTILITIES::Line2D::TYPE_NAME) || line->getNumberOfPoints() == 0)
    {
        writeProtocol("Only 'Line' shape files are supported for bounding box extraction.");
        return false;
    }
    // Starting from the first vertex, which exists after the test above, keeps an invented start
    // value such as 0 from stretching the box.
    double minX = line->getPoint(0).x(), maxX = minX;
    double minY = line->getPoint(0).y(), maxY = minY;
    for (const UTILITIES::Point2D& point : line->getPoints())
    {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    area.ulx = minX;
    area.uly = maxY;
    area.lrx = maxX;
    area.lry = minY;
    return true;
}

namespace
{
// Stores what writeAnnotations reads back later: style and frame as texts that it turns into
// numbers, and the EPSG code that becomes the SRID of the insert.
void annotate(UTILITIES::GeometryBase& geometry, const String& style, int pass,
              std::int32_t epsgCode)
{
    geometry.setAttribute(UTXT("style"), style);
    geometry.setAttribute(UTXT("frame"), UTILITIES::toString(pass));
    geometry.setEPSGCode(epsgCode);
}
} // namespace

// Makes two annotations of each line: the line itself with style -1, and a point at its end whose
// style is the direction of the last segment in whole degrees. A line of fewer than two points has
// no direction and is skipped.
bool ExporterVORLE::annotationsFromArcShape(const String& shapePath, ZoomArea& area, int pass)
{
    std::vector<std::unique_ptr<UTILITIES::GeometryBase>> geometries;
    const bool result = readShapeFile(shapePath, geometries);
    for (auto& geometry : geometries)
    {
        auto* line = dynamic_cast<UTILITIES::Line2D*>(geometry.get());
        if (!line || line->getNumberOfPoints() < 2)
            continue;
        annotate(*line, UTXT("-1"), pass, area.epsgCode);
        const UTILITIES::Point2D& end = line->getPoints().back();
        const UTILITIES::Point2D& before = line->getPoints()[line->getNumberOfPoints() - 2];
        const UTILITIES::Point2D direction = before.getDirectionTo(end);
        // The angle is counted from the x axis towards the y axis. A last segment that points
        // straight down gives -90 degrees, which the loop lifts to 270, and the arrow gets the
        // style "270".
        double angle = std::atan2(direction.y(), direction.x()) * 180.0 / 3.141592653589793;
        while (angle < 0.0)
            angle += 360.0;
        while (angle > 360.0)
            angle -= 360.0;
        UTILITIES::Point2D arrow(end.x(), end.y());
        annotate(arrow, number(static_cast<long long>(std::trunc(angle))), pass, area.epsgCode);
        // Moving the geometry hands the line over to the area, so the arrow was built from its
        // last vertex before. The arrow is a local object and is therefore added as a copy.
        area.annotations.addGeometry(std::move(geometry));
        area.annotations.addGeometryCopy(arrow);
    }
    return result;
}

// Polygon outlines are expected as lines and get the style -3; geometries of another type are
// dropped. A closed line that does not repeat its first vertex is completed later, by
// wellKnownText.
bool ExporterVORLE::annotationsFromPolygonShape(const String& shapePath, ZoomArea& area, int pass)
{
    std::vector<std::unique_ptr<UTILITIES::GeometryBase>> geometries;
    const bool result = readShapeFile(shapePath, geometries);
    for (auto& geometry : geometries)
    {
        if (!geometry->isType(UTILITIES::Line2D::TYPE_NAME))
            continue;
        annotate(*geometry, UTXT("-3"), pass, area.epsgCode);
        area.annotations.addGeometry(std::move(geometry));
    }
    return result;
}

// Keeps the points and copies their Label attribute to the text attribute that writeAnnotations
// stores; points labelled "center" are left out. Text gets the style -4. Arrow styles are angles
// from 0 upwards, so the negative styles cannot be mistaken for one.
bool ExporterVORLE::annotationsFromTextShape(const String& shapePath, ZoomArea& area, int pass)
{
    std::vector<std::unique_ptr<UTILITIES::GeometryBase>> geometries;
    const bool result = readShapeFile(shapePath, geometries);
    for (auto& geometry : geometries)
    {
        if (!geometry->isType(UTILITIES::Point2D::TYPE_NAME))
            continue;
        const String label = geometry->getAttribute(UTXT("Label"));
        if (label == UTXT("center"))
            continue;
        annotate(*geometry, UTXT("-4"), pass, area.epsgCode);
        geometry->setAttribute(UTXT("text"), label);
        area.annotations.addGeometry(std::move(geometry));
    }
    return result;
}

// Comparison and order number identify a zoom area, so a new export overwrites the row at the same
// place and keeps its id. Annotations and the comparison's default refer to that id, which the
// method returns.
std::int64_t ExporterVORLE::writeZoomArea(const ZoomArea& area)
{
    SACommand& select = m_statements[ZOOM_AREA_SELECT];
    bindId(select, "COMPARISON_ID", area.comparisonId);
    bindId(select, "ORDER_NR", area.orderNumber);
    std::optional<std::int64_t> id = firstId(select);
    SACommand* write = &m_statements[ZOOM_AREA_UPDATE];
    if (!id)
    {
        id = nextSequenceValue("zoom_areas_id_seq");
        write = &m_statements[ZOOM_AREA_INSERT];
        // These two are bound for the insert only, since the UPDATE text finds its row by id and
        // has no such parameters.
        bindId(*write, "ORDER_NR", area.orderNumber);
        bindId(*write, "COMPARISON_ID", area.comparisonId);
    }
    bindId(*write, "ID", *id);
    write->Param(SAString("ULX")).setAsDouble() = area.ulx;
    write->Param(SAString("ULY")).setAsDouble() = area.uly;
    write->Param(SAString("LRX")).setAsDouble() = area.lrx;
    write->Param(SAString("LRY")).setAsDouble() = area.lry;
    bindId(*write, "EPSG_CODE", area.epsgCode);
    bindText(*write, "DESCRIPTION", area.description);
    write->Execute();
    return *id;
}

// Old and new annotations have nothing by which they could be matched, so those of the zoom area
// are deleted and the present ones inserted. Within the record's transaction a later failure
// brings the old ones back.
void ExporterVORLE::writeAnnotations(const ZoomArea& area, std::int64_t zoomAreaId)
{
    SACommand& remove = m_statements[ANNOTATION_DELETE];
    bindId(remove, "ZOOM_AREA_ID", zoomAreaId);
    remove.Execute();
    // The builder decides what the database can hold; the geometry itself travels as a
    // parameter.
    std::vector<std::pair<const UTILITIES::GeometryBase*, String>> annotations;
    for (std::size_t i = 0; i < area.annotations.getNumberOfGeometries(); ++i)
    {
        const UTILITIES::GeometryBase& annotation = area.annotations.getGeometry(i);
        String expression;
        String text;
        if (m_geometryBuilder && m_geometryBuilder->toSQL(annotation, expression) &&
            wellKnownText(annotation, text))
            annotations.emplace_back(&annotation, std::move(text));
    }
    // The ids are drawn after the geometries that cannot be stored were sorted out, so ids and
    // annotations correspond by index and no id is wasted.
    const std::vector<std::int64_t> ids = nextSequenceValues("annotations_seq", annotations.size());
    for (std::size_t i = 0; i < annotations.size(); ++i)
    {
        const UTILITIES::GeometryBase& annotation = *annotations[i].first;
        SACommand& insert = m_statements[ANNOTATION_INSERT];
        bindId(insert, "ID", ids[i]);
        bindText(insert, "TEXT", annotation.getAttribute(UTXT("text")));
        bindId(insert, "ZOOM_AREA_ID", zoomAreaId);
        bindId(insert, "FRAME", UTILITIES::toInt(annotation.getAttribute(UTXT("frame"))));
        bindId(insert, "STYLE", UTILITIES::toInt(annotation.getAttribute(UTXT("style"))));
        bindText(insert, "GEOM", annotations[i].second);
        // This is the code of the source coordinates; the statement itself transforms from it to
        // the stored system.
        bindId(insert, "SRID", annotation.getEPSGCode());
        insert.Execute();
    }
}

bool ExporterVORLE::addProviderParam(pugi::xml_node create, const String& name, const String& value)
{
    // pugixml copies the text when an attribute is assigned, so the temporary strings made by
    // narrow may end with their statement.
    pugi::xml_node param = create.append_child("PARAM");
    param.append_attribute("NAME") = narrow(name).c_str();
    param.append_attribute("VALUE") = narrow(value).c_str();
    return true;
}

// Adds a CREATE entry for the pending images to the document that loadProviderConfiguration read,
// replaces providers.fac with the result and then sends a GET request to the configured service.
// Without pending images it succeeds and touches neither the file nor the server.
bool ExporterVORLE::integrateImagesInCatalogue()
{
    for (const auto& [id, image] : m_pendingImages)
    {
        if (!m_factory)
            break;
        pugi::xml_node create = m_factory.append_child("CREATE");
        // The id is the same base name that writeImages stores as apollo_catalogue_name, which
        // ties the row to this entry. On the next run loadProviderConfiguration recognises the
        // entry by this id together with the class name.
        create.append_attribute("ID") = narrow(id).c_str();
        create.append_attribute("JCLASS") = narrow(m_providerClassName).c_str();
        addProviderParam(create, UTXT("BACKGROUNDVALUE"), UTXT("255"));
        addProviderParam(create, UTXT("SRS"), UTXT("EPSG:") + image.epsgCode);
        addProviderParam(create, UTXT("KEYWORDS"), id + UTXT(", Image"));
        addProviderParam(create, UTXT("METADATALISTURL"), UTXT("./metadata.txt"));
        addProviderParam(create, UTXT("TITLE"), id + UTXT(", Single"));
        addProviderParam(create, UTXT("ABSTRACT"), id + UTXT(", Single setup using ERDAS APOLLO"));
        addProviderParam(create, UTXT("DECODERLISTURL"), UTXT("./decoder.txt"));
        addProviderParam(create, UTXT("METAURL"), UTXT("inherit"));
        addProviderParam(create, UTXT("GDALPATH"), m_gdalPath);
        addProviderParam(create, UTXT("PATH"), image.path);
    }
    writeProtocol(String(UTXT("start request")), UTILITIES::Protocol::DEBUG_OUTPUT);
    if (m_pendingImages.empty())
        return true;

    std::ostringstream content;
    // The document still contains the entries read at the start, so the saved text is the complete
    // file with the older providers and not just the new part.
    m_providerDocument.save(content, "\t", pugi::format_default, pugi::encoding_utf8);
    // The file is replaced before the server is called, so that the request does not come ahead of
    // the entries it is about. If the writing fails, no request is sent.
    if (!UTILITIES::replaceFile(m_providersFacPath, content.str()))
    {
        writeProtocol(formatted("Could not write providers.fac file {1}", m_providersFacPath));
        return false;
    }

    setStatus("Integrating images in Apollo catalogue ...");
    const String server = m_settings.getValue(APOLLO_SERVER);
    const String portText = m_settings.getValue(APOLLO_SERVER_PORT);
    const String path = m_settings.getValue(APOLLO_SERVER_URL);
    // Local objects are destroyed in reverse order, so the request goes first, then the connection
    // and then the session, which matches the way each builds on the one before it.
    UTILITIES::WinHttpSession session;
    UTILITIES::WinHttpConnection connection;
    UTILITIES::WinHttpSimpleRequest request;
    bool ready = session.Initialize(false);
    if (!ready)
        writeProtocol("Error while initializing Http-Session");
    const int port = UTILITIES::toInt(portText);
    if (ready)
    {
        // The range is tested before the cast, because a negative number would turn into a large
        // unsigned one. Initialize is not called for a port outside 0 to 65535.
        ready = port >= 0 && port <= 65535 &&
                connection.Initialize(server, static_cast<unsigned int>(port), session);
        // The setting is in seconds and the call takes milliseconds: 120 becomes 120000. Zero or a
        // negative number leaves the timeout of the connection as it is.
        const int seconds = UTILITIES::toInt(m_settings.getValue(APOLLO_SERVER_TIMEOUT));
        if (ready && seconds > 0)
            connection.setConnectTimeout(static_cast<HTTP::DWORD>(seconds) * 1000U);
    }
    if (!ready)
        writeProtocol(
            formatted("Error while initializing Http-connection to: {1}:{2} ", server, portText));
    else if (!request.InitializeGET(path, connection))
    {
        writeProtocol(formatted("Error while initializing Http-request to: {1} ", path));
        ready = false;
    }
    writeProtocol(String(UTXT("do winhttp request")), UTILITIES::Protocol::DEBUG_OUTPUT);
    // When the preparation failed, the request is skipped and the common error lines below follow
    // the specific one. The result depends on sendRequest alone; the text of the response is only
    // written to the protocol.
    if (ready && request.sendRequest())
    {
        writeProtocol(UTXT("Server response:") + request.getResponse(),
                      UTILITIES::Protocol::DEBUG_OUTPUT);
        return true;
    }
    writeProtocol("Error while adding images to apollo catalogue.");
    writeProtocol(UTILITIES::translate("Error message: ") + request.getErrorMessage());
    return false;
}
} // namespace ORVANE
