// The German catalogue of the program folder against the texts that the settings dialogs and the
// usage text show for the program and every registered importer and exporter.
#include "ProcessResult.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "main/ProgramStartup.h"
#include "support/MessageCatalogue.h"
#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using TESTING::ScopedEnvironment;

namespace
{
const std::string PROGRAM_FOLDER = std::filesystem::path(ORVANE_EXECUTABLE).parent_path().string();

std::map<std::string, std::string> germanCatalogue()
{
    return TESTING::readMessageCatalogue(PROGRAM_FOLDER +
                                         "/Localisation/de_DE/LC_MESSAGES/orvane.mo");
}

// Text to where it is shown.
using ShownTexts = std::map<std::string, std::string>;

// Label, description and value labels of every item that a settings page shows.
void collectSettingsTexts(const UTILITIES::Settings& settings, const std::string& where,
                          ShownTexts& texts)
{
    for (const auto& [name, item] : settings)
    {
        if (item.m_hidden || !item.m_validator)
            continue;
        const std::string at = where + "/" + UTILITIES::wideToNarrow(name);
        texts.emplace(UTILITIES::wideToNarrow(item.m_label), at + " label");
        if (!item.m_description.empty())
            texts.emplace(UTILITIES::wideToNarrow(item.m_description), at + " description");
        if (item.m_validator->getType() == UTILITIES::Validator::STRING_TYPE)
            for (const auto& [value, label] : item.m_validator->getProperties())
                texts.emplace(UTILITIES::wideToNarrow(label),
                              at + " value " + UTILITIES::wideToNarrow(value));
    }
}

// Every element registered, also those that need the image-processing programs.
class GermanCatalogue : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const bool imagine = ORVANE::imagineAvailable;
        // As at the program's start: the elements then offer the library's lists as well.
        EXPECT_TRUE(IMGJOBS::BatchProgramFactory::checkLoadableDLLsOnly());
        ORVANE::imagineAvailable = true;
        ORVANE::registerPrototypes();
        ORVANE::imagineAvailable = imagine;
    }

    // The element names and the texts of the settings pages.
    ShownTexts settingsTexts()
    {
        ORVANE::ProjectSettings settings(folder.path());
        ShownTexts texts;
        collectSettingsTexts(settings, "program", texts);
        struct Elements
        {
            const char* kind;
            const UTILITIES::String& group;
            UTILITIES::StringList keys;
            UTILITIES::String (*displayName)(const UTILITIES::String&);
        };
        const Elements elements[] = {
            {"importer", ORVANE::ProjectSettings::IMPORT_SETTINGS, ORVANE::getImporterTypeKeys(),
             &ORVANE::getImporterDisplayName},
            {"exporter", ORVANE::ProjectSettings::EXPORT_SETTINGS, ORVANE::getExporterTypeKeys(),
             &ORVANE::getExporterDisplayName}};
        for (const Elements& element : elements)
            for (const UTILITIES::String& key : element.keys)
            {
                const std::string where = element.kind + (" " + UTILITIES::wideToNarrow(key));
                texts.emplace(UTILITIES::wideToNarrow(element.displayName(key)), where);
                if (const UTILITIES::Settings* group =
                        settings.getSettingsGroup(element.group, key))
                    collectSettingsTexts(*group, where, texts);
            }
        return texts;
    }

    // The executable's --help in the locale, with a per-user folder of its own and no display.
    TESTING::ProcessResult usageText(const std::string& locale)
    {
        std::filesystem::create_directories(folder.native(locale));
        ScopedEnvironment user("APPDATA", folder.native(locale));
        ScopedEnvironment language("LC_ALL", locale);
        ScopedEnvironment display("DISPLAY", std::nullopt);
        ScopedEnvironment platform("QT_QPA_PLATFORM", std::nullopt);
        return TESTING::runProgram(ORVANE_EXECUTABLE, {"--help"}, folder.native());
    }

    TESTING::ScratchFolder folder;
};

// The words of a text in lower case, split at everything that is no letter (the bytes of UTF-8
// characters count as letters: umlauts).
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ")
    {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) || (byte & 0x80))
        {
            word += static_cast<char>(std::tolower(byte));
            continue;
        }
        if (!word.empty())
            words.push_back(word);
        word.clear();
    }
    return words;
}

// Pairs of neighbouring words, and single words with a letter beyond ASCII: what marks a text as
// German where single words may be English as well ("Importer", "Master").
std::set<std::string> markersOf(const std::string& text)
{
    const std::vector<std::string> words = wordsOf(text);
    std::set<std::string> markers;
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        if (std::any_of(words[i].begin(), words[i].end(),
                        [](char c) { return static_cast<unsigned char>(c) & 0x80; }))
            markers.insert(words[i]);
        if (i + 1 < words.size())
            markers.insert(words[i] + " " + words[i + 1]);
    }
    return markers;
}
} // namespace

TEST_F(GermanCatalogue, HoldsEveryTextOfTheSettingsPagesAndTheElementNames)
{
    const std::map<std::string, std::string> catalogue = germanCatalogue();
    ASSERT_GT(catalogue.size(), 100u);
    const ShownTexts texts = settingsTexts();
    ASSERT_GT(texts.size(), 300u);
    for (const auto& [text, where] : texts)
    {
        SCOPED_TRACE(where);
        const auto entry = catalogue.find(text);
        if (entry == catalogue.end())
            ADD_FAILURE() << "no German text for \"" << text << "\"";
        else
            EXPECT_FALSE(entry->second.empty()) << text;
    }
}

TEST_F(GermanCatalogue, HelpInEnglishHoldsNoGermanOfTheCatalogueAndInGermanItIsTranslated)
{
    const std::map<std::string, std::string> catalogue = germanCatalogue();
    ASSERT_GT(catalogue.size(), 100u);
    // The catalogue's own German: markers of its texts that no identifier has.
    std::set<std::string> identifierMarkers;
    for (const auto& [id, text] : catalogue)
        identifierMarkers.merge(markersOf(id));
    std::set<std::string> german;
    for (const auto& [id, text] : catalogue)
        for (const std::string& marker : markersOf(text))
            if (identifierMarkers.count(marker) == 0)
                german.insert(marker);
    ASSERT_EQ(german.count("aktueller wert"), 1u);

    {
        const TESTING::ProcessResult help = usageText("C.UTF-8");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("\n               current value: "), std::string::npos);
        std::istringstream lines(help.out);
        bool description = false;
        for (std::string line; std::getline(lines, line);)
        {
            // Labels and descriptions are shown as the elements declare them (in German for
            // German customers' workflows), values are the user's data: the rest is the text's own.
            const bool label =
                line.rfind("      -", 0) == 0 && line.find("=<") != std::string::npos;
            const bool skipped =
                label || description || line.rfind("               current value: ", 0) == 0;
            description = label;
            if (skipped)
                continue;
            for (const std::string& marker : markersOf(line))
                EXPECT_EQ(german.count(marker), 0u) << "German in the English help: " << line;
        }
    }
    {
        const TESTING::ProcessResult help = usageText("de_DE.UTF-8");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("\n               aktueller Wert: "), std::string::npos);
        EXPECT_EQ(help.out.find("current value: "), std::string::npos);
    }
}
