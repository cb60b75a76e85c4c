#pragma once

#include "utilities/Progressor.h"
#include "utilities/Protocol.h"
#include "utilities/String.h"
#include "utilities/Validator.h"

#include <map>
#include <memory>

namespace APOLLO_LIB
{
class CatalogService;
}

namespace ORVANE
{
// What the stages of the historic-map workflow share: the historic-map fields with their
// validators, and the two-level structure (year, then scale range) of the catalogue aggregates
// and of the folders the images are filed in. Messages go to the protocol its owner hands over,
// status texts to the owner's progress handler.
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

    // Finds or adds the aggregate prefix + first below the root aggregate and the aggregate
    // prefix + first + "_" + second below it, in the catalogue of the connected service.
    // aggregateName receives the catalogue's name of the lower one. False, with the reason in
    // the protocol, when a request fails or a name is found twice; an upper aggregate added
    // before a failure stays.
    bool createCatalogueStructure(const UTILITIES::String& rootAggregate,
                                  const UTILITIES::String& first, const UTILITIES::String& second,
                                  const UTILITIES::String& prefix, UTILITIES::String& aggregateName,
                                  APOLLO_LIB::CatalogService& service);
    // Makes sure that root + first and root + first + "/" + second exist, creating each level
    // that is missing (root itself is never created; it ends with a separator). path receives the
    // lower folder without trailing separator. False, with the failing level named in the
    // protocol, when a level cannot be made.
    bool createDirectoryStructure(const UTILITIES::String& root, const UTILITIES::String& first,
                                  const UTILITIES::String& second, UTILITIES::String& path);

private:
    UTILITIES::Protocol m_ownProtocol;
    UTILITIES::Protocol* m_protocol;
    FieldValidatorMap m_fieldValidators;
};
} // namespace ORVANE
