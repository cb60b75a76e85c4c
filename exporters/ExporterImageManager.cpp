/*
 * Turns one record into an ISO 19115 metadata document in XML and writes it next to the image the
 * record names. The constructor declares the record elements with their validators and the contact
 * settings. For each record exportDataSet validates the values, reads all dates, fills the
 * document through the helpers of the unnamed namespace and marshals it. Validation has to come
 * first, because the date step takes values already parsed by the validators. A record that fails
 * validation or has an impossible date gets no file, while one that lacks other needed values may
 * still get an incomplete document and is reported as failed.
 */
#include "ExporterImageManager.h"

#include "iso19139/gmd/ApolloImageManagerXML.h"
#include "utilities/Date.h"
#include "utilities/FileSystem.h"
#include "utilities/StringHelpers.h"
#include "utilities/Time.h"
#include "utilities/Translation.h"
#include "utilities/Validator.h"
#include "utilities/ValidatorDate.h"
#include "utilities/ValidatorTime.h"

#include <algorithm>
#include <iterator>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterImageManager::TYPE_KEY = UTXT("ERDAS Apollo Image Manager");

// Names of the record elements. declareElementsAndParameters declares each of them with a
// validator and the export code reads the values by the same constants, so both sides stay in step
// when a text changes.
const String ExporterImageManager::IMAGE_NAME = UTXT("IMAGE_NAME");
const String ExporterImageManager::EXTENT_NORTH = UTXT("EXTENT_NORTH");
const String ExporterImageManager::EXTENT_SOUTH = UTXT("EXTENT_SOUTH");
const String ExporterImageManager::EXTENT_WEST = UTXT("EXTENT_WEST");
const String ExporterImageManager::EXTENT_EAST = UTXT("EXTENT_EAST");
const String ExporterImageManager::KEYWORD = UTXT("KEYWORD");
const String ExporterImageManager::PUBLICATION_DATE = UTXT("PUBLICATION_DATE");
const String ExporterImageManager::PUBLICATION_TIME = UTXT("PUBLICATION_TIME");
const String ExporterImageManager::REVISION_DATE = UTXT("REVISION_DATE");
const String ExporterImageManager::REVISION_TIME = UTXT("REVISION_TIME");
const String ExporterImageManager::CREATION_DATE = UTXT("CREATION_DATE");
const String ExporterImageManager::CREATION_TIME = UTXT("CREATION_TIME");
const String ExporterImageManager::RECORDING_START_DATE = UTXT("RECORDING_START_DATE");
const String ExporterImageManager::RECORDING_START_TIME = UTXT("RECORDING_START_TIME");
const String ExporterImageManager::RECORDING_END_DATE = UTXT("RECORDING_END_DATE");
const String ExporterImageManager::RECORDING_END_TIME = UTXT("RECORDING_END_TIME");
const String ExporterImageManager::IMAGE_QUALITY = UTXT("IMAGE_QUALITY");
const String ExporterImageManager::RESOURCE_INFO = UTXT("RESOURCE_INFO");

// Keys of the contact settings, not of record elements: fillContact reads them from the settings,
// so the documents of one run share the same contact.
const String ExporterImageManager::CONTACT_PERSON = UTXT("contactPerson");
const String ExporterImageManager::CONTACT_ORGANISATION = UTXT("contactOrganisation");
const String ExporterImageManager::CONTACT_POSITION = UTXT("contactPosition");
const String ExporterImageManager::CONTACT_EMAIL = UTXT("contactEmail");
const String ExporterImageManager::CONTACT_STREET = UTXT("contactStreet");
const String ExporterImageManager::CONTACT_CITY = UTXT("contactCity");
const String ExporterImageManager::CONTACT_ZIP_CODE = UTXT("contactZIPCode");
const String ExporterImageManager::CONTACT_COUNTRY = UTXT("contactCountry");
const String ExporterImageManager::CONTACT_PHONE = UTXT("contactPhone");
const String ExporterImageManager::CONTACT_FAX = UTXT("contactFax");
const String ExporterImageManager::CONTACT_ROLE = UTXT("contactRole");

