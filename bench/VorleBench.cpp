// The comparison-viewer data preparation against the test server: records of two image sets of
// five stretches each and one map document through "VORLE Data-preparation", next to a plain
// loop that does for each record what the record asks for: the converter run on its map
// document, the georeferencing of its left image and the footprint read with GDAL, then the same
// statements through libpq in one transaction. The images are catalogue providers already (their
// pyramids count as built), so the pyramid step is left out and nothing is queued: the database
// work is measured, with the per-record work around it that a record with a map document cannot
// do without, on both sides alike.
// Usage: bench_vorle [records, default 1000] [folder below which the data is made]
// Needs the server that ORVANE_TEST_PG* describe (bench/run-all.sh starts one).
#include "BenchSupport.h"
#include "core/DataStorage.h"
#include "core/Exporter.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/MappingFileText.h"
#include "support/ScratchDatabase.h"
#include "support/TestDatabase.h"
#include "utilities/BatchJob.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"
#include "workflows/WorkflowPrototypes.h"

#include <gdal.h>
#include <libpq-fe.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Written into the provider configuration by writeData and given to the exporter as a setting by
// runExporter, so both name the same class.
const char* const PROVIDER_CLASS = "org.example.coverage.SimpleCoverageProvider";
// The position in this list becomes the order number of an image in the plain loop, and index 2,
// "C", is the default stretch that the records name for both sides.
const char* const STRETCHES[] = {"A", "B", "C", "D", "E"};

// The names run parallel to the values of record(), 26 in both. The plain loop takes values by
// position, for example 12 for the comparison name and 23 for the season, so inserting or moving a
// column means changing record() and those indexes as well.
const std::vector<std::string> COLUMNS = {"CAT_ID",
                                          "CAT_NAME",
                                          "TYPE_ID",
                                          "TYPE_NAME",
                                          "SUB_ID",
                                          "SUB_NAME",
                                          "TOPIC_ID",
                                          "TOPIC_NAME",
                                          "ELEMENT_ID",
                                          "ELEMENT_NAME",
                                          "EXAMPLE_ID",
                                          "EXAMPLE_NAME",
                                          "COMPARISON_NAME",
                                          "ZOOM_AREA_MXDs",
                                          "ZOOM_AREA_DESCRIPTIONs",
                                          "LEFT_IMAGE_NAME",
                                          "LEFT_IMAGE_TYPE",
                                          "LEFT_IMAGE_DEFAULT",
                                          "RIGHT_IMAGE_NAME",
                                          "RIGHT_IMAGE_TYPE",
                                          "RIGHT_IMAGE_DEFAULT",
                                          "DEFAULT_COMPARISON",
                                          "DEFAULT_ZOOM_AREA",
                                          "Season",
                                          "Resolution",
                                          "ACTION"};

// Builds the values of record r in the order of COLUMNS. The first four levels of the tree are the
// same for all records, and the fifth changes every 100: record 250 has the element 102, "Place
// 2", and the example 250. Most records thus find their tree rows in place, while the example,
// comparison and images are new.
std::vector<std::string> record(int r)
{
    const std::string n = std::to_string(r);
    return {"1",
            "Radar",
            "2",
            "Floods",
            "3",
            "Rivers",
            "4",
            "Rhine",
            std::to_string(100 + r / 100),
            "Place " + std::to_string(r / 100),
            n,
            "Example " + n,
            "before/after",
            "r" + n + "/z.mxd",
            "zoom",
            "r" + n + "/L/s" + n + "_A.tif",
            "optical",
            "C",
            "r" + n + "/R/t" + n + "_A.tif",
            "optical",
            "C",
            "before/after",
            "0",
            "spring",
            n + " m",
            "INSERT"};
}

