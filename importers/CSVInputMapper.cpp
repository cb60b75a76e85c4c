/*
 * Translates between a CSV format definition file and the two parallel lists a caller works with,
 * column names and validators. Reading parses the whole file into a c_CSVInputXML and then builds
 * one validator per column from its data type; writing describes each validator as a data type,
 * fills a definition and saves it once all columns have passed. The two static methods are the two
 * directions for a single column and touch no object state. Failures come back as false with a
 * text, which reading and writing store through setErrorMessage.
 */
#include "CSVInputMapper.h"

#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Translation.h"
#include "utilities/ValidatorDouble.h"
#include "utilities/ValidatorInt.h"

#include <cstdint>
#include <limits>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::Validator;
using c_datentyp = c_CSVInputXML::c_spalte::c_datentyp;

namespace
{
String formatMessage(const char* message, const String& first)
{
    // The text is translated while it still holds its placeholder, so the key stays the same
    // whatever value is filled in.
    return (UTILITIES::Format(UTILITIES::translate(message)) % first).str();
}

String formatMessage(const char* message, const String& first, const String& second)
{
    return (UTILITIES::Format(UTILITIES::translate(message)) % first % second).str();
}

String errorText(lmx::elmx_error code)
{
    return UTILITIES::narrowToWide(lmx::get_error_description(code));
}

// A bound outside the 32-bit range is limited to it.
String int32Text(const String& text)
{
    const long long value = UTILITIES::toInt64(text);
    // The value is compared as a long long, before it is narrowed: "3000000000" gives 2147483647
    // and "-3000000000" gives -2147483648.
    if (value < std::numeric_limits<std::int32_t>::min())
        return UTILITIES::toString(std::numeric_limits<std::int32_t>::min());
    if (value > std::numeric_limits<std::int32_t>::max())
        return UTILITIES::toString(std::numeric_limits<std::int32_t>::max());
    return UTILITIES::toString(static_cast<int>(value));
}
} // namespace

bool CSVInputMapper::readDefinition(const UTILITIES::FileName& file, UTILITIES::StringList& names,
                                    ValidatorList& validators)
{
    // Emptied ahead of the first possible return, so that a failed read cannot leave the columns
    // of an earlier definition behind.
    names.clear();
    validators.clear();
    const String path = file.getFullPath();
    // A missing file gets its own message here; the message further down carries the parser's
    // error description instead.
    if (!UTILITIES::fileExists(path))
    {
        setErrorMessage(formatMessage("Error opening format definition file {1}.", path));
        return false;
    }
    c_CSVInputXML definition;
    // Any code other than 0 ends the read. The lists are filled only after the whole file has been
    // parsed, so no half of a definition reaches the caller.
    if (const lmx::elmx_error code = definition.unmarshal(path))
    {
        setErrorMessage(formatMessage("Error reading format definition file {1}. Error {2}.", path,
                                      errorText(code)));
        return false;
    }
    // Both lists grow by one entry in each pass, which keeps names[i] and validators[i] describing
    // the same column.
    for (std::size_t i = 0; i < definition.size_spalte(); ++i)
    {
        const c_CSVInputXML::c_spalte& spalte = definition.get_spalte(i);
        names.push_back(spalte.get_name());
        validators.push_back(createColumnValidator(spalte.get_datentyp(), spalte.get_optional()));
    }
    return true;
}

bool CSVInputMapper::writeDefinition(const UTILITIES::FileName& file,
                                     const UTILITIES::StringList& names,
                                     const ValidatorList& validators)
{
    // The loop below uses one index for both lists, so they must have equal length.
    if (names.size() != validators.size())
    {
        setErrorMessage(UTILITIES::translate("Column names and data types differ in number."));
        return false;
    }
    c_CSVInputXML definition;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        c_datentyp type;
        String error;
        // A column that cannot be described ends the method before marshal is reached, so the file
        // on disk is not touched.
        if (!describeColumn(names[i], validators[i].get(), type, error))
        {
            setErrorMessage(error);
            return false;
        }
        // The definition is not const, so this call appends the column that is missing at index i.
        c_CSVInputXML::c_spalte& spalte = definition.get_spalte(i);
        // The order of these three calls becomes the order of the elements in the file: name,
        // optional, datentyp, as c_spalte::unmarshal lists them.
        spalte.set_name(names[i]);
        spalte.set_optional(validators[i]->isOptional());
        spalte.set_datentyp(type);
    }
    const String path = file.getFullPath();
    if (const lmx::elmx_error code = definition.marshal(path))
    {
        setErrorMessage(formatMessage("Error writing format definition file {1}. Error {2}.", path,
                                      errorText(code)));
        return false;
    }
    return true;
}

