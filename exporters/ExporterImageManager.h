#pragma once

#include "core/Exporter.h"

#include <memory>

namespace gmd
{
class c_ApolloImageManagerXML;
}

namespace ORVANE
{
// Writes one ISO 19115 metadata document (ISO 19139 encoding) per imported image record next
// to the image, as "<image path>.xml", for the ERDAS APOLLO image catalogue. The metadata
// contact comes from the exporter's settings.
class ExporterImageManager : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "ERDAS Apollo Image Manager"

    // Export elements.
    static const UTILITIES::String IMAGE_NAME;
    static const UTILITIES::String EXTENT_NORTH;
    static const UTILITIES::String EXTENT_SOUTH;
    static const UTILITIES::String EXTENT_WEST;
    static const UTILITIES::String EXTENT_EAST;
    static const UTILITIES::String KEYWORD;
    static const UTILITIES::String PUBLICATION_DATE;
    static const UTILITIES::String PUBLICATION_TIME;
    static const UTILITIES::String REVISION_DATE;
    static const UTILITIES::String REVISION_TIME;
    static const UTILITIES::String CREATION_DATE;
    static const UTILITIES::String CREATION_TIME;
    static const UTILITIES::String RECORDING_START_DATE;
    static const UTILITIES::String RECORDING_START_TIME;
    static const UTILITIES::String RECORDING_END_DATE;
    static const UTILITIES::String RECORDING_END_TIME;
    static const UTILITIES::String IMAGE_QUALITY;
    static const UTILITIES::String RESOURCE_INFO;

    // Contact settings.
    static const UTILITIES::String CONTACT_PERSON;
    static const UTILITIES::String CONTACT_ORGANISATION;
    static const UTILITIES::String CONTACT_POSITION;
    static const UTILITIES::String CONTACT_EMAIL;
    static const UTILITIES::String CONTACT_STREET;
    static const UTILITIES::String CONTACT_CITY;
    static const UTILITIES::String CONTACT_ZIP_CODE;
    static const UTILITIES::String CONTACT_COUNTRY;
    static const UTILITIES::String CONTACT_PHONE;
    static const UTILITIES::String CONTACT_FAX;
    // Read for the contact's role but declared by no settings group.
    static const UTILITIES::String CONTACT_ROLE;

    ExporterImageManager();
    ~ExporterImageManager() override;

    // A new, unconfigured exporter owned by the caller.
    static Exporter* createInstance();

    // Declares the ten contact items with the order numbers first to first + 9. Customer
    // workflows declare them in their own settings too.
    static void declareContactParameters(UTILITIES::Settings& settings, int first);
    // Sets every contact item (the role included) that source has in target, validated; a
    // rejected value leaves target's item as it was.
    static void copyContactParameters(UTILITIES::Settings& source, UTILITIES::Settings& target);

    // Builds the record's document and writes it to the image path followed by ".xml". False
    // when the record is invalid, lacks the image quality or a recording date (an incomplete
    // document is then written only where no document exists yet), or the file cannot be
    // written.
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;

protected:
    // For exporters that build on this one.
    ExporterImageManager(const UTILITIES::String& displayName, const UTILITIES::String& typeKey,
                         CreateFunction create);

private:
    void declareElementsAndParameters();
    // The validator of the element when validateData has read the record's value of it (the
    // value comes from the element's one column of the record); null otherwise.
    const UTILITIES::Validator* validatorOfValue(const UTILITIES::String& name,
                                                 const Record& record) const;

    // The document of the last exported record; null until the first record.
    std::unique_ptr<gmd::c_ApolloImageManagerXML> m_document;
};
} // namespace ORVANE
