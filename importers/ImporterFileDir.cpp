#include "ImporterFileDir.h"

#include "utilities/FileName.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"

#include <string_view>
#include <unordered_set>

namespace ORVANE
{
using UTILITIES::Char;
using UTILITIES::String;
using UTILITIES::StringList;

const String ImporterFileDir::TYPE_KEY = UTXT("File/Dir");
const String ImporterFileDir::FORMAT = UTXT("Format");
const String ImporterFileDir::RECURSIVE = UTXT("Recursive");
const String ImporterFileDir::DIR_ONLY = UTXT("DirOnly");
const String ImporterFileDir::COLUMN = UTXT("FILE_DIR");
const String ImporterFileDir::SINGLE_FILE = UTXT("SINGLE FILE");
const String ImporterFileDir::MULTIPLE_FILES = UTXT("MULTIPLE FILES");
const String ImporterFileDir::DIRECTORY = UTXT("DIRECTORY");

namespace
{
const String PATTERN_SEPARATOR = UTXT(";;");
const String ALL_FILES = UTXT("*.*");
const String TRUE_TEXT = UTXT("true");
const String FALSE_TEXT = UTXT("false");

// The patterns of a filter value such as "*.tif ;; *.ecw", blanks around each removed and empty
// ones dropped. An empty value means every entry.
StringList splitPatterns(const String& filter)
{
    if (filter.empty())
        return {ALL_FILES};
    StringList parts;
    UTILITIES::split(filter, parts, PATTERN_SEPARATOR);
    StringList patterns;
    for (String& part : parts)
    {
        // trim leaves a blank part as it is and says so.
        if (UTILITIES::trim(part))
            patterns.push_back(part);
    }
    return patterns;
}

// Whether the entry names something with a base name other than "." (what FileName makes of
// it): "." and "..", names without a dot and names whose only dot leads are passed over. An
// absolute path with slashes only (every entry of a folder listing) is judged by its last name
// directly; any other form goes through FileName.
bool hasBaseName(const String& entry)
{
    const bool plainAbsolute = !entry.empty() && entry.front() == Char('/') &&
                               entry.find(Char('\\')) == String::npos &&
                               (entry.size() < 2 || entry[1] != Char(':'));
    if (!plainAbsolute)
    {
        const String baseName = UTILITIES::FileName(entry).getBaseName();
        return !baseName.empty() && baseName != UTXT(".");
    }
    const std::size_t nameStart = entry.rfind(Char('/')) + 1;
    const std::size_t dot = entry.rfind(Char('.'));
    if (dot == String::npos || dot <= nameStart)
        return false;
    // The base name is everything before the last dot: "." only for "..".
    return !(dot == nameStart + 1 && entry[nameStart] == Char('.'));
}
} // namespace

ImporterFileDir::ImporterFileDir() : Importer(TYPE_KEY, TYPE_KEY, &ImporterFileDir::createInstance)
{
    using UTILITIES::createValidator;
    using UTILITIES::Validator;
    m_settings.addItem(FORMAT, 100, UTXT("Selection format"), SINGLE_FILE,
                       UTXT("Select what kind of element should be selected as input data source."),
                       false, false, false,
                       createValidator(Validator::STRING_TYPE, false,
                                       {SINGLE_FILE + UTXT("#") + SINGLE_FILE,
                                        MULTIPLE_FILES + UTXT("#") + MULTIPLE_FILES,
                                        DIRECTORY + UTXT("#") + DIRECTORY}));
    m_settings.addItem(RECURSIVE, 101, UTXT("Search recursive"), TRUE_TEXT,
                       UTXT("Select if sub directories should be considered."), false, true, false,
                       createValidator(Validator::BOOLEAN_TYPE, false, {}));
    m_settings.addItem(DIR_ONLY, 102, UTXT("Select only directories"), TRUE_TEXT,
                       UTXT("Select if the files in the directories or only the directories them "
                            "self should be selected."),
                       false, true, false, createValidator(Validator::BOOLEAN_TYPE, false, {}));
    // The general file-dialog filter becomes visible and holds the patterns of the listing.
    m_settings.addItem(UTILITIES::Settings::FILE_FILTER_LOAD_DATA, 1001,
                       UTXT("Filter for file selection"), ALL_FILES,
                       UTXT("Provide filter for file selection (separate with ;; e.g *.*;;*.txt)"),
                       false, true, false, createValidator(Validator::STRING_TYPE, true, {}));
    m_settings.setDependencies(FORMAT, {{DIRECTORY, {DIR_ONLY}}});
    m_settings.setDependencies(
        DIR_ONLY, {{FALSE_TEXT, {UTILITIES::Settings::FILE_FILTER_LOAD_DATA, RECURSIVE}}});
}

ImporterFileDir::~ImporterFileDir() = default;

Importer* ImporterFileDir::createInstance() { return new ImporterFileDir(); }

String ImporterFileDir::getActionCaption()
{
    const String format = m_settings.getValue(FORMAT);
    if (format == SINGLE_FILE)
        return UTILITIES::translate("Select File");
    if (format == MULTIPLE_FILES)
        return UTILITIES::translate("Select Files");
    if (format == DIRECTORY)
        return UTILITIES::translate("Select Directories");
    return UTILITIES::translate("Select Files/Directories");
}

String ImporterFileDir::getActionToolTip()
{
    return UTILITIES::translate("Open dialog to select files/directories.");
}

int ImporterFileDir::getSourceSelectionMode()
{
    const String format = m_settings.getValue(FORMAT);
    if (format == MULTIPLE_FILES)
        return SOURCE_SEVERAL_FILES;
    if (format == DIRECTORY)
        return SOURCE_FOLDERS;
    return SOURCE_ONE_FILE;
}

bool ImporterFileDir::initDataStorage(DataStorage& storage)
{
    ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}));
    storage.setColumns({COLUMN}, std::move(validators));
    return true;
}

