/*
 * Exercises the localisation functions: which text a message identifier turns into, which
 * languages and Qt files are on offer, and what switching the language does to numbers. Each test
 * hands its body to a helper that runs it in a child process; the child writes its failures to
 * standard error and gives its verdict as exit code, which the parent checks. Inside a body the
 * order matters: initLocalisation takes the folder with catalogues and language list, setLanguage
 * picks a language, and translate then looks identifiers up. Some bodies leave out a step to pin
 * what holds without it.
 */
#include "utilities/Translation.h"

#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace UTILITIES;
using TESTING::ScratchFolder;

namespace
{
// The program folder of the build, where the catalogues and languageConfig.xml are installed.
const String PROGRAM_FOLDER = narrowToWide(ORVANE_TEST_PROGRAM_DIR "/");

// Hands the failures of a child process to its parent through standard error.
[[noreturn]] void exitWithFailures()
{
    // After the split the child records failures in its own copy of the test result, so the parent
    // learns of them through the exit code and the text on standard error.
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i)
    {
        // file_name() is null for a failure without a known source location, and a null pointer
        // must not reach %s, hence the question mark.
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
    }
    // Leaving through std::exit keeps the child from running on into the rest of the test. One
    // failed check, fatal or not, gives 1, which the parent's check for code 0 turns into a
    // failure.
    std::exit(result->Failed() ? 1 : 0);
}

// The localisation state belongs to the process and is set up only once, so every scenario
// runs in a child process of its own.
template <typename Body> void inFreshProcess(Body body)
{
    // A failed ASSERT in body returns from body alone, so exitWithFailures still runs and reports
    // it. Whatever body changes, such as the chosen language, ends with the child and does not
    // reach the next test.
    EXPECT_EXIT(
        {
            body();
            exitWithFailures();
        },
        ::testing::ExitedWithCode(0), "");
}

StringList names(std::initializer_list<const Char*> items)
{
    StringList list;
    for (const Char* item : items)
        list.emplace_back(item);
    return list;
}
} // namespace

// With no initLocalisation, translate has to hand back its argument, with and without a domain.
// The characters outside ASCII are the point: they must be widened the way narrowToWide does it.
TEST(Translation, TextKeepsItsUmlautsBeforeLocalisationIsSetUp)
{
    inFreshProcess(
        []
        {
            EXPECT_EQ(translate("Das Verhältnis überschreitet den Maximalwert."),
                      narrowToWide("Das Verhältnis überschreitet den Maximalwert."));
            EXPECT_EQ(translate("Breite in °", "orvane"), narrowToWide("Breite in °"));
        });
}

TEST(Translation, IdentifiersTurnGermanOnlyAfterTheLanguageIsSet)
{
    inFreshProcess(
        []
        {
            initLocalisation(PROGRAM_FOLDER);
            // Set-up alone does not translate: until setLanguage is called the identifier comes
            // back unchanged.
            EXPECT_EQ(translate("Program finished."), UTXT("Program finished."));
            EXPECT_TRUE(isLanguageChangeNeeded(UTXT("Deutsch")));

            setLanguage(UTXT("Deutsch"));
            EXPECT_EQ(getCurrentLanguage(), UTXT("Deutsch"));
            EXPECT_EQ(translate("Program finished."), UTXT("Programm beendet."));
            EXPECT_EQ(translate(std::string("Opening data source ...")),
                      UTXT("Datenquelle wird ge\u00f6ffnet ..."));
            EXPECT_EQ(translate("Program finished.", "orvane"), UTXT("Programm beendet."));
            // An unknown domain is no error; the lookup falls back to the identifier itself.
            EXPECT_EQ(translate("Program finished.", "NoSuchDomain"), UTXT("Program finished."));
            // The identifier including its {1} mark is the key of the lookup, so the number is
            // filled in afterwards: the German pattern still holds {1}, and Format puts 12 there.
            EXPECT_EQ((Format(translate("{1} data sources provided.")) % 12).str(),
                      UTXT("12 Datenquellen angegeben."));
            EXPECT_EQ(translate("{1} unknown message."), UTXT("{1} unknown message."));

            setLanguage(UTXT("English"));
            EXPECT_EQ(translate("Program finished."), UTXT("Program finished."));
        });
}

