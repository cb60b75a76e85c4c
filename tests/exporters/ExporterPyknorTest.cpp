/*
 * Checks the Zentrio exporter as the factory hands it out, together with two static path helpers
 * of ExporterPyknor. Both exporter tests register the prototypes first, because the exporter is
 * then created by name. Settings are compared by their order numbers, and a failed initialisation
 * is also judged by the text that a collecting protocol received. The path test works on real
 * files below the temporary folder, which it clears before and after.
 */
#include "imaging/ExporterPyknor.h"

#include "exporters/ExporterPrototypes.h"
#include "utilities/Protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace ORVANE;

namespace
{
class TextProtocol : public UTILITIES::Protocol
{
public:
    void writeLine(const std::wstring& text, unsigned int) override { text_ += text + L"\n"; }
    void writeLine(const std::string& text, unsigned int level) override
    {
        // Widens char by char, which is enough for ASCII text but would not decode UTF-8.
        writeLine(std::wstring(text.begin(), text.end()), level);
    }
    void writeLine(const UTILITIES::Format& format, unsigned int level) override
    {
        writeLine(format.str(), level);
    }
    std::wstring text_;
};

// Scans the entries, which pair an order number with a name. The -1 for an absent name differs
// from the expected orders, so a missing setting fails the comparison.
int orderOf(const UTILITIES::Settings& settings, const std::wstring& name)
{
    for (auto it = settings.beginOrder(); it != settings.endOrder(); ++it)
        if (it->second == name)
            return it->first;
    return -1;
}
} // namespace

TEST(ExporterPyknor, SettingsMergeTheFormatsAtTheirOrders)
{
    createExporterPrototypes();
    std::unique_ptr<Exporter> exporter(createExporter(L"Zentrio"));
    ASSERT_NE(exporter, nullptr);
    const UTILITIES::Settings& settings = exporter->getSettings();
    const std::pair<const wchar_t*, int> expected[] = {
        {L"TargetProjectionType", 40},   {L"EPSGCode", 45},
        {L"TargetResolutionType", 55},   {L"TargetResolution", 56},
        {L"CompressionFormat", 100},     {L"COMPRESSION_RATE_ECW", 101},
        {L"COMPRESSION_RATE_JP2", 102},  {L"ScaleData", 400},
        {L"DataScaleFormat", 500},       {L"IndexedImageHandling", 600},
        {L"AlphaChannelHandling", 610},  {L"ALPHA_SELECTION", 5650},
        {L"ALPHA_CHANNEL_VALUES", 5651}, {L"ORIGINAL_PIXEL_MODIFIER_FORMAT_NAME", 5660},
    };
    for (const auto& [name, order] : expected)
        EXPECT_EQ(orderOf(settings, name), order) << std::wstring(name);
    EXPECT_EQ(exporter->getSettings().getValue(L"CompressionFormat"), L"ecw");
    EXPECT_EQ(exporter->getActionCaption(), L"Compress data");
    EXPECT_EQ(exporter->getSourceSelectionMode(), 2);
}

TEST(ExporterPyknor, UnknownCompressionFormatFailsInitialisation)
{
    createExporterPrototypes();
    std::unique_ptr<Exporter> exporter(createExporter(L"Zentrio"));
    ASSERT_NE(exporter, nullptr);
    TextProtocol protocol;
    exporter->setProtocol(&protocol);
    exporter->getSettings().setValue(L"CompressionFormat", L"xyz", false);
    EXPECT_FALSE(exporter->initExport({}));
    EXPECT_NE(protocol.text_.find(L"Selected compression format 'xyz' not found"),
              std::wstring::npos)
        << protocol.text_;
}

TEST(ExporterPyknor, ResultFolderAndFreeNames)
{
    const auto base = std::filesystem::temp_directory_path() / "orvane-zentrio-names";
    std::filesystem::remove_all(base);
    // The dot in the folder name shows that an existing folder is not taken for a file with an
    // extension.
    std::filesystem::create_directories(base / "out.2024");
    const std::wstring folder = (base / "out.2024").wstring();
    EXPECT_EQ(ExporterPyknor::resolveResultFolder(folder), folder + L"/");
    EXPECT_EQ(ExporterPyknor::resolveResultFolder(folder + L"/"), folder + L"/");
    // The last part does not exist, so the result is the folder in front of it.
    EXPECT_EQ(ExporterPyknor::resolveResultFolder(folder + L"/missing.jp2"), folder + L"/");

    const std::wstring dir = folder + L"/";
    EXPECT_EQ(ExporterPyknor::findFreeName(dir, L"scene.v2", L"jp2"), dir + L"scene.v2.jp2");
    // The temporary stream is closed at the end of this statement, so the name is taken before the
    // next search. The dot in scene.v2 stays part of the name, and the counter goes in front of
    // the extension.
    std::ofstream(base / "out.2024" / "scene.v2.jp2") << "x";
    EXPECT_EQ(ExporterPyknor::findFreeName(dir, L"scene.v2", L"jp2"), dir + L"scene.v2_1.jp2");
    std::filesystem::remove_all(base);
}
