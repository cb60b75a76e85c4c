/*
 * Checks when getCompatibleExporters offers the test exporter for a given importer. One importer
 * is reused, so each expectation depends on the columns value set just before it.
 */
#include "TestElements.h"

#include "core/CompatibleExporters.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ORVANE;
using TESTING::TestExporter;
using TESTING::TestImporter;

namespace
{
bool offered(const UTILITIES::StringList& keys)
{
    return std::find(keys.begin(), keys.end(), TestExporter::TYPE_KEY) != keys.end();
}
} // namespace

TEST(CompatibleExporters, OfferedOnlyWhenMappingMatchesTheColumns)
{
    TESTING::registerTestElements();
    TESTING::ScratchFolder folder;
    TestImporter importer;

    importer.getSettings().setValue(L"columns", L"A;B", true);
    EXPECT_TRUE(offered(getCompatibleExporters(nullptr, &importer)));

    importer.getSettings().setValue(L"columns", L"X;B", true);
    EXPECT_FALSE(offered(getCompatibleExporters(nullptr, &importer)));

    // Stored settings with a mapping file that cannot be read take the exporter out.
    UTILITIES::Settings stored = getExporterPrototype(TestExporter::TYPE_KEY)->getSettings();
    stored.setValue(Exporter::MAPPING_FILE, folder.path("absent.xml"), false);
    // The columns return to A;B, which was accepted above, so only the stored settings can cause
    // the refusal.
    importer.getSettings().setValue(L"columns", L"A;B", true);
    // The lambda hands out a pointer to stored, which must outlive the call, and null for keys
    // without stored settings.
    const auto lookup = [&](const UTILITIES::String& key) -> const UTILITIES::Settings* {
        return key == TestExporter::TYPE_KEY ? &stored : nullptr;
    };
    EXPECT_FALSE(offered(getCompatibleExporters(lookup, &importer)));

    // Without an importer the result is an empty list.
    EXPECT_TRUE(getCompatibleExporters(nullptr, nullptr).empty());
}