namespace
{
using Self = ExporterImageManager;

// The time of day a recording date stands for when its time is not known.
const UTILITIES::Time NOON(12, 0, 0.0);

// Empty and blank values count as missing, as they do for the element validators: they carry
// nothing that could become a date, a number or a keyword.
bool hasContent(const String& value) { return value.find_first_not_of(UTXT(' ')) != String::npos; }

// Gregorian rule: 2024 is a leap year, 1900 is not because it divides by 100, and 2000 is one
// because it divides by 400.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The date validator accepts 31.02. and the year 0; XML Schema dates do not, and a document
// carrying them would be refused by the catalogue.
bool isCalendarDate(const UTILITIES::Date& date)
{
    // Days of each month in a common year, with January at index 0; the leap day is added below.
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = date.getYear();
    const int month = date.getMonth();
    // The month has to be checked before it is used as an index into DAYS. Four-digit years from 1
    // to 9999 are accepted.
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        return false;
    // February 2024 gives 28 + 1 = 29 days and February 2023 gives 28, so 29.02.2023 is refused.
    const int days = DAYS[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    return date.getDay() >= 1 && date.getDay() <= days;
}

// The time validator accepts hours up to 24 with any minutes; XML Schema only 24:00:00.
bool isTimeOfDay(const UTILITIES::Time& time)
{
    // Hour 24 is decided completely here: 24:00:00 passes as the end of a day, 24:00:01 and
    // 24:30:00 do not.
    if (time.m_hours == 24)
        return time.m_minutes == 0 && time.m_seconds == 0.0;
    // Seconds may have a fraction, so the upper bound is exclusive: 59.999 passes and 60.0 does
    // not.
    return time.m_hours >= 0 && time.m_hours <= 23 && time.m_minutes >= 0 && time.m_minutes <= 59 &&
           time.m_seconds >= 0.0 && time.m_seconds < 60.0;
}

// A date element of the record with the time element that belongs to it.
struct DateValue
{
    // m_date means something only while this is true, and m_time only while m_hasTime is true.
    // Readers have to test the flags, since a failed read can leave a rejected value in the other
    // members.
    bool m_isSet = false;
    UTILITIES::Date m_date;
    bool m_hasTime = false;
    UTILITIES::Time m_time;
};

// Reads a date and its time from the record. False, with the reason in error, when a value is
// given that is no calendar date or no time of day; a time without a date is not used. A value
// that validateData has read already (dateValidator, timeValidator) is taken from its validator
// rather than read a second time.
bool readDateValue(const Exporter& exporter, const Record& record, const String& dateName,
                   const String& timeName, const UTILITIES::ValidatorDate* dateValidator,
                   const UTILITIES::ValidatorTime* timeValidator, DateValue& out, String& error)
{
    String text;
    // A missing date is no error. The result is true and out stays unset, so callers tell "absent"
    // from "read" by m_isSet. Leaving here also means that a time without its date is not even
    // looked at.
    if (!exporter.getValue(text, dateName, record) || !hasContent(text))
        return true;
    // The validator's date is preferred; the text is parsed when there is no validator or it has
    // no date to give. Either way the result lands in out.m_date and still has to pass
    // isCalendarDate.
    const bool readDate = (dateValidator && dateValidator->getDate(out.m_date)) ||
                          UTILITIES::parseDate(text, out.m_date);
    if (!readDate || !isCalendarDate(out.m_date))
    {
        error = (translateFormat("{1} '{2}' is no calendar date.") % dateName % text).str();
        return false;
    }
    out.m_isSet = true;

    String timeText;
    // The date alone is a complete value: m_isSet is already true and m_hasTime stays false, which
    // lets the caller choose between a plain date and a substitute time.
    if (!exporter.getValue(timeText, timeName, record) || !hasContent(timeText))
        return true;
    // Refers to the time inside out, so both ways of reading below fill the caller's value
    // directly.
    UTILITIES::Time& time = out.m_time;
    const bool readTime =
        (timeValidator && timeValidator->getTime(time)) ||
        UTILITIES::parseTime(timeText, time.m_hours, time.m_minutes, time.m_seconds);
    // A bad time fails the whole value although its date was good; the caller then gives up the
    // record instead of writing the date without the time.
    if (!readTime || !isTimeOfDay(time))
    {
        error = (translateFormat("{1} '{2}' is no time of day.") % timeName % timeText).str();
        return false;
    }
    out.m_hasTime = true;
    return true;
}

// Citation dates in the order they are written, with their date type code.
struct CitationDate
{
    // References to the name constants defined at the top, not copies; they stay valid because
    // those constants live as long as the program.
    const String& m_dateElement;
    const String& m_timeElement;
    const char* m_type;
};

// The position in this table is also the index into the DateValue arrays of exportDataSet and
// fillCitation. Those arrays take their size from it, so a further entry is read and written
// without other changes.
const CitationDate CITATION_DATES[] = {
    {Self::PUBLICATION_DATE, Self::PUBLICATION_TIME, "publication"},
    {Self::CREATION_DATE, Self::CREATION_TIME, "creation"},
    {Self::REVISION_DATE, Self::REVISION_TIME, "revision"},
};

// A bounding coordinate of the record, read in the classic locale.
bool readCoordinate(const Exporter& exporter, const Record& record, const String& name,
                    double& value)
{
    // When the value is missing or blank, the result is false and value is left as it was. No
    // check of the number happens here: the element's validator, run by validateData beforehand,
    // is what judges the text.
    String text;
    if (!exporter.getValue(text, name, record) || !hasContent(text))
        return false;
    value = UTILITIES::toDouble(text);
    return true;
}

// The file name (after the last folder separator) and the base name (without the extension) of
// an image path. Both are the whole path when it lacks a separator or an extension after it.
void splitImageName(const String& path, String& fileName, String& baseName)
{
    // For "D:\img\a.b.tif" the last separator is at 6 and the last dot at 10, which gives the file
    // name "a.b.tif" and the base name "a.b". In "D:\data.v1\scene" the last dot stands before the
    // separator and belongs to a folder, so both results are the whole path.
    const auto separator = path.find_last_of(UTXT("\\/"));
    const auto dot = path.rfind(UTXT('.'));
    if (separator == String::npos || dot == String::npos || dot < separator)
    {
        fileName = path;
        baseName = path;
        return;
    }
    fileName = path.substr(separator + 1);
    baseName = path.substr(separator + 1, dot - separator - 1);
}

// The array is taken by reference with its size, so the compiler refuses a caller that does not
// pass exactly one DateValue for each entry of CITATION_DATES.
void fillCitation(gmd::c_CI_Citation_Type& citation, const String& imageName,
                  const DateValue (&dates)[std::size(CITATION_DATES)])
{
    String fileName;
    String baseName;
    splitImageName(imageName, fileName, baseName);
    citation.set_title(UTXT("Coverage File: ") + fileName);
    citation.append_alternateTitle(baseName);
    for (std::size_t i = 0; i < std::size(CITATION_DATES); ++i)
    {
        // Unset dates are skipped before append_date, so a record with only a revision date gets a
        // single date element and no empty ones.
        const DateValue& value = dates[i];
        if (!value.m_isSet)
            continue;
        gmd::c_CI_Date_Type& date = citation.append_date();
        // The document keeps what the record knew: date and time, or the date alone. No time is
        // made up here, unlike for the recording period, which falls back to NOON.
        if (value.m_hasTime)
            date.get_date().set_DateTime(value.m_date, value.m_time);
        else
            date.get_date().set_Date(value.m_date);
        // The date type is written twice, as the code list value and as the readable text of the
        // element; both have to name the same code.
        const String type = UTILITIES::toString(CITATION_DATES[i].m_type);
        date.get_dateType().set_codeListValue(type);
        date.get_dateType().set_value(type);
    }
}

void fillKeywords(gmd::c_MD_DataIdentification_Type& identification, const Exporter& exporter,
                  const Record& record)
{
    StringList keywords;
    exporter.getValues(keywords, Self::KEYWORD, record);
    // Blank keywords are sorted out before the group is appended, because an appended group could
    // no longer be left out if nothing remained. Repeated keywords are kept in the order they
    // came.
    StringList filled;
    for (const String& keyword : keywords)
        if (hasContent(keyword))
            filled.push_back(keyword);
    // The schema wants at least one keyword in a keyword group, so none means no group.
    if (filled.empty())
        return;
    gmd::c_MD_Keywords_Type& group = identification.append_descriptiveKeywords();
    for (const String& keyword : filled)
        group.append_keyword(keyword);
}

// The bounding box when all four bounds are given; otherwise the element says it is unknown.
void fillBoundingBox(gmd::c_EX_GeographicExtent_PropertyType& geographic, const Exporter& exporter,
                     const Record& record)
{
    double north = 0.0;
    double south = 0.0;
    double west = 0.0;
    double east = 0.0;
    // Presence is judged by the return values and not by the numbers, because 0.0 is a valid
    // coordinate on the equator or the prime meridian. The first missing bound ends the reading.
    if (!readCoordinate(exporter, record, Self::EXTENT_NORTH, north) ||
        !readCoordinate(exporter, record, Self::EXTENT_SOUTH, south) ||
        !readCoordinate(exporter, record, Self::EXTENT_WEST, west) ||
        !readCoordinate(exporter, record, Self::EXTENT_EAST, east))
    {
        geographic.set_nilReason(UTXT("unknown"));
        return;
    }
    // The box is selected only after all four reads succeeded, so the element carries either a
    // reason for being empty or a complete box, not a box with default zeros.
    gmd::c_EX_GeographicBoundingBox_Type& box = geographic.select_EX_GeographicBoundingBox();
    box.set_northBoundLatitude(north);
    box.set_southBoundLatitude(south);
    box.set_westBoundLongitude(west);
    box.set_eastBoundLongitude(east);
}

// One resource format per value, labelled with the name of the column the value came from.
void fillResourceFormats(gmd::c_MD_DataIdentification_Type& identification,
                         const Exporter& exporter, const Record& record,
                         const StringList& columnNames)
{
    StringList formats;
    std::vector<int> columns;
    // Fills two parallel lists: columns[i] is the index of the column that formats[i] came from.
    exporter.getValuesWithColumns(formats, columns, Self::RESOURCE_INFO, record);
    for (std::size_t i = 0; i < formats.size(); ++i)
    {
        gmd::c_MD_Format_PropertyType& format = identification.append_resourceFormat();
        // A negative column index turns into a very large number through the cast and so fails the
        // range check below together with indices past the end. Such a format is still written,
        // just without a title.
        const auto column = static_cast<std::size_t>(columns[i]);
        if (column < columnNames.size())
            format.set_title(columnNames[column]);
        format.get_MD_Format().set_name(formats[i]);
        // The record has no element for a format version, so a fixed text takes its place.
        format.get_MD_Format().set_version(UTXT("unknown"));
    }
}

// Copies the contact settings into the party without looking at their content; the role alone has
// a fallback. A role of "author" is kept, while an empty or blank one becomes "pointOfContact".
void fillContact(gmd::c_CI_ResponsibleParty_Type& party, UTILITIES::Settings& settings)
{
    party.set_individualName(settings.getValue(Self::CONTACT_PERSON));
    party.set_organisationName(settings.getValue(Self::CONTACT_ORGANISATION));
    party.set_positionName(settings.getValue(Self::CONTACT_POSITION));
    gmd::c_CI_Contact_Type& contact = party.get_contactInfo();
    contact.get_phone().append_voice(settings.getValue(Self::CONTACT_PHONE));
    contact.get_phone().append_facsimile(settings.getValue(Self::CONTACT_FAX));
    gmd::c_CI_Address_Type& address = contact.get_address();
    address.append_deliveryPoint(settings.getValue(Self::CONTACT_STREET));
    address.set_city(settings.getValue(Self::CONTACT_CITY));
    address.set_postalCode(settings.getValue(Self::CONTACT_ZIP_CODE));
    address.set_country(settings.getValue(Self::CONTACT_COUNTRY));
    address.append_electronicMailAddress(settings.getValue(Self::CONTACT_EMAIL));
    String role = settings.getValue(Self::CONTACT_ROLE);
    // Catalogues resolve the role through the code list, in which an empty code is no value;
    // the contact of a metadata record is its point of contact.
    if (!hasContent(role))
        role = UTXT("pointOfContact");
    // As with the date types, code and readable text are set to the same value.
    party.get_role().set_codeListValue(role);
    party.get_role().set_value(role);
}
} // namespace

ExporterImageManager::ExporterImageManager()
    : ExporterImageManager(TYPE_KEY, TYPE_KEY, &ExporterImageManager::createInstance)
{
}

// Both ways of construction end here, so the elements and parameters are declared exactly once per
// object, whichever name, key and factory were given.
ExporterImageManager::ExporterImageManager(const String& displayName, const String& typeKey,
                                           CreateFunction create)
    : Exporter(displayName, typeKey, create)
{
    declareElementsAndParameters();
}

ExporterImageManager::~ExporterImageManager() = default;

// Returns a newly allocated exporter that the caller has to delete.
Exporter* ExporterImageManager::createInstance() { return new ExporterImageManager(); }

// Declares what a record may contain. Image name, both recording dates and image quality are
// mandatory; the rest may be missing. Keywords and resource information may come from several
// columns, which is why the export reads them with the list functions instead of getValue.
void ExporterImageManager::declareElementsAndParameters()
{
    using UTILITIES::Validator;
    // Shortens the table below: the first flag makes an element optional, the second lets it take
    // values from more than one column.
    const auto element = [this](const String& name, const String& type, bool optional,
                                bool severalColumns, const StringList& parameters = {})
    {
        declareExportElement(name, UTILITIES::createValidator(type, optional, parameters),
                             severalColumns);
    };

    element(IMAGE_NAME, Validator::STRING_TYPE, false, false);
    element(EXTENT_NORTH, Validator::DOUBLE_TYPE, true, false);
    element(EXTENT_SOUTH, Validator::DOUBLE_TYPE, true, false);
    element(EXTENT_WEST, Validator::DOUBLE_TYPE, true, false);
    element(EXTENT_EAST, Validator::DOUBLE_TYPE, true, false);
    element(KEYWORD, Validator::STRING_TYPE, true, true);
    element(PUBLICATION_DATE, Validator::DATE_TYPE, true, false);
    element(PUBLICATION_TIME, Validator::TIME_TYPE, true, false);
    element(REVISION_DATE, Validator::DATE_TYPE, true, false);
    element(REVISION_TIME, Validator::TIME_TYPE, true, false);
    element(CREATION_DATE, Validator::DATE_TYPE, true, false);
    element(CREATION_TIME, Validator::TIME_TYPE, true, false);
    element(RECORDING_START_DATE, Validator::DATE_TYPE, false, false);
    element(RECORDING_START_TIME, Validator::TIME_TYPE, true, false);
    element(RECORDING_END_DATE, Validator::DATE_TYPE, false, false);
    element(RECORDING_END_TIME, Validator::TIME_TYPE, true, false);
    // The two parameters are the limits of the integer, so a quality is expected as a whole number
    // from 0 to 100.
    element(IMAGE_QUALITY, Validator::INTEGER_TYPE, false, false, {UTXT("0"), UTXT("100")});
    element(RESOURCE_INFO, Validator::STRING_TYPE, true, true);

    declareContactParameters(m_settings, 100);
}

// Adds the contact items to any settings object, numbered upwards from first. The constructor
// passes 100, so the ten items get 100 to 109.
void ExporterImageManager::declareContactParameters(UTILITIES::Settings& settings, int first)
{
    struct Item
    {
        const String& m_key;
        const char* m_label;
        const char* m_description;
    };
    // The order of the rows decides the numbers: a row inserted in the middle shifts the number of
    // each row after it.
    const Item items[] = {
        {CONTACT_PERSON, "Contact Person", "Name of contact person."},
        {CONTACT_ORGANISATION, "Contact Organisation", "Name of contact organisation."},
        {CONTACT_POSITION, "Position", "Position of contact person in organisation."},
        {CONTACT_EMAIL, "E-mail address", "Email address of contact person."},
        {CONTACT_STREET, "Street", "Street of contact address."},
        {CONTACT_CITY, "City", "City of contact address."},
        {CONTACT_ZIP_CODE, "Zip Code", "Zip code of contact address."},
        {CONTACT_COUNTRY, "Country", "Country of contact address."},
        {CONTACT_PHONE, "Phone", "Phone number of contact person."},
        {CONTACT_FAX, "Facsimile", "Facsimile of contact person."},
    };
    int number = first;
    // Each item gets an optional string validator, so a contact field may stay empty.
    for (const Item& item : items)
        settings.addItem(item.m_key, number++, UTILITIES::toString(item.m_label), String(),
                         UTILITIES::toString(item.m_description), false, false, false,
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
}

// Carries the contact over from one settings object to another. Keys that the source does not have
// are passed over, so the target keeps its own value for them.
void ExporterImageManager::copyContactParameters(UTILITIES::Settings& source,
                                                 UTILITIES::Settings& target)
{
    // This list is separate from the table in declareContactParameters: a new contact field has to
    // be added to both, and to fillContact, to reach the document. It also includes the role,
    // which that table does not have.
    for (const String* key : {&CONTACT_PERSON, &CONTACT_ORGANISATION, &CONTACT_POSITION,
                              &CONTACT_PHONE, &CONTACT_FAX, &CONTACT_STREET, &CONTACT_CITY,
                              &CONTACT_ZIP_CODE, &CONTACT_COUNTRY, &CONTACT_EMAIL, &CONTACT_ROLE})
    {
        const auto item = source.find(*key);
        if (item != source.end())
            target.setValue(*key, item->second.m_value, true);
    }
}

// Finds the validator that has already parsed the value of this element, or gives null when that
// cannot be assured; readDateValue then parses the text itself. The validator holds the value it
// read last, so the result is of use only after validateData has run for this same record.
const UTILITIES::Validator* ExporterImageManager::validatorOfValue(const String& name,
                                                                   const Record& record) const
{
    // validateData reads each value of an element that comes from a column of the record; an
    // element of one column gives its value to getValue too.
    const auto [first, last] = m_columnIndices.equal_range(name);
    // Null when no column is assigned, when several are, or when the index is negative or past the
    // end of the record. The test for an empty range has to stay first, because the later ones
    // advance and dereference the iterator.
    if (first == last || std::next(first) != last || first->second < 0 ||
        static_cast<std::size_t>(first->second) >= record.size())
        return nullptr;
    const auto element = std::find(m_elementNames.begin(), m_elementNames.end(), name);
    if (element == m_elementNames.end())
        return nullptr;
    // Names and validators are parallel lists, so the position of the name selects the validator.
    // The exporter keeps ownership; the pointer must not be deleted.
    return m_elementValidators[static_cast<std::size_t>(element - m_elementNames.begin())].get();
}

// Builds and writes the document of one record. True means that nothing needed was found missing
// and no step failed. Once the dates are accepted, a missing value sets result to false instead of
// returning, so that an incomplete document can still be written.
bool ExporterImageManager::exportDataSet(const StringList& columnNames, const Record& record)
{
    // Must run before validatorOfValue is used below, since it is what loads this record's values
    // into the validators.
    bool result = validateData(record);
    // Replaced even when validation failed, so that the document of the previous record is not
    // mistaken for this one's.
    m_document = std::make_unique<gmd::c_ApolloImageManagerXML>();
    if (!result)
        return false;

    // Dates are checked before anything is built: a record with an impossible date gets no
    // document rather than one the catalogue refuses.
    DateValue citationDates[std::size(CITATION_DATES)];
    DateValue recordingStart;
    DateValue recordingEnd;
    String error;
    const auto readDates = [&](const String& dateName, const String& timeName, DateValue& out)
    {
        // Both casts give null when there is no usable validator or it is of another type, and
        // readDateValue accepts null for either.
        return readDateValue(
            *this, record, dateName, timeName,
            dynamic_cast<const UTILITIES::ValidatorDate*>(validatorOfValue(dateName, record)),
            dynamic_cast<const UTILITIES::ValidatorTime*>(validatorOfValue(timeName, record)), out,
            error);
    };
    // The chain stops at the first bad value, and the loop below does not start or go on after
    // one, so error holds the reason for exactly that value.
    bool datesValid = readDates(RECORDING_START_DATE, RECORDING_START_TIME, recordingStart) &&
                      readDates(RECORDING_END_DATE, RECORDING_END_TIME, recordingEnd);
    for (std::size_t i = 0; datesValid && i < std::size(CITATION_DATES); ++i)
        datesValid = readDates(CITATION_DATES[i].m_dateElement, CITATION_DATES[i].m_timeElement,
                               citationDates[i]);
    if (!datesValid)
    {
        writeProtocol(UTILITIES::translate("Error while validating data to export! ") + error);
        return false;
    }

    gmd::c_MD_Metadata_Type& metadata = m_document->select_MD_Metadata();
    // The date stamp is explicitly marked as having no value instead of being filled with the
    // current date.
    metadata.get_dateStamp().set_nilDate();
    metadata.set_metadataStandardName(UTXT("ISO19115"));

    gmd::c_MD_ImageDescription_Type& description = metadata.append_contentInfo();
    String quality;
    if (getValue(quality, IMAGE_QUALITY, record) && hasContent(quality))
        description.get_imageQualityCode().set_code(quality);
    else
    {
        writeProtocol("The record has no image quality: its document lacks contact and "
                      "identification.");
        // Does not end the export: contact and identification are skipped, but the rest can still
        // be written further down, and the caller gets false.
        result = false;
    }

    String imageName;
    // The image name serves twice, for the citation and for the path of the document. Without it
    // there is no path, and the method ends before writing.
    const bool hasImageName = getValue(imageName, IMAGE_NAME, record) && hasContent(imageName);
    if (result)
    {
        fillContact(metadata.append_contact(), m_settings);

        gmd::c_MD_Identification_PropertyType& info = metadata.append_identificationInfo();
        // Filled as a local object and handed over only when both recording dates are set.
        // Otherwise it is dropped with its citation, keywords and extent, and the element appended
        // above stays without content.
        gmd::c_MD_DataIdentification_Type identification;

        if (hasImageName)
            fillCitation(identification.get_citation(), imageName, citationDates);
        identification.set_abstract(UTXT("Coverage"));
        identification.append_language(UTXT("en"));

        fillKeywords(identification, *this, record);

        gmd::c_EX_Extent_Type& extent = identification.append_extent();
        fillBoundingBox(extent.append_geographicElement(), *this, record);
        if (recordingStart.m_isSet && recordingEnd.m_isSet)
        {
            gml::c_TimePeriod& period = extent.append_temporalElement().get_extent();
            // A period needs a point in time at both ends. Dates of 3 May and 5 May without times
            // give a period from 12:00 on the 3rd to 12:00 on the 5th.
            period.set_beginPosition(recordingStart.m_date,
                                     recordingStart.m_hasTime ? recordingStart.m_time : NOON);
            period.set_endPosition(recordingEnd.m_date,
                                   recordingEnd.m_hasTime ? recordingEnd.m_time : NOON);

            fillResourceFormats(identification, *this, record, columnNames);
            // Has to stay the last use of identification, whose content is moved into the document
            // here.
            info.set_MD_DataIdentification(std::move(identification));
        }
        else
        {
            writeProtocol("The record has no recording start or end date: its document lacks "
                          "the identification.");
            result = false;
        }
    }

    if (!hasImageName)
        return result;
    // The extension of the image is kept: "a.tif" gives "a.tif.xml", so images that differ only in
    // their extension get separate documents.
    const String path = imageName + UTXT(".xml");
    // A document of an earlier run is worth more than an incomplete one.
    if (!result && UTILITIES::hasAccess(path, 0))
    {
        writeProtocol((translateFormat(
                           "The incomplete document was not written over the existing file {1}.") %
                       path)
                          .str());
        return false;
    }
    // Reached with a complete document, which may replace an earlier one, or with an incomplete
    // one when no file stands in its way.
    const lmx::elmx_error code = m_document->marshal(path);
    if (code != lmx::ELMX_OK)
    {
        writeProtocol(UTILITIES::translate("Fehler beim schreiben der Daten! ") +
                          UTILITIES::narrowToWide(lmx::get_error_description(code)),
                      1);
        return false;
    }
    // Can be false although the file was written, namely for an incomplete document.
    return result;
}
} // namespace ORVANE
