/*
 * Reads or writes one user preference from the command line. run collects and checks the
 * parameters, stops before touching the store if finish fails, and then uses the ImagineHelper
 * method that matches type. A get converts the value to text and leaves it in m_result; a set
 * converts the given text to the type and stores it. In both directions a failure is written as a
 * line and makes run return false.
 */
#include "ImagineSettingsProgram.h"

#include "ImagineHelper.h"
#include "ProgramParameters.h"
#include "utilities/StringHelpers.h"

namespace IMGJOBS
{
namespace
{
const char* const PROGRAM_NAME = "imagineSettings";
const char* const KEY_OPERATION = "operation";
const char* const KEY_PDF_NAME = "pdfName";
const char* const KEY_ELEMENT_NAME = "elementName";
const char* const KEY_VALUE = "value";
const char* const KEY_TYPE = "type";
const char* const OPERATION_GET = "get";
const char* const OPERATION_SET = "set";
const char* const TYPE_STRING = "string";
const char* const TYPE_BOOLEAN = "boolean";
const char* const TYPE_NUMBER = "number";
const char* const TYPE_ENUM = "enum";
} // namespace

std::string ImagineSettingsProgram::getBatchProgramName() { return PROGRAM_NAME; }

std::string ImagineSettingsProgram::getUsageString() const
{
    return "      --imagineSettings\n"
           "\n"
           "           Parameters: -operation=<'get' or 'set'>\n"
           "                       -pdfName=<filename of settings element\n"
           "\t\t\t\t\t\t\t      without file extension>\n"
           "                       -elementName=<name of settings element>\n"
           "                       -value=<in case 'set' has been selected,\n"
           "                               value to be set>\n"
           "                       -type=<'string'|'boolean'|'number'|'enum'>\n"
           "           Result:      elementName <'get'-value read from the preferences>\n";
}

bool ImagineSettingsProgram::runProgram(ParameterMap parameters)
{
    return runGuarded([&] { return run(parameters); });
}

bool ImagineSettingsProgram::run(const ParameterMap& parameters)
{
    ProgramParameters reader(parameters, protocol());
    std::string operation;
    std::string definition;
    std::string element;
    std::string value;
    std::string type;
    // The text is compared only when required has delivered one, so a missing operation does not
    // also draw the message about allowed values. The type check below works the same way.
    if (reader.required(KEY_OPERATION, operation) && operation != OPERATION_GET &&
        operation != OPERATION_SET)
        reader.reject("Only values 'get or 'set' are allowed for parameter 'operation'.");
    reader.required(KEY_PDF_NAME, definition);
    reader.required(KEY_ELEMENT_NAME, element);
    // A value is demanded for set only; a get runs without one.
    if (operation == OPERATION_SET)
        reader.required(KEY_VALUE, value);
    if (reader.required(KEY_TYPE, type) && type != TYPE_STRING && type != TYPE_BOOLEAN &&
        type != TYPE_NUMBER && type != TYPE_ENUM)
        reader.reject(
            "Only values 'string','boolean','number' or 'enum' are allowed for parameter 'type'.");
    if (!reader.finish())
        return false;

    std::string errorText;
    if (operation == OPERATION_GET)
    {
        setStatus("Reading preference " + definition + "/" + element);
        std::string text;
        // The type was checked above, so the last branch can only be "number". Boolean and number
        // results become text here because m_result is filled from a string.
        if (type == TYPE_STRING)
            text = ImagineHelper::getImagineStringPreference(definition, element, &errorText);
        else if (type == TYPE_ENUM)
            text = ImagineHelper::getImagineEnumPreference(definition, element, &errorText);
        else if (type == TYPE_BOOLEAN)
            text = UTILITIES::toString(
                ImagineHelper::getImagineBooleanPreference(definition, element, &errorText));
        else
            text = UTILITIES::toString(
                ImagineHelper::getImagineNumberPreference(definition, element, &errorText));
        // A store that cannot be read must not pass its fallback off as the user's value.
        if (!errorText.empty())
        {
            writeLine(errorText);
            return false;
        }
        // The element name is the key, so the value comes back under the name the caller asked
        // for, without the definition it belongs to.
        m_result[element] = text;
        return true;
    }

    setStatus("Writing preference " + definition + "/" + element);
    bool written = false;
    // Only the exact text "true" stores true; "false", "TRUE" and "1" all store false without a
    // message. As with get, the last branch is left for "number".
    if (type == TYPE_STRING)
        written = ImagineHelper::setImagineStringPreference(definition, element, value, &errorText);
    else if (type == TYPE_ENUM)
        written = ImagineHelper::setImagineEnumPreference(definition, element, value, &errorText);
    else if (type == TYPE_BOOLEAN)
        written = ImagineHelper::setImagineBooleanPreference(definition, element, value == "true",
                                                             &errorText);
    else
        written = ImagineHelper::setImagineNumberPreference(definition, element,
                                                            UTILITIES::toDouble(value), &errorText);
    // Here the helper's own result decides, as a write has no value that could be mistaken for a
    // fallback.
    if (!written)
        writeLine(errorText);
    return written;
}
} // namespace IMGJOBS
