/*
 * Declares the columns of a record and fills them: fixed defaults when the columns are defined,
 * then the catalogue element and the caller's values in setValues. The field names come from
 * TOLBHistHelper, so a field added there becomes a column here too.
 */
#include "TOLBHist_ISOXMLCreator.h"

#include "TOLBHistHelper.h"

namespace ORVANE
{
using UTILITIES::String;

const String TOLBHist_ISOXMLCreator::KATALOGELEMENT = UTXT("Katalogelement");
const String TOLBHist_ISOXMLCreator::KARTENNAME = UTXT("Kartenname");
const String TOLBHist_ISOXMLCreator::AUFNAHMETYP = UTXT("Aufnahmetyp");
const String TOLBHist_ISOXMLCreator::KARTENART = UTXT("Kartenart");
const String TOLBHist_ISOXMLCreator::KARTENLAYER = UTXT("Kartenlayer");
const String TOLBHist_ISOXMLCreator::BILDQUALITAET = UTXT("Bildqualität");

TOLBHist_ISOXMLCreator::TOLBHist_ISOXMLCreator() { initColumns(); }

void TOLBHist_ISOXMLCreator::defineColumns()
{
    // The order of the calls is catalogue element first, the ten helper fields sorted by name,
    // then the five names below: sixteen columns.
    addColumn(KATALOGELEMENT);
    {
        // Only the field names are taken; the columns check nothing but text.
        const TOLBHistHelper helper;
        for (const auto& field : helper.fieldValidators())
            addColumn(field.first);
    }
    for (const String* name : {&KARTENNAME, &AUFNAHMETYP, &KARTENART, &KARTENLAYER, &BILDQUALITAET})
        addColumn(*name);

    // Kartenname gets no default here, unlike the other four names added last.
    setValue(AUFNAHMETYP, UTXT("Karte"));
    setValue(KARTENART, UTXT("Historisch"));
    setValue(KARTENLAYER, UTXT("Sonstiges"));
    setValue(BILDQUALITAET, UTXT("10"));
}

bool TOLBHist_ISOXMLCreator::setValues(const UTILITIES::FileName& catalogueElement,
                                       const std::map<String, String>& values)
{
    setValue(KATALOGELEMENT, catalogueElement.getFullPath());
    // These follow the path, so an entry named Katalogelement is set after it.
    for (const auto& [name, value] : values)
        setValue(name, value);
    return true;
}
} // namespace ORVANE
