#pragma once

#include "String.h"

#include <boost/locale/format.hpp>

#include <string>

// Renders message identifiers through the gettext catalogues of the current language, and keeps
// the list of configured languages. The state is process-wide: initLocalisation sets it up once
// at start-up, setLanguage switches the language. Until the first switch every identifier
// renders as itself. The switch changes only the message catalogues of the global locale:
// numbers keep being written in the classic "C" form.
namespace UTILITIES
{
// Fills numbered placeholders after translation: (Format(translate("{1} files.")) % n).str().
using Format = boost::locale::basic_format<Char>;

// The identifier (UTF-8) looked up in the default domain of the global locale's catalogues; the
// identifier itself when no catalogue holds it.
String translate(const char* messageId);
String translate(const std::string& messageId);
// The same lookup in the named domain.
String translate(const char* messageId, const std::string& domain);

// The one-time set-up. programFolder is the folder of the executable: the catalogues are the
// "*.mo" files below its folder "Localisation" (laid out as <locale>/LC_MESSAGES/<domain>.mo),
// each file's base name a domain, "orvane" the default one; the languages come from its
// "languageConfig.xml", or are German "de_DE.UTF-8" and English "en_GB.UTF-8" when that file offers
// none. Later calls do nothing.
void initLocalisation(const String& programFolder);
// Adds the languages of a language list file. False when the file is missing, not well-formed
// or names no language with both a name and a locale.
bool readLanguageConfig(const String& path);
// The display name of the current language; "English" when it matches no configured one.
String getCurrentLanguage();
bool isLanguageChangeNeeded(const String& languageName);
// Makes the named language current; names that are not configured are ignored.
void setLanguage(const String& languageName);
// The base name of the Qt translation file of a language; empty when it has none.
String getQtTranslationFile(const String& languageName);
// The configured display names, ordered by their locale identifiers.
StringList getLanguageNames();
} // namespace UTILITIES
