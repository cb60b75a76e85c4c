/*
 * Turns the current row of a photo metadata query into the column values of one ISO record. The
 * constructor sets up the columns that defineColumns names, and fillFromMetadataRow then fills
 * them from a row. It first collects the values in a local list and only then hands them to
 * setValue, so a database error while reading changes no column. Two tables map columns to
 * database fields; date, time, quality and focal length are put together in the method itself.
 */
#include "VESKA_ISOXMLCreator.h"

#include "utilities/StringHelpers.h"

#include <sqlapi/SQLAPI.h>

#include <utility>
#include <vector>

namespace ORVANE
{
using UTILITIES::String;

const String VESKA_ISOXMLCreator::IMAGE_NAME = UTXT("IMAGE_NAME");
const String VESKA_ISOXMLCreator::DATE = UTXT("DATE");
const String VESKA_ISOXMLCreator::TIME = UTXT("TIME");
const String VESKA_ISOXMLCreator::IMAGE_QUALITY = UTXT("IMAGE_QUALITY");
const String VESKA_ISOXMLCreator::ULX_M = UTXT("ULX_M");
const String VESKA_ISOXMLCreator::ULY_M = UTXT("ULY_M");
const String VESKA_ISOXMLCreator::URX_M = UTXT("URX_M");
const String VESKA_ISOXMLCreator::URY_M = UTXT("URY_M");
const String VESKA_ISOXMLCreator::LRX_M = UTXT("LRX_M");
const String VESKA_ISOXMLCreator::LRY_M = UTXT("LRY_M");
const String VESKA_ISOXMLCreator::LLX_M = UTXT("LLX_M");
const String VESKA_ISOXMLCreator::LLY_M = UTXT("LLY_M");
const String VESKA_ISOXMLCreator::ORIGINAL_IMAGE_NAME = UTXT("ORIGINAL_IMAGE_NAME");
const String VESKA_ISOXMLCreator::IMAGE_SCALE = UTXT("IMAGE_SCALE");
const String VESKA_ISOXMLCreator::CAMERA_FOCAL_LENGTH = UTXT("CAMERA_FOCAL_LENGTH");
const String VESKA_ISOXMLCreator::FILM_NUMBER = UTXT("FILM_NUMBER");
const String VESKA_ISOXMLCreator::LIB_NUMBER = UTXT("LIB_NUMBER");
const String VESKA_ISOXMLCreator::HOEHE = UTXT("HOEHE");
const String VESKA_ISOXMLCreator::TYP = UTXT("TYP");
const String VESKA_ISOXMLCreator::LAGE = UTXT("LAGE");
const String VESKA_ISOXMLCreator::ARCHIVE_NUMBER = UTXT("ARCHIVE_NUMBER");
const String VESKA_ISOXMLCreator::FLIGHT_NUMBER = UTXT("FLIGHT_NUMBER");
const String VESKA_ISOXMLCreator::IS_HIGHRES = UTXT("IS_HIGHRES");

namespace
{
using Self = VESKA_ISOXMLCreator;

// Columns that take the text of one field of the photo metadata table, in the order they are
// set.
const std::pair<const String*, const char*> COPIED_FIELDS[] = {
    {&Self::ULX_M, "ULX_M"}, {&Self::ULY_M, "ULY_M"}, {&Self::URX_M, "URX_M"},
    {&Self::URY_M, "URY_M"}, {&Self::LRX_M, "LRX_M"}, {&Self::LRY_M, "LRY_M"},
    {&Self::LLX_M, "LLX_M"}, {&Self::LLY_M, "LLY_M"}, {&Self::IMAGE_SCALE, "MASSTAB"},
};

// Read after the focal length, which stands between the two groups. The left side is the column of
// the record and the right side the database field, whose name may differ: the text of "FILM_NR"
// goes to FILM_NUMBER.
const std::pair<const String*, const char*> ARCHIVE_FIELDS[] = {
    {&Self::FILM_NUMBER, "FILM_NR"},
    {&Self::LIB_NUMBER, "LIB_NR"},
    {&Self::HOEHE, "HOEHE"},
    {&Self::TYP, "TYP"},
    {&Self::LAGE, "LAGE"},
    {&Self::ARCHIVE_NUMBER, "ARCHIV_NR"},
    {&Self::FLIGHT_NUMBER, "FLUG_NR"},
};

// Lets an SAException from a missing field pass, so the caller has to handle it, as the try block
// of fillFromMetadataRow does.
String fieldText(SACommand& command, const char* field)
{
    return command.Field(SAString(field)).asWideString();
}
} // namespace

// The columns are set up here and not left to the base constructor, because virtual calls made
// during base construction do not reach this class's defineColumns.
VESKA_ISOXMLCreator::VESKA_ISOXMLCreator() { initColumns(); }

void VESKA_ISOXMLCreator::defineColumns()
{
    // Pointers keep the list from copying the strings. Each column that fillFromMetadataRow sets
    // is named here, so a new entry in one of the field tables needs its column here too.
    for (const String* name : {&IMAGE_NAME,
                               &DATE,
                               &TIME,
                               &IMAGE_QUALITY,
                               &ULX_M,
                               &ULY_M,
                               &URX_M,
                               &URY_M,
                               &LRX_M,
                               &LRY_M,
                               &LLX_M,
                               &LLY_M,
                               &ORIGINAL_IMAGE_NAME,
                               &IMAGE_SCALE,
                               &CAMERA_FOCAL_LENGTH,
                               &FILM_NUMBER,
                               &LIB_NUMBER,
                               &HOEHE,
                               &TYP,
                               &LAGE,
                               &ARCHIVE_NUMBER,
                               &FLIGHT_NUMBER,
                               &IS_HIGHRES})
        addColumn(*name);
}

bool VESKA_ISOXMLCreator::fillFromMetadataRow(SACommand& command)
{
    // Everything is read before anything is set: a field that fails leaves the row as it was.
    std::vector<std::pair<const String*, String>> row;
    try
    {
        const SAField& recorded = command.Field(SAString("DATUM_ZEIT"));
        String date;
        String time;
        // An unknown recording time stays unknown; the catalogue exporter then refuses the
        // record rather than dating the photo to 1.1.1900.
        if (!recorded.isNull())
        {
            const SADateTime when = recorded.asDateTime();
            date = UTILITIES::toDateString(when.GetDay(), when.GetMonth(), when.GetYear());
            // Fraction counts nanoseconds, so 12 seconds with a fraction of 500000000 give 12.5.
            time = UTILITIES::toTimeString(when.GetHour(), when.GetMinute(),
                                           when.GetSecond() + when.Fraction() / 1e9);
        }
        // The list keeps the address of the column name, which is a static constant, and its own
        // copy of the value.
        row.emplace_back(&DATE, date);
        row.emplace_back(&TIME, time);
        row.emplace_back(&IMAGE_QUALITY, UTXT("50"));
        for (const auto& [column, field] : COPIED_FIELDS)
            row.emplace_back(column, fieldText(command, field));
        // Four fields make one text: 1, 2, 3 and 4 become "1, 2, 3, 4 [inch]".
        row.emplace_back(&CAMERA_FOCAL_LENGTH, fieldText(command, "C1") + UTXT(", ") +
                                                   fieldText(command, "C2") + UTXT(", ") +
                                                   fieldText(command, "C3") + UTXT(", ") +
                                                   fieldText(command, "C4") + UTXT(" [inch]"));
        for (const auto& [column, field] : ARCHIVE_FIELDS)
            row.emplace_back(column, fieldText(command, field));
    }
    catch (const SAException& error)
    {
        m_errorMessage = error.ErrText().wide();
        return false;
    }
    // The database is not read from here on. The list holds 20 of the 23 columns: date, time and
    // quality, nine copied fields, the focal length and seven archive fields.
    for (const auto& [column, value] : row)
        setValue(*column, value);
    return true;
}
} // namespace ORVANE
