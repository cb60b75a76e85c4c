/*
 * Composes the usage text from the registered importers, exporters and settings, and sorts the
 * command line into options, settings values and parameters. Parsing is a walk with a memory: an
 * option such as --importer selects a settings group, and the single-dash parameters after it
 * belong to that group until the next option. A value the settings accept is stored there
 * directly; for an importer or exporter the others are kept as run parameters. Doubtful values are
 * collected as warnings, while malformed arguments end the parse with an error text.
 */
#include "CommandLineParser.h"

#include "ConnectionParameterHelper.h"
#include "Exporter.h"
#include "Importer.h"
#include "ProjectSettings.h"
#include "sqlapi/SAPasswordMask.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"

#include <algorithm>
#include <memory>

namespace ORVANE
{
using UTILITIES::Char;
using UTILITIES::String;

namespace
{
const String BLANKS_15(15, UTXT(' '));
const String BLANKS_23(23, UTXT(' '));
// A fixed length, so that the mask does not reveal how long the hidden value is.
const String MASK = UTXT("********");

bool contains(const UTILITIES::StringList& list, const String& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The size test must come first: with a text of 3 and an ending of 5 characters the unsigned
// difference would wrap to a huge position, and compare would throw.
bool endsWith(const String& text, const String& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The usage text must never show a password: encrypted values are masked, and so is a password
// written into a database connection string (whatever prefix its parameter set has).
String shownValue(const String& name, const String& value, bool encrypted)
{
    // An empty encrypted value is shown as empty, which tells the reader that none is set.
    if (encrypted && !value.empty())
        return MASK;
    // Matched by ending, so a name with any prefix before the connection string's own name is
    // covered too.
    if (endsWith(name, ConnectionParameterHelper::DB_CONNECTION_STRING))
        return SAMaskPassword(SAString(value)).wide();
    return value;
}

// The entries of a settings group's visible items, in item-name order, appended to text. The
// usage text is long: it is written in one string, without pieces that are copied into it.
void appendSettingEntries(String& text, const UTILITIES::Settings& settings)
{
    // English like the rest of the usage text; the German catalogue renders it for German users.
    const String currentValue = UTILITIES::translate("current value: ");
    // Each entry starts with "-name=<label>" behind 6 blanks; description, optional flag and
    // current value follow on lines indented by 15. Hidden items are left out entirely.
    for (const auto& [name, item] : settings)
    {
        if (item.m_hidden)
            continue;
        // An item without a validator is listed as not optional.
        const bool optional = item.m_validator && item.m_validator->isOptional();
        text.append(UTXT("      -")).append(name).append(UTXT("=<")).append(item.m_label);
        text.append(UTXT(">\n")).append(BLANKS_15).append(item.m_description).append(UTXT("\n"));
        text.append(BLANKS_15).append(UTXT("optional: ")).append(UTILITIES::toString(optional));
        text.append(UTXT("\n")).append(BLANKS_15).append(currentValue);
        text.append(shownValue(name, item.m_value, item.m_encrypted)).append(UTXT("\n"));
    }
}

// Laid out like a settings entry, but with a line on repetition in place of a current value,
// because these elements are supplied per run and have no stored value to show.
void appendDynamicDataEntry(String& text, const String& name, const DynamicDataElement& element)
{
    const bool optional = element.m_validator && element.m_validator->isOptional();
    text.append(UTXT("      -")).append(name).append(UTXT("=<")).append(element.m_label);
    text.append(UTXT(">\n")).append(BLANKS_15).append(element.m_description).append(UTXT("\n"));
    text.append(BLANKS_15).append(UTXT("optional: ")).append(UTILITIES::toString(optional));
    text.append(UTXT("\n")).append(BLANKS_15).append(UTXT("can appear multiple times: "));
    text.append(UTILITIES::toString(element.m_severalValues)).append(UTXT("\n"));
}

// The lookup is a parameter so that importers and exporters share this layout, each with its own
// function for finding an element. A missing settings group, or a name for which the lookup
// returns null, simply adds nothing to the block.
template <typename DynamicLookup>
void appendElementBlock(String& text, ProjectSettings* settings, const String& group,
                        const String& key, const UTILITIES::StringList& dynamicNames,
                        DynamicLookup lookup)
{
    text.append(UTXT("    \"")).append(key).append(UTXT("\"\n"));
    if (UTILITIES::Settings* elementSettings = settings->getSettingsGroup(group, key))
        if (elementSettings->getItemCount() > 0)
        {
            // This heading depends on the settings items alone; dynamic entries are appended below
            // with or without it.
            text.append(UTXT("    Parameters of '")).append(key).append(UTXT("':\n"));
            appendSettingEntries(text, *elementSettings);
        }
    for (const String& name : dynamicNames)
        if (const DynamicDataElement* element = lookup(key, name))
            appendDynamicDataEntry(text, name, *element);
    text.append(UTXT("\n"));
}
} // namespace

// The text is composed at construction, so the current values it shows are those from before parse
// stores any from the command line.
CommandLineParser::CommandLineParser(ProjectSettings* settings) { composeUsageText(settings); }

void CommandLineParser::composeUsageText(ProjectSettings* settings)
{
    const Char* const head[] = {
        UTXT("Orvane program:"),
        UTXT(""),
        UTXT("Usage     :  Orvane[.exe] [option] ..."),
        UTXT(""),
        UTXT("OPTIONS :"),
        UTXT("      no option"),
        UTXT("                       Starts program with graphical user interface"),
        UTXT(""),
        UTXT("      --help"),
        UTXT("                       Shows this help information"),
        UTXT(""),
        UTXT("      --sourceFile=<Name of Source file>"),
        UTXT("                       Name of the source file to be processed."),
        UTXT("                       DO NOT use this paramter anymore! Instead,"),
        UTXT("                       use the parameter of the importer directly."),
        UTXT(""),
        UTXT("      --importer=<Name of Importer> [parameters of selected importer]"),
        UTXT("                       Specifies the importer to be used. <Name of Importer>"),
        UTXT("                       must match one of the importers listed below."),
        UTXT(""),
        UTXT("      --exporter=<Name of Exporter> [parameters of selected exporter]"),
        UTXT("                       Specifies the exporter to be used. <Name of Exporter>"),
        UTXT("                       must match one of the exporters listed below."),
        UTXT(""),
        UTXT("      --settingsFile=<Name of settings File>"),
        UTXT("                       Specifies the file with settings for Orvane"),
        UTXT(""),
    };
    // One string grows through all sections in turn: fixed head, program parameters, importers,
    // exporters. It reaches the member only when complete.
    String text;
    // About the length of the whole text with the program's elements.
    text.reserve(64 * 1024);
    for (const Char* line : head)
        text.append(line).append(UTXT("\n"));

    // Tested once and used twice, so that the --programSettings option and the list it refers to
    // appear together or not at all.
    const bool hasProgramItems = settings->getItemCount() > 0;
    if (hasProgramItems)
    {
        text += UTXT("      --programSettings [parameters of the program]\n");
        text += BLANKS_23 + UTXT("Provides access to program parameters. See list below.\n");
        text += UTXT("\n");
    }
    text += UTXT("\n");
    if (hasProgramItems)
    {
        text += UTXT("List of Program Parameters:\n");
        text += UTXT("    Parameters:\n");
        appendSettingEntries(text, static_cast<const UTILITIES::Settings&>(*settings));
        text += UTXT("\n");
    }
    text += UTXT("List of Importers:\n");
    // The keys come from the same function that parse checks --importer against, so what is listed
    // here is what parse accepts. The exporters below follow the same rule.
    for (const String& key : getImporterTypeKeys())
        appendElementBlock(text, settings, ProjectSettings::IMPORT_SETTINGS, key,
                           getImporterDynamicDataNames(key), &getImporterDynamicDataElement);
    text += UTXT("List of Exporters:\n");
    for (const String& key : getExporterTypeKeys())
        appendElementBlock(text, settings, ProjectSettings::EXPORT_SETTINGS, key,
                           getExporterDynamicDataNames(key), &getExporterDynamicDataElement);
    text += UTXT("\n");
    m_usageText = std::move(text);
}

// Called by parse after the settings refused a value for an importer or exporter. A name that is
// no settings item, or an item without a validator, gives no warning here: parse still passes the
// pair on as a run parameter, which is how dynamic data reaches its importer or exporter.
void CommandLineParser::warnAboutRejectedSetting(const UTILITIES::Settings* target,
                                                 const String& name, const String& value)
{
    if (!target)
        return;
    const auto item = target->find(name);
    if (item == target->end() || !item->second.m_validator)
        return;
    // The validator says why; a copy keeps the settings item's own error text untouched.
    const std::unique_ptr<UTILITIES::Validator> check = item->second.m_validator->clone();
    // Run for its error text; the result is not needed, as the value has already been refused.
    check->validate(value);
    const String shown = item->second.m_encrypted ? String(UTXT("********")) : value;
    // The placeholders are numbered, so the arguments go in as name, value, reason although the
    // sentence names the value first.
    m_warnings.push_back((UTILITIES::Format(UTILITIES::translate(
                              "Warning: the value '{2}' of parameter '{1}' is not valid: {3}")) %
                          name % shown % check->getErrorMessage())
                             .str());
    // Running with another file or folder than the one the user named would be a wrong result.
    if (check->getType() == UTILITIES::Validator::PATH_TYPE)
        m_pathSettingRejected = true;
}

// Returns false both for an error and for --help; the help flag tells the two apart. An empty list
// is valid and means that no option was given.
bool CommandLineParser::parse(const UTILITIES::StringList& argumentList, ProjectSettings* settings)
{
    if (argumentList.empty())
        return true;
    // A copy, because merging quoted arguments changes the list in place.
    UTILITIES::StringList arguments = argumentList;
    UTILITIES::mergeQuotedArguments(arguments);

    // Both carry over from one argument to the next. An empty group means that no parameter is
    // allowed at this point.
    String group;
    String typeKey;
    for (const String& argument : arguments)
    {
        // Started afresh for every argument, so that after a failure the text describes the one
        // that caused it.
        m_errorText = UTXT("Current Element: ") + argument + UTXT("\n");
        if (argument.empty() || argument.front() != UTXT('-'))
        {
            m_errorText += UTXT("No valid option selected, see usage!");
            return false;
        }
        // A bare "--" has only 2 characters and is therefore handled as a parameter, not as an
        // option.
        if (argument.size() > 2 && argument[1] == UTXT('-'))
        {
            String name;
            String value;
            // Dropping one dash turns "--importer=X" into "-importer=X", the form parameters have.
            // The return value is not tested, since an unknown name ends in the last branch below.
            UTILITIES::splitArgument(argument.substr(1), name, value);
            m_errorText += UTXT("Current option: ") + name + UTXT("\n");
            m_errorText += UTXT("Current option value: ") + value + UTXT("\n");
            // Each option closes the previous group. In "--importer=A --sourceFile=f -x=1" the
            // parameter -x fails, because --sourceFile opens no group; it has to stand directly
            // among the parameters of --importer.
            group.clear();
            typeKey.clear();
            if (name == UTXT("help"))
            {
                m_helpRequested = true;
                return false;
            }
            // A repeated option replaces the earlier value, so the last one counts.
            if (name == UTXT("sourceFile") || name == UTXT("settingsFile"))
                m_options[name] = value;
            else if (name == UTXT("importer"))
            {
                // Checked before anything is stored, so a recorded importer is always one of the
                // known keys.
                if (!contains(getImporterTypeKeys(), value))
                {
                    m_errorText += UTXT("No valid impoter selected!");
                    return false;
                }
                m_options[name] = value;
                group = ProjectSettings::IMPORT_SETTINGS;
                typeKey = value;
            }
            else if (name == UTXT("exporter"))
            {
                if (!contains(getExporterTypeKeys(), value))
                {
                    m_errorText += UTXT("No valid exporter selected!");
                    return false;
                }
                m_options[name] = value;
                group = ProjectSettings::EXPORT_SETTINGS;
                typeKey = value;
            }
            else if (name == UTXT("programSettings"))
                group = ProjectSettings::GLOBAL_SETTINGS;
            else
            {
                m_errorText += UTXT("No valid option selected, see usage!");
                return false;
            }
            continue;
        }
        if (group.empty())
        {
            m_errorText += UTXT("Parameters can only be provided for the selected importer and "
                                "exporter!");
            return false;
        }
        String name;
        String value;
        if (!UTILITIES::splitArgument(argument, name, value))
        {
            m_errorText += UTXT("No valid parameter or parameter value provided!");
            return false;
        }
        // The settings get the first chance at each parameter; what follows handles only those
        // they did not take. For program settings typeKey is empty, as that group has no types.
        if (settings->setValue(group, typeKey, name, value, true))
            continue;
        // Program settings are left out because they get their own warning below, which does not
        // distinguish an unknown name from an invalid value.
        if (group != ProjectSettings::GLOBAL_SETTINGS)
            warnAboutRejectedSetting(settings->getSettingsGroup(group, typeKey), name, value);
        // A refused value of a known item is kept here as well, in addition to its warning.
        if (group == ProjectSettings::IMPORT_SETTINGS)
            m_importerParameters.emplace(name, value);
        else if (group == ProjectSettings::EXPORT_SETTINGS)
            m_exporterParameters.emplace(name, value);
        else
            m_warnings.push_back(
                (UTILITIES::Format(UTILITIES::translate(
                     "Warning: program setting '{1}' is unknown or its value is not valid; it "
                     "was ignored.")) %
                 name)
                    .str());
    }
    return true;
}

// Gives an empty string both for an absent option and for one with an empty value; where that
// matters, ask hasOption.
String CommandLineParser::getOption(const String& name) const
{
    const auto found = m_options.find(name);
    return found == m_options.end() ? String() : found->second;
}

// True even for an option whose value is empty, so the run then still tries to load a settings
// file given that way.
bool CommandLineParser::hasOption(const String& name) const
{
    return m_options.find(name) != m_options.end();
}
} // namespace ORVANE
