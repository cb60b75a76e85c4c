#pragma once

#include "exporters/ISOXMLCreator.h"

class SACommand;

namespace ORVANE
{
// The ISO record creator of the aerial-photo workflow: image, recording date and time, corner
// coordinates in metres and the photo's archive data, filled from a row of the customer's photo
// metadata table.
class VESKA_ISOXMLCreator : public ISOXMLCreator
{
public:
    static const UTILITIES::String IMAGE_NAME;
    static const UTILITIES::String DATE;
    static const UTILITIES::String TIME;
    static const UTILITIES::String IMAGE_QUALITY;
    static const UTILITIES::String ULX_M;
    static const UTILITIES::String ULY_M;
    static const UTILITIES::String URX_M;
    static const UTILITIES::String URY_M;
    static const UTILITIES::String LRX_M;
    static const UTILITIES::String LRY_M;
    static const UTILITIES::String LLX_M;
    static const UTILITIES::String LLY_M;
    static const UTILITIES::String ORIGINAL_IMAGE_NAME;
    static const UTILITIES::String IMAGE_SCALE;
    static const UTILITIES::String CAMERA_FOCAL_LENGTH;
    static const UTILITIES::String FILM_NUMBER;
    static const UTILITIES::String LIB_NUMBER;
    static const UTILITIES::String HOEHE;
    static const UTILITIES::String TYP;
    static const UTILITIES::String LAGE;
    static const UTILITIES::String ARCHIVE_NUMBER;
    static const UTILITIES::String FLIGHT_NUMBER;
    static const UTILITIES::String IS_HIGHRES;

    VESKA_ISOXMLCreator();

    // Sets every column but "IMAGE_NAME", "ORIGINAL_IMAGE_NAME" and "IS_HIGHRES" from the row
    // the command stands on (fields "DATUM_ZEIT", the corner fields, "MASSTAB", "C1" to "C4",
    // "FILM_NR", "LIB_NR", "HOEHE", "TYP", "LAGE", "ARCHIV_NR", "FLUG_NR"); "IMAGE_QUALITY"
    // becomes "50". A NULL "DATUM_ZEIT" leaves date and time empty. False, with the database's
    // reason in the error text and the row unchanged, when a field is missing or cannot be read.
    bool fillFromMetadataRow(SACommand& command);

protected:
    void defineColumns() override;
};
} // namespace ORVANE
