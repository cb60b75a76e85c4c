// Writes ISO 19139 documents for aerial photos through one VESKA record creator, row by row as a
// workflow fills it, next to the catalogue exporter's own export of the same records from a data
// storage with the same columns and the same mapping file. Prints both rates and their ratio.
// Usage: bench_iso_xml_creator [record count, default 10000]. Each side runs twice, alternating,
// and its faster run counts. The documents go to a private temporary folder below $TMPDIR, which
// is removed at the end.

#include "BenchSupport.h"
#include "exporters/ExporterImageManager.h"
#include "exporters/ExporterPrototypes.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"
#include "workflows/VESKA_ISOXMLCreator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::StringList;
using Self = VESKA_ISOXMLCreator;

namespace
{
// Compares two ways of writing the same ISO 19139 documents: a catalogue exporter reading a filled
// data storage, and a record creator that is handed one value at a time. main writes this table
// out as a mapping file, which both sides load, and photoRow gives both the same values apart from
// the folder. Rows are built before the clock starts, so the times cover the export work alone.
// runExporter and runCreator return seconds or -1, and main turns the faster of two rounds into
// rates. In each pair the exporter element comes first and the column that feeds it second; DATE
// and TIME feed both start and end, and KEYWORD and RESOURCE_INFO take two columns each.
const char* const MAPPING[][2] = {
    {"IMAGE_NAME", "IMAGE_NAME"},
    {"RECORDING_START_DATE", "DATE"},
    {"RECORDING_START_TIME", "TIME"},
    {"RECORDING_END_DATE", "DATE"},
    {"RECORDING_END_TIME", "TIME"},
    {"IMAGE_QUALITY", "IMAGE_QUALITY"},
    {"KEYWORD", "FLIGHT_NUMBER"},
    {"KEYWORD", "LAGE"},
    {"RESOURCE_INFO", "CAMERA_FOCAL_LENGTH"},
    {"RESOURCE_INFO", "FILM_NUMBER"},
};

// The entries go into the XML as they are, without escaping, so names added to MAPPING must not
// contain characters such as & or <.
bool writeMapping(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExporterMappingXML>\n";
    for (const auto& entry : MAPPING)
        out << "\t<map>\n\t\t<exporterElement>" << entry[0]
            << "</exporterElement>\n\t\t<accordingUserMapping>" << entry[1]
            << "</accordingUserMapping>\n\t</map>\n";
    out << "</ExporterMappingXML>\n";
    // A stream that failed to open or to write stays failed through the later writes, so one test
    // at the end covers them.
    return static_cast<bool>(out);
}

// The row of photo i as fillFromMetadataRow would leave it, with the image in folder.
StringList photoRow(const StringList& columns, const std::string& folder, long i)
{
    StringList row;
    for (const String& column : columns)
    {
        // Values are added in the order of columns, so position c of the row belongs to
        // columns[c]. The day stays within 1 to 28, which is valid in any month: photo 30 gets day
        // 3, month 7, year 1990, and the time 6, 30, 30. Columns without a case of their own get
        // their name and the number, such as "FILM_NUMBER 30".
        if (column == Self::IMAGE_NAME)
            row.push_back(UTILITIES::narrowToWide(folder + "/photo_" + std::to_string(i) + ".tif"));
        else if (column == Self::DATE)
            row.push_back(UTILITIES::toDateString(1 + i % 28, 1 + i % 12, 1990 + i % 30));
        else if (column == Self::TIME)
            row.push_back(UTILITIES::toTimeString(i % 24, i % 60, (i * 7) % 60));
        else if (column == Self::IMAGE_QUALITY)
            row.push_back(UTXT("50"));
        else if (column == Self::CAMERA_FOCAL_LENGTH)
            row.push_back(UTXT("153.2, 0.01, -0.02, 6.03 [inch]"));
        else if (column == Self::IS_HIGHRES || column == Self::ORIGINAL_IMAGE_NAME)
            row.push_back(String());
        else
            row.push_back(column + UTXT(" ") + UTILITIES::toString(i));
    }
    return row;
}

void setContact(UTILITIES::Settings& settings)
{
    // Both sides get their contact from here, so that their documents carry the same person and
    // address.
    settings.setValue(ExporterImageManager::CONTACT_PERSON, UTXT("Anna Berg"), true);
    settings.setValue(ExporterImageManager::CONTACT_EMAIL, UTXT("anna@example.org"), true);
}

// The catalogue exporter's export driver over a data storage; seconds, or -1 on failure.
double runExporter(const std::string& folder, const std::string& mapping, long count,
                   const StringList& columns)
{
    // A new exporter for each run, so no failed records or settings carry over from the round
    // before.
    std::unique_ptr<Exporter> exporter(createExporter(ExporterImageManager::TYPE_KEY));
    setContact(exporter->getSettings());
    exporter->getSettings().setValue(Exporter::MAPPING_FILE, UTILITIES::narrowToWide(mapping),
                                     true);
    exporter->setWriteFailedDataSets(true);
    DataStorage storage;
    ValidatorList validators;
    // setColumns gets one validator per column, all of the plain string type; the list is moved
    // into the call and not used afterwards.
    for (std::size_t i = 0; i < columns.size(); ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    storage.setColumns(columns, std::move(validators));
    // Filling the storage is left out of the time, just as runCreator builds its rows before its
    // clock starts.
    for (long i = 0; i < count; ++i)
        storage.addRecord(photoRow(columns, folder, i));

    const auto start = std::chrono::steady_clock::now();
    const bool ok = exporter->exportData({}, storage);
    const double seconds = BENCH::secondsSince(start);
    // Both the result of the export and the list of failed records are checked, since a run with
    // records missing would make the rate look better than it is.
    if (!ok || !exporter->getFailedDataSets().empty())
    {
        std::fprintf(stderr, "exporter: %zu of %ld records failed\n",
                     exporter->getFailedDataSets().size(), count);
        return -1;
    }
    return seconds;
}

// One creator, its row set column by column for every photo; seconds, or -1 on failure.
double runCreator(const std::string& folder, const std::string& mapping, long count)
{
    Self creator;
    // The creator takes its contact from separate settings: the parameters are declared first,
    // then filled by setContact, and passed on in init.
    UTILITIES::Settings contact;
    ExporterImageManager::declareContactParameters(contact, 300);
    setContact(contact);
    UTILITIES::Protocol quiet;
    // Loads the mapping and the contact before any value is set. On failure the creator's own
    // message is printed and the run gives -1.
    if (!creator.init(UTILITIES::narrowToWide(mapping), contact, &quiet))
    {
        std::fprintf(stderr, "creator: %s\n",
                     UTILITIES::wideToNarrow(creator.getErrorMessage()).c_str());
        return -1;
    }
    const StringList columns = creator.getColumnNames();
    // All rows are held in memory before the clock starts, so building the strings does not count
    // against the creator.
    std::vector<StringList> rows;
    rows.reserve(count);
    for (long i = 0; i < count; ++i)
        rows.push_back(photoRow(columns, folder, i));

    const auto start = std::chrono::steady_clock::now();
    // One creator serves all photos. Each column is set again for each photo, the empty ones too,
    // so no document depends on values left from the photo before.
    for (const StringList& row : rows)
    {
        for (std::size_t c = 0; c < columns.size(); ++c)
            creator.setValue(columns[c], row[c]);
        // The first failed record ends the run, as a time over fewer documents could not be
        // compared with the exporter's.
        if (!creator.exportRecord())
        {
            std::fprintf(stderr, "creator: a record failed\n");
            return -1;
        }
    }
    // Covers the setValue calls as well as the exports, because handing over the row is part of
    // using the creator.
    return BENCH::secondsSince(start);
}
} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    if (count <= 0)
    {
        std::fprintf(stderr, "usage: %s [record count]\n", argv[0]);
        return 2;
    }
    BENCH::BenchFolder folder;
    if (folder.path().empty())
    {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::string mapping = folder.path() + "/mapping.xml";
    if (!writeMapping(mapping))
    {
        std::fprintf(stderr, "cannot write %s\n", mapping.c_str());
        return 1;
    }
    // Must run before runExporter, which gets its exporter from createExporter.
    createExporterPrototypes();
    // A creator made only for its column names, which become the columns of the exporter's data
    // storage.
    const StringList columns = Self().getColumnNames();

    // -1 marks that no round has been kept yet; real times are not negative, so the first round
    // always replaces it.
    double exporterBest = -1;
    double creatorBest = -1;
    for (int round = 0; round < 2; ++round)
    {
        // Each side gets a new folder in each round, so no run meets or overwrites documents of
        // another. The image paths in the rows point into it.
        const std::string exporterFolder = folder.path() + "/exporter" + std::to_string(round);
        const std::string creatorFolder = folder.path() + "/creator" + std::to_string(round);
        std::filesystem::create_directory(exporterFolder);
        std::filesystem::create_directory(creatorFolder);
        const double exporterSeconds = runExporter(exporterFolder, mapping, count, columns);
        const double creatorSeconds = runCreator(creatorFolder, mapping, count);
        // Both sides have run by now, so a failure of either, or of both, has already been
        // reported.
        if (exporterSeconds < 0 || creatorSeconds < 0)
            return 1;
        if (exporterBest < 0 || exporterSeconds < exporterBest)
            exporterBest = exporterSeconds;
        if (creatorBest < 0 || creatorSeconds < creatorBest)
            creatorBest = creatorSeconds;
    }

    // Records per second from the faster round: 10,000 records in 2 s give 5,000.
    const double exporterRate = static_cast<double>(count) / exporterBest;
    const double creatorRate = static_cast<double>(count) / creatorBest;
    std::printf("ExporterImageManager export: %ld documents in %.2f s: %.0f records/s\n", count,
                exporterBest, exporterRate);
    std::printf("VESKA_ISOXMLCreator:         %ld documents in %.2f s: %.0f records/s\n", count,
                creatorBest, creatorRate);
    // Above 100 % the creator is the faster one; 4,500 against 5,000 records/s prints 90 %. The
    // target is only printed, and the exit status does not depend on it.
    std::printf("ratio creator / exporter: %.0f %% (target >= 90 %%)\n",
                100.0 * creatorRate / exporterRate);
    return 0;
}