std::unique_ptr<Validator> CSVInputMapper::createColumnValidator(const c_datentyp& type,
                                                                 bool optional)
{
    switch (type.get_choice())
    {
    case c_datentyp::CHOICE_DOUBLE:
    {
        // A missing bound becomes the end of the double range. The lower end is lowest(), because
        // min() is the smallest positive normal number and would shut out zero and all negative
        // values.
        const c_datentyp::c_double& bounds = type.get_double();
        // Passing through the six-decimal text rounds bounds finer than a millionth.
        const double lowest = std::numeric_limits<double>::lowest();
        const double highest = std::numeric_limits<double>::max();
        return UTILITIES::createValidator(
            Validator::DOUBLE_TYPE, optional,
            {UTILITIES::toString(bounds.isset_minWert() ? bounds.get_minWert() : lowest),
             UTILITIES::toString(bounds.isset_maxWert() ? bounds.get_maxWert() : highest)});
    }
    case c_datentyp::CHOICE_INTEGER:
    {
        const c_datentyp::c_integer& bounds = type.get_integer();
        // Each bound falls back on its own: a minWert of "-5" without a maxWert gives the range -5
        // to 2147483647.
        return UTILITIES::createValidator(
            Validator::INTEGER_TYPE, optional,
            {bounds.isset_minWert() ? int32Text(bounds.get_minWert())
                                    : UTILITIES::toString(std::numeric_limits<std::int32_t>::min()),
             bounds.isset_maxWert()
                 ? int32Text(bounds.get_maxWert())
                 : UTILITIES::toString(std::numeric_limits<std::int32_t>::max())});
    }
    case c_datentyp::CHOICE_STRING:
    {
        // Stays empty when the definition lists no values, which stands for any text.
        UTILITIES::StringList values;
        const c_datentyp::c_string& allowed = type.get_string();
        for (std::size_t i = 0; i < allowed.size_gueltigerWert(); ++i)
            values.push_back(allowed.get_gueltigerWert(i));
        return UTILITIES::createValidator(Validator::STRING_TYPE, optional, values);
    }
    // Path, date and time columns have no bounds or values to pass on; the text inside their
    // elements is not looked at.
    case c_datentyp::CHOICE_PFAD:
        return UTILITIES::createValidator(Validator::PATH_TYPE, optional, {});
    case c_datentyp::CHOICE_DATUM:
        return UTILITIES::createValidator(Validator::DATE_TYPE, optional, {});
    case c_datentyp::CHOICE_ZEIT:
        return UTILITIES::createValidator(Validator::TIME_TYPE, optional, {});
    case c_datentyp::CHOICE_NONE:
        // A data type on which no setter was called has no kind, and the caller receives a null
        // pointer.
        break;
    }
    return nullptr;
}

bool CSVInputMapper::describeColumn(const String& name, const Validator* validator,
                                    c_datentyp& type, String& error)
{
    // A missing validator takes an empty kind, so that it runs through the comparisons to the
    // general message at the end.
    const String kind = validator ? validator->getType() : String();
    if (kind == Validator::BOOLEAN_TYPE)
    {
        // The format definition has no boolean kind, and such a column gets a message of its own.
        error = UTXT("Boolean wird nicht unterstützt!");
        return false;
    }
    if (kind == Validator::DOUBLE_TYPE)
    {
        // The kind is only a text, so the cast confirms the class before its bounds are read. When
        // it fails, control drops to the general message below the chain.
        if (const auto* bounds = dynamic_cast<const UTILITIES::ValidatorDouble*>(validator))
        {
            c_datentyp::c_double value;
            value.set_minWert(bounds->getMinValue());
            value.set_maxWert(bounds->getMaxValue());
            type.set_double(value);
            return true;
        }
    }
    else if (kind == Validator::INTEGER_TYPE)
    {
        if (const auto* bounds = dynamic_cast<const UTILITIES::ValidatorInt*>(validator))
        {
            // Both bounds are set in every case, so the written element carries minWert and
            // maxWert even for a column whose definition gave neither.
            c_datentyp::c_integer value;
            value.set_minWert(UTILITIES::toString(bounds->getMinValue()));
            value.set_maxWert(UTILITIES::toString(bounds->getMaxValue()));
            type.set_integer(value);
            return true;
        }
    }
    else if (kind == Validator::STRING_TYPE)
    {
        // Only the values: the file keeps no labels.
        c_datentyp::c_string value;
        for (const auto& [allowed, label] : validator->getProperties())
            value.append_gueltigerWert(allowed);
        type.set_string(value);
        return true;
    }
    else if (kind == Validator::PATH_TYPE)
    {
        // The choice of the kind is the whole information here, so the text stays empty.
        type.set_pfad(String());
        return true;
    }
    else if (kind == Validator::DATE_TYPE)
    {
        type.set_datum(String());
        return true;
    }
    else if (kind == Validator::TIME_TYPE)
    {
        type.set_zeit(String());
        return true;
    }
    // Reached without a validator, with a kind not handled above, or after a failed cast; type has
    // not been changed in these cases.
    error =
        formatMessage("Column {1} has no data type that a format definition can describe.", name);
    return false;
}
} // namespace ORVANE