// A file that cannot be opened gives an empty text and no error.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes one small image and one footprint shape file, from which the data of the records is then
// built. Needs the GDAL drivers to be registered. Returns false if a dataset cannot be created or
// the feature cannot be stored.
bool writeTemplates(const fs::path& folder)
{
    // Creates the missing parent folders too, so this must come before the image is written into
    // folder.
    fs::create_directories(folder / "template");
    GDALDriverH tiff = GDALGetDriverByName("GTiff");
    GDALDatasetH image =
        GDALCreate(tiff, (folder / "template.tif").c_str(), 8, 8, 1, GDT_Byte, nullptr);
    if (!image)
        return false;
    // With 8 x 8 pixels of 10 units the image reaches from 500000 to 500080 in x and from 5700000
    // down to 5699920 in y. These are the corners plainImage should find again.
    double transform[6] = {500000.0, 10.0, 0.0, 5700000.0, 0.0, -10.0};
    GDALSetGeoTransform(image, transform);
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    // The dataset keeps its own copy of the coordinate system, so the handle can be released right
    // away.
    GDALSetSpatialRef(image, utm);
    OSRDestroySpatialReference(utm);
    // Closing writes the file. It must be complete before writeData copies it.
    GDALClose(image);

    GDALDriverH shape = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH source = GDALCreate(shape, (folder / "template" / "footprint_0.shp").c_str(), 0, 0,
                                     0, GDT_Unknown, nullptr);
    if (!source)
        return false;
    OGRLayerH layer =
        GDALDatasetCreateLayer(source, "footprint_0", nullptr, wkbLineString, nullptr);
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
    // The three points lie inside the image and span a box from 500010 to 500030 and from 5699970
    // to 5699990. The footprint's corners are taken from this box, so two sides of it are enough.
    OGR_G_AddPoint_2D(line, 500010, 5699990);
    OGR_G_AddPoint_2D(line, 500030, 5699990);
    OGR_G_AddPoint_2D(line, 500030, 5699970);
    // Hands the line over to the feature, which frees it. Destroying the line here as well would
    // free it twice.
    OGR_F_SetGeometryDirectly(feature, line);
    const bool written = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
    // The feature refers to the layer's definition, so it goes before the dataset is closed.
    OGR_F_Destroy(feature);
    GDALClose(source);
    return written;
}

// The data of the records below folder/data and the provider configuration naming every image.
bool writeData(const fs::path& folder, int records)
{
    if (!writeTemplates(folder))
        return false;
    // Collects one entry for each image, ten per record, and is written in one go after the loop.
    // The IDs are the file names without the extension, such as s7_A.
    std::string fac = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FACTORY>\n";
    for (int r = 0; r < records; ++r)
    {
        const std::string n = std::to_string(r);
        const fs::path base = folder / "data" / ("r" + n);
        // The left side has the folder L and file names with s, the right side the folder R and
        // names with t. record() builds its paths by the same rule, so both must change together.
        for (const auto& [side, name] : {std::pair{"L", "s"}, std::pair{"R", "t"}})
        {
            fs::create_directories(base / side);
            // One metadata file per side, named without a stretch, as in r7/L/s7.xml. The five
            // images of a side belong to it, which the plain loop mirrors with one row in
            // image_groups for five in images.
            std::ofstream(base / side / (name + n + ".xml")) << "<product/>\n";
            for (const char* stretch : STRETCHES)
            {
                const std::string id = name + n + "_" + stretch;
                // copy_file throws when the target exists, so the folder must not hold data from
                // an earlier run.
                fs::copy_file(folder / "template.tif", base / side / (id + ".tif"));
                fac += "\t<CREATE ID=\"" + id + "\" JCLASS=\"" + PROVIDER_CLASS + "\" />\n";
            }
        }
        // The map document is a text file with the path of the template folder, which holds the
        // footprint_0.shp that is later read from the converter's output.
        std::ofstream(base / "z.mxd") << (folder / "template").string() << "\n";
    }
    fs::create_directories(folder / "apollo/config/erdas-apollo/providers/coverage");
    std::ofstream(folder / "apollo/config/erdas-apollo/providers/coverage/providers.fac")
        << fac << "</FACTORY>\n";
    return true;
}

// One run of the exporter over the records first .. first + count - 1.
double runExporter(const TESTSUPPORT::ScratchDatabase& db, const fs::path& folder, int first,
                   int count)
{
    // The result is the time in seconds, or -1 when there is no exporter, when the export fails or
    // when a single record fails. main tells failure from success by the sign.
    std::unique_ptr<ORVANE::Exporter> exporter(ORVANE::createExporter(L"VORLE Data-preparation"));
    if (!exporter)
        return -1.0;
    std::vector<std::pair<std::string, std::string>> mapping;
    UTILITIES::StringList names;
    ORVANE::ValidatorList validators;
    for (const std::string& column : COLUMNS)
    {
        // Two columns are mapped to a name other than their own: Season feeds FILTERS and
        // Resolution feeds METADATA. In the plain loop they match the rows written to filters and
        // metadata.
        mapping.emplace_back(column == "Season"       ? "FILTERS"
                             : column == "Resolution" ? "METADATA"
                                                      : column,
                             column);
        names.push_back(UTILITIES::narrowToWide(column));
        // One validator for each column, in the same order as names, since both lists are handed
        // to the storage together.
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    }
    std::ofstream((folder / "mapping.xml").string()) << TESTING::mappingFileText(mapping);
    UTILITIES::Settings& settings = exporter->getSettings();
    // Keys and values are held as wide strings in the settings, so this helper converts both.
    const auto set = [&settings](const char* key, const std::string& value)
    { settings.setValue(UTILITIES::narrowToWide(key), UTILITIES::narrowToWide(value), false); };
    set("exporterMappingFile", (folder / "mapping.xml").string());
    set("DBType", "PostgreSQL");
    set("DBConnectionString", db.connectionString());
    set("DBUsername", db.user());
    set("DBPassword", db.password());
    set("RootDataPath", (folder / "data").string());
    set("MXD_CONVERTER", ORVANE_BENCH_CONVERTER);
    set("ApolloDir", (folder / "apollo").string());
    set("DataAccessName", "public");
    set("providerClassName", PROVIDER_CLASS);
    // The storage is filled and marked complete before the clock starts, so the time covers the
    // export and not the building of the records.
    ORVANE::DataStorage storage;
    storage.setColumns(names, std::move(validators));
    for (int r = first; r < first + count; ++r)
    {
        UTILITIES::StringList values;
        for (const std::string& value : record(r))
            values.push_back(UTILITIES::narrowToWide(value));
        storage.addRecord(values);
    }
    storage.setImportComplete(true);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = exporter->exportData({}, storage);
    const double seconds = BENCH::secondsSince(start);
    // Both questions are needed: a record can be noted as failed without the whole export
    // returning false, and the time would then stand for less work than the plain loop does.
    if (!ok || exporter->hadFailedRecords())
    {
        std::fprintf(stderr, "the exporter failed\n");
        return -1.0;
    }
    return seconds;
}