bool ImporterFileDir::openDataSource(const String& source)
{
    m_sourcePath = source;
    return true;
}

bool ImporterFileDir::closeDataSource()
{
    m_sourcePath.clear();
    return true;
}

bool ImporterFileDir::collectEntries(StringList& entries)
{
    entries.clear();
    const String format = m_settings.getValue(FORMAT);
    if (format == SINGLE_FILE || format == MULTIPLE_FILES)
    {
        if (!UTILITIES::fileExists(m_sourcePath))
        {
            setErrorMessage((translateFormat("File '{1}'does not exist.") % m_sourcePath).str());
            return false;
        }
        entries.push_back(m_sourcePath);
        return true;
    }
    if (format != DIRECTORY)
        return true;

    if (!UTILITIES::directoryExists(m_sourcePath))
    {
        setErrorMessage((translateFormat("Directory '{1}'does not exist.") % m_sourcePath).str());
        return false;
    }
    if (UTILITIES::toBool(m_settings.getValue(DIR_ONLY)))
    {
        entries.push_back(m_sourcePath);
        return true;
    }
    const StringList patterns =
        splitPatterns(m_settings.getValue(UTILITIES::Settings::FILE_FILTER_LOAD_DATA));
    if (!UTILITIES::toBool(m_settings.getValue(RECURSIVE)))
        return UTILITIES::listFiles(entries, m_sourcePath, patterns);
    if (!UTILITIES::listFilesRecursive(entries, m_sourcePath, patterns))
    {
        setErrorMessage(
            (translateFormat("Error while determining files in directory '{1}'.") % m_sourcePath)
                .str());
        return false;
    }
    return true;
}

bool ImporterFileDir::loadData(DataStorage& storage)
{
    StringList entries;
    if (!collectEntries(entries))
        return false;

    const bool dirOnly = UTILITIES::toBool(m_settings.getValue(DIR_ONLY));
    // The listing gives an entry once per pattern that matches it ("*.*;;*.tif"); a file is one
    // record however many patterns name it. The entries outlive the set, which only looks at them.
    std::unordered_set<std::basic_string_view<Char>> added;
    added.reserve(entries.size());
    StringList record(1);
    for (const String& entry : entries)
    {
        if (!dirOnly && !hasBaseName(entry))
            continue;
        if (!added.insert(entry).second)
            continue;
        record.front().assign(entry);
        if (!storage.addRecord(record))
        {
            setErrorMessage(storage.getErrorMessage());
            return false;
        }
    }
    reportRecordProgress(storage.getRecordCount());
    return true;
}
} // namespace ORVANE