// German writes 1234.5 with a decimal comma. If the language switch changed number formatting too,
// text written or read by the program would change with the language, so each route from number to
// text is tried here.
TEST(Translation, NumbersStayClassicAfterSwitchingToGerman)
{
    inFreshProcess(
        []
        {
            initLocalisation(PROGRAM_FOLDER);
            setLanguage(UTXT("Deutsch"));
            // Fatal on purpose: if German did not become active, the checks below would pass
            // without showing anything.
            ASSERT_EQ(getCurrentLanguage(), UTXT("Deutsch"));
            EXPECT_EQ((Format(UTXT("{1,num} / {2}")) % 1234.5 % 0.25).str(), UTXT("1234.5 / 0.25"));
            // A stream takes over the global C++ locale when it is constructed, so it has to be
            // created after the switch. snprintf below follows the C locale instead, which is set
            // separately.
            std::ostringstream stream;
            stream << 1234.5;
            EXPECT_EQ(stream.str(), "1234.5");
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.2f", 2.5);
            EXPECT_STREQ(buffer, "2.50");
            EXPECT_EQ(toString(1.5), UTXT("1.500000"));
            // The way back matters as well: a parser expecting a decimal comma would stop at the
            // point and give 2.
            EXPECT_DOUBLE_EQ(toDouble(UTXT("2.75")), 2.75);
        });
}

TEST(Translation, ConfiguredLanguagesComeFromTheLanguageList)
{
    inFreshProcess(
        []
        {
            initLocalisation(PROGRAM_FOLDER);
            EXPECT_EQ(getLanguageNames(), names({UTXT("Deutsch"), UTXT("English")}));
            EXPECT_EQ(getQtTranslationFile(UTXT("Deutsch")), UTXT("qt_de"));
            EXPECT_EQ(getQtTranslationFile(UTXT("English")), UTXT(""));
            // A name that is not in the list gives the same result as English, so the result does
            // not tell an unknown language from one without a Qt file.
            EXPECT_EQ(getQtTranslationFile(UTXT("Klingonisch")), UTXT(""));
        });
}

TEST(Translation, WithoutLanguageListTheBuiltInLanguagesAreOffered)
{
    inFreshProcess(
        []
        {
            ScratchFolder folder;
            initLocalisation(folder.path());
            EXPECT_EQ(getLanguageNames(), names({UTXT("Deutsch"), UTXT("English")}));
            EXPECT_EQ(getQtTranslationFile(UTXT("Deutsch")), UTXT("qt_de"));
            setLanguage(UTXT("Deutsch"));
            // The language becomes current although there is nothing to translate with, so
            // getCurrentLanguage does not show whether catalogues were found.
            EXPECT_EQ(getCurrentLanguage(), UTXT("Deutsch"));
            // No catalogues in that folder: identifiers stay as they are.
            EXPECT_EQ(translate("Program finished."), UTXT("Program finished."));
        });
}

