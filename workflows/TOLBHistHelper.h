#pragma once

#include "utilities/Progressor.h"
#include "utilities/Protocol.h"
#include "utilities/String.h"
#include "utilities/Validator.h"

#include <map>
#include <memory>

namespace ORVANE
{
// What the stages of the historic-map workflow share: the historic-map fields with their
// validators. Messages go to the protocol its owner hands over, status texts to the owner's
// progress handler.
class TOLBHistHelper : public UTILITIES::Progressor
{
public:
    // Field name to its validator, in ascending order of the names.
    using FieldValidatorMap = std::map<UTILITIES::String, std::unique_ptr<UTILITIES::Validator>>;

    static const UTILITIES::String HIST_KART;         // "Hist_Kart"
    static const UTILITIES::String KARTENMASSSTAB;    // "Kartenmassstab"
    static const UTILITIES::String DATENHERKUNFT;     // "Datenherkunft"
    static const UTILITIES::String DATENFORMAT;       // "Datenformat", the one required field
    static const UTILITIES::String ARCHNR;            // "Archnr"
    static const UTILITIES::String GEBIET;            // "Gebiet"
    static const UTILITIES::String ERSTELLUNGSDATUM;  // "Erstellungsdatum"
    static const UTILITIES::String BEARBEITUNGSSTAND; // "Bearbeitungsstand"
    static const UTILITIES::String STAND_FE;          // "Stand_FE"
    static const UTILITIES::String TKNUMMER;          // "TKNummer"

    TOLBHistHelper();
    ~TOLBHistHelper() override;

    // The protocol is not owned and must outlive its use; null selects the helper's own
    // protocol, which discards every line.
    void setProtocol(UTILITIES::Protocol* protocol);
    UTILITIES::Protocol* getProtocol() const { return m_protocol; }
    bool isUsingOwnProtocol() const { return m_protocol == &m_ownProtocol; }

    const FieldValidatorMap& fieldValidators() const { return m_fieldValidators; }

private:
    UTILITIES::Protocol m_ownProtocol;
    UTILITIES::Protocol* m_protocol;
    FieldValidatorMap m_fieldValidators;
};
} // namespace ORVANE
