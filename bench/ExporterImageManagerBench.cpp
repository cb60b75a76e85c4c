// Exports records to ISO 19139 documents through the catalogue exporter and prints the rate.
// Usage: bench_exporter_image_manager [record count, default 50000]. The documents go to a
// private temporary folder below $TMPDIR, which is removed at the end.

#include "BenchSupport.h"
#include "exporters/ExporterImageManager.h"
#include "exporters/ExporterPrototypes.h"
#include "utilities/StringHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace ORVANE;
using UTILITIES::String;
using UTILITIES::StringList;

namespace
{
// One record per image, every element filled; without a mapping file each element reads the
// column of its own name.
void fillStorage(DataStorage& storage, const Exporter& exporter, const std::string& folder,
                 long count)
{
    const StringList& names = exporter.getExportElements();
    ValidatorList validators;
    for (std::size_t i = 0; i < names.size(); ++i)
        validators.push_back(
            UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    storage.setColumns(names, std::move(validators));

    using Self = ExporterImageManager;
    for (long i = 0; i < count; ++i)
    {
        StringList values;
        for (const String& name : names)
        {
            if (name == Self::IMAGE_NAME)
                values.push_back(
                    UTILITIES::narrowToWide(folder + "/image_" + std::to_string(i) + ".tif"));
            else if (name == Self::EXTENT_NORTH)
                values.push_back(UTXT("48.15"));
            else if (name == Self::EXTENT_SOUTH)
                values.push_back(UTXT("48.13"));
            else if (name == Self::EXTENT_WEST)
                values.push_back(UTXT("11.50"));
            else if (name == Self::EXTENT_EAST)
                values.push_back(UTXT("11.52"));
            else if (name == Self::KEYWORD)
                values.push_back(UTXT("Orthophoto"));
            else if (name.find(UTXT("_DATE")) != String::npos)
                values.push_back(UTXT("02.05.2010"));
            else if (name.find(UTXT("_TIME")) != String::npos)
                values.push_back(UTXT("10:15:00"));
            else if (name == Self::IMAGE_QUALITY)
                values.push_back(UTXT("85"));
            else
                values.push_back(UTXT("GeoTIFF"));
        }
        storage.addRecord(values);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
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

    createExporterPrototypes();
    std::unique_ptr<Exporter> exporter(createExporter(ExporterImageManager::TYPE_KEY));
    exporter->getSettings().setValue(ExporterImageManager::CONTACT_PERSON, UTXT("Anna Berg"), true);
    exporter->getSettings().setValue(ExporterImageManager::CONTACT_EMAIL, UTXT("anna@example.org"),
                                     true);
    exporter->setWriteFailedDataSets(true);
    DataStorage storage;
    fillStorage(storage, *exporter, folder.path(), count);

    const auto start = std::chrono::steady_clock::now();
    const bool ok = exporter->exportData({}, storage);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

    const std::size_t failed = exporter->getFailedDataSets().size();
    if (!ok || failed != 0)
    {
        std::fprintf(stderr, "export failed: %zu of %ld records\n", failed, count);
        return 1;
    }
    std::printf("ExporterImageManager: %ld records exported to ISO 19139 documents in %.2f s: "
                "%.0f records/s\n",
                count, seconds.count(), static_cast<double>(count) / seconds.count());
    return 0;
}