TEST(Translation, LanguageListRules)
{
    // readResult is what readLanguageConfig returns for the XML; languages and germanQt are asked
    // after initLocalisation has run on the same folder.
    struct Case
    {
        const char* name;
        const char* xml;
        bool readResult;
        StringList languages;
        String germanQt;
    };
    // The names are sorted by locale, not by file order: de_AT comes before fr_FR, so Deutsch
    // precedes Français although it is listed second. A repeated locale leaves one entry, while
    // one name under three locales appears three times. For the Qt file the name counts: qt_b
    // replaces qt_a, and the empty entry after it leaves qt_b. The literal for Français is split
    // because the "a" after \xA7 is a hexadecimal digit and would be read as part of the escape.
    const Case cases[] = {
        {"language without locale gives the built-in ones",
         "<languages><language name=\"Deutsch\" locale=\"\"/></languages>", false,
         names({UTXT("Deutsch"), UTXT("English")}), UTXT("qt_de")},
        {"not well-formed gives the built-in ones", "<languages><language", false,
         names({UTXT("Deutsch"), UTXT("English")}), UTXT("qt_de")},
        {"ordered by locale identifier",
         "<languages><language name=\"Fran\xC3\xA7"
         "ais\" locale=\"fr_FR.UTF-8\"/>"
         "<language name=\"Deutsch\" locale=\"de_AT.UTF-8\" qt=\"qt_at\"/></languages>",
         true, names({UTXT("Deutsch"), UTXT("Fran\u00e7ais")}), UTXT("qt_at")},
        {"later entry of a locale renames it",
         "<languages><language name=\"Alt\" locale=\"de_DE.UTF-8\"/>"
         "<language name=\"Deutsch\" locale=\"de_DE.UTF-8\"/></languages>",
         true, names({UTXT("Deutsch")}), UTXT("")},
        {"later entry of a name replaces its Qt file, an empty one does not",
         "<languages><language name=\"Deutsch\" locale=\"de_DE.UTF-8\" qt=\"qt_a\"/>"
         "<language name=\"Deutsch\" locale=\"de_CH.UTF-8\" qt=\"qt_b\"/>"
         "<language name=\"Deutsch\" locale=\"de_AT.UTF-8\" qt=\"\"/></languages>",
         true, names({UTXT("Deutsch"), UTXT("Deutsch"), UTXT("Deutsch")}), UTXT("qt_b")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        inFreshProcess(
            [&c]
            {
                ScratchFolder folder;
                folder.write("languageConfig.xml", c.xml);
                EXPECT_EQ(readLanguageConfig(folder.path("languageConfig.xml")), c.readResult);
                initLocalisation(folder.path());
                EXPECT_EQ(getLanguageNames(), c.languages);
                EXPECT_EQ(getQtTranslationFile(UTXT("Deutsch")), c.germanQt);
            });
    }
}

// A failed read leaves the list empty. The built-in languages come in with initLocalisation, which
// this test leaves out.
TEST(Translation, MissingLanguageListIsNotRead)
{
    inFreshProcess(
        []
        {
            ScratchFolder folder;
            EXPECT_FALSE(readLanguageConfig(folder.path("languageConfig.xml")));
            EXPECT_TRUE(getLanguageNames().empty());
        });
}

TEST(Translation, LanguageChangeIsNeededOnceAfterSetUp)
{
    inFreshProcess(
        []
        {
            EXPECT_FALSE(isLanguageChangeNeeded(UTXT("Deutsch")));
            EXPECT_EQ(getCurrentLanguage(), UTXT("English"));
            initLocalisation(PROGRAM_FOLDER);
            // After set-up a change is due even to the language already reported as current,
            // because setLanguage has not run yet. Once it has, only a different name needs a
            // change.
            EXPECT_TRUE(isLanguageChangeNeeded(getCurrentLanguage()));
            setLanguage(UTXT("English"));
            EXPECT_FALSE(isLanguageChangeNeeded(UTXT("English")));
            EXPECT_TRUE(isLanguageChangeNeeded(UTXT("Deutsch")));
            setLanguage(UTXT("Klingonisch"));
            EXPECT_EQ(getCurrentLanguage(), UTXT("English"));
        });
}

// The language is in the list under its name, yet setting it does not make it current. A caller
// has to ask getCurrentLanguage for the outcome and not rely on the name it passed.
TEST(Translation, LocaleWithoutUtf8SuffixIsReportedAsEnglish)
{
    inFreshProcess(
        []
        {
            ScratchFolder folder;
            folder.write("languageConfig.xml",
                         "<languages><language name=\"Deutsch\" locale=\"de_DE.ISO-8859-1\"/>"
                         "<language name=\"English\" locale=\"en_GB.UTF-8\"/></languages>");
            initLocalisation(folder.path());
            setLanguage(UTXT("Deutsch"));
            EXPECT_EQ(getCurrentLanguage(), UTXT("English"));
        });
}
