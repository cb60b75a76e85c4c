#include "TOLBHistHelper.h"

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::Validator;

const String TOLBHistHelper::HIST_KART = UTXT("Hist_Kart");
const String TOLBHistHelper::KARTENMASSSTAB = UTXT("Kartenmassstab");
const String TOLBHistHelper::DATENHERKUNFT = UTXT("Datenherkunft");
const String TOLBHistHelper::DATENFORMAT = UTXT("Datenformat");
const String TOLBHistHelper::ARCHNR = UTXT("Archnr");
const String TOLBHistHelper::GEBIET = UTXT("Gebiet");
const String TOLBHistHelper::ERSTELLUNGSDATUM = UTXT("Erstellungsdatum");
const String TOLBHistHelper::BEARBEITUNGSSTAND = UTXT("Bearbeitungsstand");
const String TOLBHistHelper::STAND_FE = UTXT("Stand_FE");
const String TOLBHistHelper::TKNUMMER = UTXT("TKNummer");

TOLBHistHelper::TOLBHistHelper() : m_protocol(&m_ownProtocol)
{
    struct Field
    {
        const String& name;
        const String& type;
        bool optional;
    };
    // No ranges and no lists of allowed values: the fields are checked for their form only.
    const Field fields[] = {
        {HIST_KART, Validator::STRING_TYPE, true},
        {KARTENMASSSTAB, Validator::DOUBLE_TYPE, true},
        {DATENHERKUNFT, Validator::STRING_TYPE, true},
        {DATENFORMAT, Validator::STRING_TYPE, false},
        {ARCHNR, Validator::INTEGER_TYPE, true},
        {GEBIET, Validator::STRING_TYPE, true},
        {ERSTELLUNGSDATUM, Validator::DATE_TYPE, true},
        {BEARBEITUNGSSTAND, Validator::DATE_TYPE, true},
        {STAND_FE, Validator::DATE_TYPE, true},
        {TKNUMMER, Validator::STRING_TYPE, true},
    };
    for (const Field& field : fields)
        m_fieldValidators.emplace(field.name,
                                  UTILITIES::createValidator(field.type, field.optional, {}));
}

TOLBHistHelper::~TOLBHistHelper() = default;

void TOLBHistHelper::setProtocol(UTILITIES::Protocol* protocol)
{
    m_protocol = protocol ? protocol : &m_ownProtocol;
}
} // namespace ORVANE