// The zoom areas of one record as the plain loop reads them: the map document's footprint and the
// whole left image, in the image's coordinate system.
struct PlainAreas
{
    // 0 stands for an image without a usable code, which plainImage reports as a failure.
    int epsgCode = 0;
    double footprint[4] = {0.0, 0.0, 0.0, 0.0}; // ulx, uly, lrx, lry
    double image[4] = {0.0, 0.0, 0.0, 0.0};
};

// Runs the converter on the record's map document into a fresh output folder, as the exporter
// does, but started with posix_spawn and waited for with waitpid.
bool plainConvert(const fs::path& base)
{
    // The output folder is the document's path without its extension. plainFootprint and
    // outsideWork look for the shape file there.
    const std::string document = (base / "z.mxd").string();
    const std::string output = (base / "z").string();
    std::error_code ignored;
    // Removes what an earlier run left, so that an old shape file cannot pass for new output. With
    // the error code argument a folder that does not exist yet is no reason to throw.
    fs::remove_all(output, ignored);
    // The list has to end with a null pointer, by which the started program finds the end of its
    // arguments.
    const char* argv[] = {ORVANE_BENCH_CONVERTER, document.c_str(), output.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself and 0 for success, so the test is against 0 and
    // not against -1.
    if (::posix_spawn(&pid, ORVANE_BENCH_CONVERTER, nullptr, nullptr,
                      const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    // Counts as success only if the converter ended by itself with code 0. An end by a signal
    // fails at WIFEXITED.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The EPSG code and the corners of an image, read with GDAL.
bool plainImage(const std::string& path, PlainAreas& areas)
{
    GDALDatasetH image = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!image)
        return false;
    double t[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    bool ok = GDALGetGeoTransform(image, t) == CE_None;
    const double cols = GDALGetRasterXSize(image);
    const double rows = GDALGetRasterYSize(image);
    areas.image[0] = t[0];
    areas.image[1] = t[3];
    // The lower right corner is the transform applied to the pixel position (cols, rows). For the
    // template that is 500000 + 8 * 10 = 500080 and, in the next line, 5700000 - 8 * 10 = 5699920.
    areas.image[2] = t[0] + cols * t[1] + rows * t[2];
    areas.image[3] = t[3] + cols * t[4] + rows * t[5];
    OGRSpatialReferenceH srs = GDALGetSpatialRef(image);
    // The text belongs to the coordinate system, which belongs to the dataset. It must be turned
    // into a number before GDALClose.
    const char* code = srs ? OSRGetAuthorityCode(srs, nullptr) : nullptr;
    areas.epsgCode = code ? std::atoi(code) : 0;
    ok = ok && areas.epsgCode > 0;
    GDALClose(image);
    return ok;
}

// The bounding box of the one line of a footprint shape file, read with OGR; the annotation shapes
// the exporter looks for are looked for too.
bool plainFootprint(const fs::path& folder, PlainAreas& areas)
{
    // Six names are tried, three kinds with the numbers 0 and 1. The exporter's search for them
    // costs time, so the plain loop pays for it as well.
    for (int pass = 0; pass <= 1; ++pass)
        for (const char* name : {"annotationsL_", "annotationsP_", "text_"})
        {
            std::error_code ignored;
            if (fs::exists(folder / (name + std::to_string(pass) + ".shp"), ignored))
                return false; // the bench's documents have no annotations
        }
    GDALDatasetH source =
        GDALOpenEx((folder / "footprint_0.shp").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!source)
        return false;
    OGRLayerH layer = GDALDatasetGetLayer(source, 0);
    int count = 0;
    bool ok = layer != nullptr;
    OGRFeatureH feature = nullptr;
    // The feature is fetched only while ok holds, and the body destroys what it fetched even when
    // the check fails, so nothing is left over before the dataset is closed.
    while (ok && (feature = OGR_L_GetNextFeature(layer)) != nullptr)
    {
        OGRGeometryH line = OGR_F_GetGeometryRef(feature);
        // A second feature raises count to 2 and ends the loop with a failure. wkbFlatten removes
        // the Z and M variants, so a line with heights is accepted too.
        ok = ++count == 1 && line && wkbFlatten(OGR_G_GetGeometryType(line)) == wkbLineString;
        if (ok)
        {
            OGREnvelope box;
            OGR_G_GetEnvelope(line, &box);
            // Turns the envelope into upper left and lower right: the largest y comes first,
            // because y grows to the north.
            areas.footprint[0] = box.MinX;
            areas.footprint[1] = box.MaxY;
            areas.footprint[2] = box.MaxX;
            areas.footprint[3] = box.MinY;
        }
        OGR_F_Destroy(feature);
    }
    GDALClose(source);
    return ok && count == 1;
}

// 17 significant digits are enough to get the same double back from the text, so the server
// receives the exact corner. Whole numbers stay short: 500010 becomes "500010".
std::string text(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The baseline: per record the converter run, the image and footprint reads above, then in one
// transaction the statements the exporter sends for a new record (look-ups, sequence values,
// inserts, links), prepared once.
class Baseline
{
public:
    // Borrows the connection. libpqLoop opens it and closes it, and must not close it while
    // statements are still to be run.
    explicit Baseline(PGconn* connection) : m_connection(connection) {}

    void prepare(const char* name, const char* sql)
    {
        // The server works out the parameter types from the statement, as none are given. The
        // result is not looked at here: a statement that could not be prepared is unknown when
        // run() uses it, and is counted there.
        PQclear(PQprepare(m_connection, name, sql, 0, nullptr));
    }

    // Runs a prepared statement; the first column of its first row ("" when none).
    std::string run(const char* name, const std::vector<std::string>& values)
    {
        // Points into the strings of values, which outlive the call. They go over as text, so an
        // empty string arrives as an empty string and not as NULL.
        std::vector<const char*> pointers;
        for (const std::string& value : values)
            pointers.push_back(value.c_str());
        PGresult* result = PQexecPrepared(m_connection, name, static_cast<int>(pointers.size()),
                                          pointers.data(), nullptr, nullptr, 0);
        // An error is counted and the loop goes on. After an error PostgreSQL refuses further
        // statements until the transaction ends, so one cause can raise the count several times.
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            ++failures;
        // Copied into a string before PQclear, which frees the memory behind PQgetvalue.
        std::string first = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return first;
    }

    void plain(const char* sql) { PQclear(PQexec(m_connection, sql)); }

    int failures = 0;

private:
    PGconn* m_connection;
};

double libpqLoop(const TESTSUPPORT::ScratchDatabase& db, const fs::path& folder, int first,
                 int count)
{
    // Appends user and password as further keyword=value pairs, so the connection string must
    // itself have that form and not that of a URI.
    const std::string conninfo =
        db.connectionString() + " user=" + db.user() + " password=" + db.password();
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK)
    {
        std::fprintf(stderr, "libpq: %s", PQerrorMessage(connection));
        // libpq needs PQfinish after a failed connection attempt too, as the connection object
        // exists all the same.
        PQfinish(connection);
        return -1.0;
    }
    Baseline b(connection);
    b.prepare("seq", "SELECT nextval($1) AS id");
    b.prepare("tree_sel", "SELECT id FROM tree WHERE tree_type_id = $1 AND brandel_id = $2 AND "
                          "parent_id = $3");
    b.prepare("tree_upd", "UPDATE tree SET name = $2, full_parent_path = $3 WHERE id = $1");
    // $3 is used twice, so the level's number serves as brandel_id and as order_nr. ex_ins does
    // the same with $4.
    b.prepare("tree_ins", "INSERT INTO tree (id, tree_type_id, brandel_id, name, parent_id, "
                          "full_parent_path, order_nr) VALUES ($1, $2, $3, $4, $5, $6, $3)");
    b.prepare("tree_cnt", "SELECT count(tree_id) FROM tree_data_access WHERE tree_id = $1 AND "
                          "data_access_id = $2");
    b.prepare("tree_lnk", "INSERT INTO tree_data_access (tree_id, data_access_id) VALUES ($1, $2)");
    b.prepare("ex_sel", "SELECT id FROM examples WHERE brandel_id = $1 AND tree_id = $2");
    b.prepare("ex_ins", "INSERT INTO examples (id, name, tree_id, brandel_id, order_nr) VALUES "
                        "($1, $2, $3, $4, $4)");
    b.prepare("ex_cnt", "SELECT count(examples_id) FROM examples_data_access WHERE examples_id = "
                        "$1 AND data_access_id = $2");
    b.prepare("ex_lnk",
              "INSERT INTO examples_data_access (examples_id, data_access_id) VALUES ($1, $2)");
    b.prepare("grp_sel", "SELECT id FROM image_groups WHERE metadata_file_name = $1");
    b.prepare("grp_ins", "INSERT INTO image_groups (id, metadata_file_name, xpath_id) VALUES "
                         "($1, $2, $3)");
    b.prepare("img_sel", "SELECT id, stretch_name FROM images WHERE image_group_id = $1");
    b.prepare("img_ins", "INSERT INTO images (id, stretch_name, apollo_catalogue_name, "
                         "image_group_id, order_nr) VALUES ($1, $2, $3, $4, $5)");
    b.prepare("cmp_sel", "SELECT id FROM comparisons WHERE example_id = $1 AND name = $2");
    b.prepare("cmp_cnt", "SELECT count(id) FROM comparisons WHERE example_id = $1");
    b.prepare("cmp_ins", "INSERT INTO comparisons (id, example_id, name, left_image_id, "
                         "default_image_left_id, right_image_id, default_image_right_id, "
                         "order_nr) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)");
    b.prepare("cmp_lcnt", "SELECT count(comparison_id) FROM comparisons_data_access WHERE "
                          "comparison_id = $1 AND data_access_id = $2");
    b.prepare("cmp_lnk", "INSERT INTO comparisons_data_access (comparison_id, data_access_id) "
                         "VALUES ($1, $2)");
    b.prepare("dc_sel", "SELECT example_id FROM default_comparisons WHERE example_id = $1");
    b.prepare("dc_ins",
              "INSERT INTO default_comparisons (example_id, comparison_id) VALUES ($1, $2)");
    b.prepare("za_sel", "SELECT id FROM zoom_areas WHERE comparison_id = $1 AND order_nr = $2");
    b.prepare("za_ins", "INSERT INTO zoom_areas (id, ulx, uly, lrx, lry, epsg_code, description, "
                        "order_nr, comparison_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)");
    b.prepare("an_del", "DELETE FROM annotations WHERE zoom_area_id = $1");
    b.prepare("za_del", "DELETE FROM zoom_areas WHERE comparison_id = $1 AND order_nr > $2");
    b.prepare("cmp_zoom", "UPDATE comparisons SET default_zoom_area_id = $2 WHERE id = $1");
    b.prepare("fl_cnt", "SELECT count(filter_type_id) FROM filters WHERE filter_type_id = $1 AND "
                        "example_id = $2");
    b.prepare("fl_ins", "INSERT INTO filters (filter_type_id, example_id, filter_value) VALUES "
                        "($1, $2, $3)");
    b.prepare("md_sel", "SELECT id FROM metadata WHERE example_id = $1 AND title = $2");
    b.prepare("md_ins", "INSERT INTO metadata (id, example_id, title, value) VALUES ($1, $2, $3, "
                        "$4)");

    // Connecting and preparing lie before the clock and are not part of the returned time.
    const auto start = std::chrono::steady_clock::now();
    for (int r = first; r < first + count; ++r)
    {
        const std::vector<std::string> v = record(r);
        const std::string n = std::to_string(r);
        const fs::path base = folder / "data" / ("r" + n);
        PlainAreas areas;
        // The order matters: the converter writes the folder z that plainFootprint reads. The
        // chain stops at the first part that fails.
        if (!plainConvert(base) ||
            !plainImage((base / "L" / ("s" + n + "_A.tif")).string(), areas) ||
            !plainFootprint(base / "z", areas))
        {
            std::fprintf(stderr, "libpq loop: the record %d could not be read\n", r);
            PQfinish(connection);
            return -1.0;
        }
        // Starts after the file work, so no transaction stays open while the converter runs. Each
        // record has its own and is committed before the next one begins.
        b.plain("BEGIN");
        std::string parent = "1";
        std::string path;
        // The first ten values are five pairs of number and name, so level 4 takes the values 8
        // and 9. The path grows on the way down, to "Radar > Floods > Rivers > Rhine > Place 0"
        // for the first record.
        for (int level = 0; level < 5; ++level)
        {
            const std::string type = std::to_string(level + 1);
            const std::string& customer = v[2 * level];
            path += (level ? " > " : "") + v[2 * level + 1];
            std::string id = b.run("tree_sel", {type, customer, parent});
            // In a new database record 0 inserts its levels and record 1 finds all five and
            // updates them. Record 100 finds four and inserts the fifth, because its element
            // number is new.
            if (!id.empty())
                b.run("tree_upd", {id, v[2 * level + 1], path});
            else
            {
                id = b.run("seq", {"tree_id_seq"});
                b.run("tree_ins", {id, type, customer, v[2 * level + 1], parent, path});
            }
            // The count comes back as text, so the comparison is with "0". A row found again
            // already has its link, and a second one is not inserted.
            if (b.run("tree_cnt", {id, "1"}) == "0")
                b.run("tree_lnk", {id, "1"});
            // The next level hangs below this row, and after the last level parent is the row the
            // example belongs to.
            parent = id;
        }
        // The result is not used, since the example is new in each record. The look-up is sent
        // because the exporter sends it too, and so do the later ones whose result is dropped.
        b.run("ex_sel", {v[10], parent});
        const std::string example = b.run("seq", {"examples_id_seq"});
        b.run("ex_ins", {example, v[11], parent, v[10]});
        if (b.run("ex_cnt", {example, "1"}) == "0")
            b.run("ex_lnk", {example, "1"});
        std::string groups[2];
        std::string defaults[2];
        for (int side = 0; side < 2; ++side)
        {
            // For record 7 this gives "/data/r7/l/s7.xml" on the left and "/data/r7/r/t7.xml" on
            // the right.
            const std::string metadata = "/data/r" + n + (side ? "/r/t" : "/l/s") + n + ".xml";
            b.run("grp_sel", {metadata});
            groups[side] = b.run("seq", {"image_groups_id_seq"});
            b.run("grp_ins", {groups[side], metadata, "2"});
            b.run("img_sel", {groups[side]});
            for (int s = 0; s < 5; ++s)
            {
                const std::string id = b.run("seq", {"images_id_seq"});
                b.run("img_ins",
                      {id, STRETCHES[s], std::string(side ? "t" : "s") + n + "_" + STRETCHES[s],
                       groups[side], std::to_string(s)});
                // Index 2 is the stretch "C", which the record names as default for both sides.
                // The comparison below stores this id for each side.
                if (s == 2)
                    defaults[side] = id;
            }
        }
        b.run("cmp_sel", {example, v[12]});
        const std::string comparison = b.run("seq", {"comparisons_id_seq"});
        // Counted before the insert, so the number of comparisons already there becomes the order
        // number of the new one, 0 for the first.
        const std::string order = b.run("cmp_cnt", {example});
        b.run("cmp_ins",
              {comparison, example, v[12], groups[0], defaults[0], groups[1], defaults[1], order});
        b.run("cmp_sel", {example, v[21]});
        if (b.run("cmp_lcnt", {comparison, "1"}) == "0")
            b.run("cmp_lnk", {comparison, "1"});
        b.run("dc_sel", {example});
        b.run("dc_ins", {example, comparison});
        std::string firstArea;
        // Area 0 is the map document's footprint with the description "zoom", area 1 the whole
        // left image with an empty description.
        for (int area = 0; area < 2; ++area)
        {
            const std::string number = std::to_string(area);
            b.run("za_sel", {comparison, number});
            const std::string id = b.run("seq", {"zoom_areas_id_seq"});
            const double* corners = area ? areas.image : areas.footprint;
            b.run("za_ins",
                  {id, text(corners[0]), text(corners[1]), text(corners[2]), text(corners[3]),
                   std::to_string(areas.epsgCode), area ? "" : "zoom", number, comparison});
            if (area == 0)
            {
                b.run("an_del", {id});
                // The first area becomes the comparison's default, as the record's value "0" for
                // DEFAULT_ZOOM_AREA asks. The link can be set only after the area has its id,
                // hence the update below.
                firstArea = id;
            }
        }
        // Removes areas with an order number above the last one written. A new comparison has
        // none, so the statement costs time but deletes nothing.
        b.run("za_del", {comparison, "1"});
        b.run("cmp_zoom", {comparison, firstArea});
        if (b.run("fl_cnt", {"1", example}) == "0")
            b.run("fl_ins", {"1", example, v[23]});
        b.run("md_sel", {example, "Resolution"});
        // The inner call has fetched its number and freed its result before the insert is sent, so
        // the two do not overlap on the connection.
        b.run("md_ins", {b.run("seq", {"metadata_id_seq"}), example, "Resolution", v[24]});
        b.plain("COMMIT");
    }
    const double seconds = BENCH::secondsSince(start);
    PQfinish(connection);
    if (b.failures)
        std::fprintf(stderr, "libpq loop: %d failures\n", b.failures);
    // A single failed statement makes the time worthless for the comparison, so it is given up for
    // -1.
    return b.failures ? -1.0 : seconds;
}

// The work around the database of each record, timed alone part by part: the exporter's way
// (the converter through UTILITIES::BatchJob, the programs "getImageProperties" and
// "readShapeFile") and the plain loop's way (posix_spawn, GDAL, OGR).
struct OutsideTimes
{
    // Sums in seconds over the records that were run. The first three belong to the exporter's way
    // and the plain ones to the loop's way, part for part.
    double converter = 0.0;
    double analysis = 0.0;
    double shape = 0.0;
    double plainConverter = 0.0;
    double plainImage = 0.0;
    double plainShape = 0.0;

    double exporter() const { return converter + analysis + shape; }
    double plain() const { return plainConverter + plainImage + plainShape; }
};

bool outsideWork(const fs::path& folder, int records, OutsideTimes& times)
{
    struct Deleter
    {
        // The programs come from the factory and have to go back to it, so a plain delete is not
        // used. The factory wants the address of the pointer, and the parameter, a copy, provides
        // one.
        void operator()(IMGJOBS::BatchProgram* program) const
        {
            IMGJOBS::BatchProgramFactory::deleteBatchProgram(&program);
        }
    };
    std::unique_ptr<IMGJOBS::BatchProgram, Deleter> analysis(
        IMGJOBS::BatchProgramFactory::createBatchProgram("getImageProperties"));
    std::unique_ptr<IMGJOBS::BatchProgram, Deleter> shapes(
        IMGJOBS::BatchProgramFactory::createBatchProgram("readShapeFile"));
    if (!analysis || !shapes)
        return false;
    // Adds the time of work to sum, even when it fails, and passes its result on, so the calls can
    // be chained with &&.
    const auto timed = [](double& sum, auto&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        sum += BENCH::secondsSince(start);
        return ok;
    };
    for (int r = 0; r < records; ++r)
    {
        const std::string n = std::to_string(r);
        const fs::path base = folder / "data" / ("r" + n);
        const std::string image = (base / "L" / ("s" + n + "_A.tif")).string();
        const std::string out = (base / "z").string();
        PlainAreas areas;
        // The order carries the data: readShapeFile reads what the converter run just before it
        // wrote. plainConvert then empties the same folder and fills it again for plainFootprint.
        // The first part that fails ends the whole measurement.
        const bool ok =
            timed(times.converter,
                  [&]
                  {
                      std::error_code ignored;
                      fs::remove_all(out, ignored);
                      UTILITIES::BatchJob job(-1);
                      // The arguments are one string with a leading space. The quotes keep a path
                      // with spaces together as one argument.
                      return job.run(UTILITIES::narrowToWide(ORVANE_BENCH_CONVERTER),
                                     UTILITIES::narrowToWide(" \"" + (base / "z.mxd").string() +
                                                             "\" \"" + out + "\""));
                  }) &&
            timed(times.analysis,
                  [&] {
                      return analysis->runProgram({{"image", image}, {"extendedResult", "true"}});
                  }) &&
            timed(times.shape,
                  [&] {
                      return shapes->runProgram({{"shpFile", out + "/footprint_0.shp"}});
                  }) &&
            timed(times.plainConverter, [&] { return plainConvert(base); }) &&
            timed(times.plainImage, [&] { return plainImage(image, areas); }) &&
            timed(times.plainShape, [&] { return plainFootprint(out, areas); });
        if (!ok)
            return false;
    }
    return true;
}

// Puts row counts and corner sums into one text, so that two databases can be compared with a
// single !=. One record adds 12,400,000 for the footprint and 12,400,000 for the image, which
// gives "corners=24800000/32632/32632". A query without a value shows as "?".
std::string counts(TESTSUPPORT::ScratchDatabase& db)
{
    std::string text;
    for (const char* table : {"tree", "examples", "comparisons", "image_groups", "images",
                              "zoom_areas", "filters", "metadata", "tree_data_access"})
        text += std::string(table) + "=" +
                db.value(std::string("SELECT count(*) FROM ") + table).value_or("?") + " ";
    // Both sides must have read the same corners and coordinate system.
    return text + "corners=" +
           db.value("SELECT sum(ulx + uly + lrx + lry)::bigint || '/' || min(epsg_code) || '/' || "
                    "max(epsg_code) FROM zoom_areas")
               .value_or("?");
}
} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number becomes 0 and leads to the usage message below.
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
    const BENCH::BenchFolder folder(argc > 2 ? argv[2] : std::getenv("TMPDIR"));
    if (records <= 0 || folder.path().empty())
    {
        std::fprintf(stderr, "usage: %s [records] [folder]\n", argv[0]);
        return 1;
    }
    // A machine without the server or without the programs is no failure of the bench, so both
    // checks end with 0 and a line that gives the reason.
    if (!TESTSUPPORT::TestDatabase::available())
    {
        std::printf("skipped: %s\n", TESTSUPPORT::TestDatabase::skipReason().c_str());
        return 0;
    }
    if (!IMGJOBS::BatchProgramFactory::checkLoadableDLLs())
    {
        std::printf("skipped: the image-processing programs are not available\n");
        return 0;
    }
    // Must come before writeData, which asks for the GeoTIFF and shape file drivers by name.
    GDALAllRegister();
    ORVANE::createWorkflowPrototypes(true);
    const fs::path root(folder.path());
    if (!writeData(root, records))
    {
        std::fprintf(stderr, "cannot write the data\n");
        return 1;
    }
    const std::string schema = readText(ORVANE_BENCH_SCHEMA);
    // Two databases with the same schema, so neither side finds the other's rows and both start
    // from the same state.
    TESTSUPPORT::ScratchDatabase exporterDb(true);
    TESTSUPPORT::ScratchDatabase baselineDb(true);
    if (!exporterDb.ready() || !baselineDb.ready() || !exporterDb.execute(schema) ||
        !baselineDb.execute(schema))
    {
        std::fprintf(stderr, "no database: %s %s\n", exporterDb.error().c_str(),
                     baselineDb.error().c_str());
        return 1;
    }
    std::printf("%d records x 2 image sets x 5 stretches, one map document each, through "
                "\"VORLE Data-preparation\" and a plain loop (converter, GDAL, libpq):\n",
                records);
    // The records go in slices, each through the exporter (one run) and then through the plain
    // loop (one connection), so that both see the same load of a shared machine.
    const int slices = std::max(1, std::min(records / 100, 8));
    double exporterSeconds = 0.0;
    double baseSeconds = 0.0;
    double lowest = 1e9;
    double highest = 0.0;
    for (int slice = 0; slice < slices && exporterSeconds >= 0 && baseSeconds >= 0; ++slice)
    {
        // Computing the bounds from the whole number spreads the remainder and leaves out no
        // record. 350 records in 3 slices start at 0, 116 and 233 and have 116, 117 and 117
        // records.
        const int first = records * slice / slices;
        const int count = records * (slice + 1) / slices - first;
        const double e = runExporter(exporterDb, root, first, count);
        const double b = libpqLoop(baselineDb, root, first, count);
        // A failed slice turns the sum to -1, which ends the loop at its next test and is reported
        // below.
        exporterSeconds = e < 0 ? -1.0 : exporterSeconds + e;
        baseSeconds = b < 0 ? -1.0 : baseSeconds + b;
        if (e > 0 && b > 0)
        {
            // The plain loop's time divided by the exporter's, so a value above 1 means that the
            // exporter was faster in this slice. It is the same ratio as that of the rates below.
            lowest = std::min(lowest, b / e);
            highest = std::max(highest, b / e);
        }
    }
    // Speed is compared only if both databases hold the same numbers of rows and the same corners.
    // Otherwise the two sides did different work and the bench ends with an error.
    const std::string rows = counts(exporterDb);
    const std::string baseRows = counts(baselineDb);
    if (exporterSeconds < 0 || baseSeconds < 0 || rows != baseRows)
    {
        std::fprintf(stderr, "a run failed or the rows differ:\n  exporter %s\n  libpq    %s\n",
                     rows.c_str(), baseRows.c_str());
        return 1;
    }
    OutsideTimes outside;
    // Runs after both sides are done, over the same records and folders, and does not touch the
    // databases.
    const bool outsideTimed = outsideWork(root, records, outside);
    // The record count cancels out in the ratio. 1000 records in 20 s and in 12 s are 50 and 83.3
    // a second, which gives 0.60.
    const double exporterRate = records / exporterSeconds;
    const double baseRate = records / baseSeconds;
    std::printf("  exporter %8.1f records/s (%6.2f s)   plain loop %8.1f records/s (%6.2f s)   "
                "ratio %.2f (target >= 0.50)   peak %.0f MiB\n  rows: %s\n",
                exporterRate, exporterSeconds, baseRate, baseSeconds, exporterRate / baseRate,
                BENCH::ownPeakMiB(), rows.c_str());
    std::printf("  in %d slices of the records, taken in turn: ratios from %.2f to %.2f\n", slices,
                lowest, highest);
    if (!outsideTimed)
    {
        std::printf("  the work around the database could not be timed alone\n");
        return 0;
    }
    std::printf("  around the database, timed alone (s):   exporter's way     plain way\n"
                "    converter run                          %8.2f %15.2f\n"
                "    georeferencing of the left image       %8.2f %15.2f\n"
                "    footprint read                         %8.2f %15.2f\n",
                outside.converter, outside.plainConverter, outside.analysis, outside.plainImage,
                outside.shape, outside.plainShape);
    // The parts were timed in a separate pass, so this difference is an estimate and can turn
    // negative under changing load. A ratio is printed only when both remainders are positive.
    const double exporterDbSeconds = exporterSeconds - outside.exporter();
    const double baseDbSeconds = baseSeconds - outside.plain();
    if (exporterDbSeconds > 0 && baseDbSeconds > 0)
        std::printf("  the rest (database and bookkeeping): exporter %.2f s, libpq %.2f s, ratio "
                    "%.2f\n",
                    exporterDbSeconds, baseDbSeconds, baseDbSeconds / exporterDbSeconds);
    else
        std::printf("  the parts timed alone took longer than the whole runs (a busy machine)\n");
    return 0;
}
