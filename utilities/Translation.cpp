/*
 * Turns message identifiers into text of the chosen language through Boost.Locale.
 * initLocalisation generates a locale for each configured language and keeps them in the shared
 * state; setLanguage then installs the catalogues of one of them in the global locale, and
 * translate reads from there. So initLocalisation has to run before setLanguage, which otherwise
 * finds no locale and does nothing.
 */
#include "Translation.h"

#include "FileName.h"
#include "FileSystem.h"
#include "StringHelpers.h"

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>
#include <boost/locale/message.hpp>
#include <pugixml.hpp>

#include <locale>
#include <map>

namespace UTILITIES
{
namespace
{
const String CATALOGUE_FOLDER = UTXT("Localisation");
const String CATALOGUE_PATTERN = UTXT("*.mo");
// The program's own catalogue: the default domain, whatever other catalogues lie beside it.
const std::string PROGRAM_DOMAIN = "orvane";
const String LANGUAGE_FILE = UTXT("languageConfig.xml");
const String DEFAULT_LANGUAGE = UTXT("English");

struct BuiltInLanguage
{
    const Char* locale;
    const Char* name;
    const Char* qtFile;
};

const BuiltInLanguage BUILT_IN_LANGUAGES[] = {
    {UTXT("de_DE.UTF-8"), UTXT("Deutsch"), UTXT("qt_de")},
    {UTXT("en_GB.UTF-8"), UTXT("English"), UTXT("")},
};

struct LocalisationState
{
    bool setUp = false;
    // Stays false until setLanguage has changed the global locale. currentLocale alone does not
    // tell, as the set-up fills it with the system's locale without installing it.
    bool languageSet = false;
    std::locale currentLocale;
    // Ordered by identifier, which also orders languageNames: "de_DE.UTF-8" comes before
    // "en_GB.UTF-8".
    std::map<String, String> localeNames; // locale identifier -> display name
    std::map<String, String> qtFiles;     // display name -> Qt translation file
    std::map<String, std::locale> locales;
    StringList languageNames;
};

LocalisationState& state()
{
    static LocalisationState instance;
    return instance;
}

// The classic locale with the message catalogues and the locale information of a generated one:
// the language switch must not bring decimal commas into files, SQL or JSON.
std::locale withCataloguesOf(const std::locale& generated)
{
    // Each combine takes over a single facet, so number formatting stays classic: 1.5 is still
    // written with a point.
    return std::locale::classic()
        .combine<boost::locale::message_format<char>>(generated)
        .combine<boost::locale::info>(generated);
}

// A null domain stands for the default one.
String lookUp(const char* messageId, const std::string* domain)
{
    if (!messageId)
        return String();
    // A default-constructed locale is a copy of the current global one, so a language switch takes
    // effect at the next lookup.
    const std::locale global;
    // Without catalogues Boost.Locale would drop every non-ASCII character of the text; the
    // untranslated text is the message itself.
    if (!std::has_facet<boost::locale::message_format<char>>(global))
        return narrowToWide(messageId);
    const boost::locale::message message = boost::locale::translate(messageId);
    return narrowToWide(domain ? message.str(global, *domain) : message.str(global));
}

String attribute(const pugi::xml_node& node, const char* name)
{
    return narrowToWide(node.attribute(name).as_string());
}
} // namespace

String translate(const char* messageId) { return lookUp(messageId, nullptr); }

String translate(const std::string& messageId) { return lookUp(messageId.c_str(), nullptr); }

String translate(const char* messageId, const std::string& domain)
{
    return lookUp(messageId, &domain);
}

void initLocalisation(const String& programFolder)
{
    LocalisationState& s = state();
    if (s.setUp)
        return;
    String folder = programFolder;
    // An empty folder stays empty, so that the paths remain relative to the working folder instead
    // of starting at the root.
    if (!folder.empty() && folder.back() != Char('/'))
        folder += Char('/');
    const String catalogueFolder = folder + CATALOGUE_FOLDER;

    try
    {
        boost::locale::generator generator;
        generator.categories(boost::locale::message_facet | boost::locale::information_facet);
        // Messages are looked up as UTF-8 and widened afterwards: wide catalogues would only
        // cost a conversion of every catalogue at start-up.
        generator.characters(boost::locale::char_facet);
        generator.add_messages_path(wideToNarrow(catalogueFolder));
        StringList catalogues;
        listFilesRecursive(catalogues, catalogueFolder, CATALOGUE_PATTERN);
        // The first domain added is the default one of translate().
        generator.add_messages_domain(PROGRAM_DOMAIN);
        for (const String& catalogue : catalogues)
        {
            // "de_DE/LC_MESSAGES/orvane.mo" gives "orvane", which was added above and is passed
            // over; other base names become further domains.
            const std::string domain = wideToNarrow(FileName(catalogue).getBaseName());
            if (domain != PROGRAM_DOMAIN)
                generator.add_messages_domain(domain);
        }

        if (!readLanguageConfig(folder + LANGUAGE_FILE))
        {
            for (const BuiltInLanguage& language : BUILT_IN_LANGUAGES)
            {
                s.localeNames[language.locale] = language.name;
                s.qtFiles[language.name] = language.qtFile;
            }
        }
        for (const auto& [identifier, name] : s.localeNames)
        {
            s.locales[name] = generator.generate(wideToNarrow(identifier));
            s.languageNames.push_back(name);
        }
        // An empty identifier selects the locale of the user's environment. It serves
        // getCurrentLanguage until a language is set; the global locale is not touched here.
        s.currentLocale = generator.generate("");
    }
    catch (const std::exception&)
    {
        // A broken catalogue leaves the program untranslated rather than unable to start.
        s.locales.clear();
        // With no locales left setLanguage ignores every name, and without the info facet
        // getCurrentLanguage answers "English".
        s.languageNames.clear();
        s.currentLocale = std::locale::classic();
    }
    // Set after a failure too, so the set-up is not tried a second time.
    s.setUp = true;
}

bool readLanguageConfig(const String& path)
{
    LocalisationState& s = state();
    std::string nativePath;
    if (!fileExists(path) || !tryWideToNarrow(path, nativePath))
        return false;
    pugi::xml_document document;
    if (!document.load_file(nativePath.c_str()))
        return false;
    // A missing "languages" element gives an empty node, and the loop then runs zero times.
    for (const pugi::xml_node& language : document.child("languages").children("language"))
    {
        const String name = attribute(language, "name");
        const String locale = attribute(language, "locale");
        const String qtFile = attribute(language, "qt");
        if (name.empty() || locale.empty())
            continue;
        s.localeNames[locale] = name;
        // A language without an entry gets the same empty text from getQtTranslationFile as the
        // built-in English.
        if (!qtFile.empty())
            s.qtFiles[name] = qtFile;
    }
    return !s.localeNames.empty();
}

String getCurrentLanguage()
{
    const LocalisationState& s = state();
    if (!s.setUp || !std::has_facet<boost::locale::info>(s.currentLocale))
        return DEFAULT_LANGUAGE;
    const auto& info = std::use_facet<boost::locale::info>(s.currentLocale);
    // The identifier is rebuilt from its parts, "de" and "DE" giving "de_DE.UTF-8"; only
    // identifiers configured in exactly this form can match.
    const String identifier = narrowToWide(info.language() + "_" + info.country() + ".UTF-8");
    const auto found = s.localeNames.find(identifier);
    return found != s.localeNames.end() ? found->second : DEFAULT_LANGUAGE;
}

bool isLanguageChangeNeeded(const String& languageName)
{
    const LocalisationState& s = state();
    if (!s.setUp)
        return false;
    // The first switch is needed even for the language getCurrentLanguage reports: on a German
    // system that can be "Deutsch" before its catalogues are installed, and setLanguage would
    // otherwise skip it.
    if (!s.languageSet)
        return true;
    return languageName != getCurrentLanguage();
}

void setLanguage(const String& languageName)
{
    LocalisationState& s = state();
    const auto found = s.locales.find(languageName);
    if (found == s.locales.end() || !isLanguageChangeNeeded(languageName))
        return;
    s.currentLocale = found->second;
    std::locale::global(withCataloguesOf(found->second));
    s.languageSet = true;
}

String getQtTranslationFile(const String& languageName)
{
    const LocalisationState& s = state();
    const auto found = s.qtFiles.find(languageName);
    return found != s.qtFiles.end() ? found->second : String();
}

StringList getLanguageNames() { return state().languageNames; }
} // namespace UTILITIES
