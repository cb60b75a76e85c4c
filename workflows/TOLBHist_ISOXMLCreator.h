#pragma once

#include "exporters/ISOXMLCreator.h"
#include "utilities/FileName.h"

#include <map>

namespace ORVANE
{
// The ISO record creator of the historic-map workflow: the catalogue element, the historic-map
// fields and the map's name, kind, layer and image quality.
class TOLBHist_ISOXMLCreator : public ISOXMLCreator
{
public:
    static const UTILITIES::String KATALOGELEMENT; // "Katalogelement"
    static const UTILITIES::String KARTENNAME;     // "Kartenname"
    static const UTILITIES::String AUFNAHMETYP;    // "Aufnahmetyp", preset "Karte"
    static const UTILITIES::String KARTENART;      // "Kartenart", preset "Historisch"
    static const UTILITIES::String KARTENLAYER;    // "Kartenlayer", preset "Sonstiges"
    static const UTILITIES::String BILDQUALITAET;  // "Bildqualität", preset "10"

    TOLBHist_ISOXMLCreator();

    // Sets "Katalogelement" to the element's full path, then every pair of values in the map's
    // order. A name that is no column leaves its message in the error text and the loop goes
    // on; the result is always true.
    bool setValues(const UTILITIES::FileName& catalogueElement,
                   const std::map<UTILITIES::String, UTILITIES::String>& values);

protected:
    void defineColumns() override;
};
} // namespace ORVANE
