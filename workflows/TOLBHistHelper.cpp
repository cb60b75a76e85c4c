/*
 * Prepares validators for the historic-map fields and builds the same two-level nesting twice, as
 * catalogue aggregates and as folders. In both, the upper level must exist before the lower one is
 * looked for, and a failure at either level ends the work with false and a protocol line.
 * Catalogue work goes through findAggregate and, only when nothing is found, addAggregate; both
 * hand back the catalogue's own name, which then serves as parent or result. Existing levels are
 * reused, so a repeated call after a partial failure carries on from what is there.
 */
#include "TOLBHistHelper.h"

#include "apollo/AggregateItem.h"
#include "apollo/AggregateQuery.h"
#include "apollo/CatalogService.h"
#include "utilities/FileSystem.h"
#include "utilities/Translation.h"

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

// m_protocol points at the own protocol from the start and setProtocol never leaves it null, so
// the methods write to it without a test.
TOLBHistHelper::TOLBHistHelper() : m_protocol(&m_ownProtocol)
{
    // The references point at static strings, which outlive this table, so nothing is copied.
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
    // The map sorts by name, so a later walk over it runs from Archnr to TKNummer and not in the
    // order of the table.
    for (const Field& field : fields)
        m_fieldValidators.emplace(field.name,
                                  UTILITIES::createValidator(field.type, field.optional, {}));
}

TOLBHistHelper::~TOLBHistHelper() = default;

namespace
{
enum class Lookup
{
    FOUND,
    NOT_FOUND,
    FAILED,
    AMBIGUOUS
};

// The one aggregate of that name below the parent; its catalogue name goes into found.
Lookup findAggregate(APOLLO_LIB::CatalogService& service, const String& name, const String& parent,
                     String& found)
{
    using APOLLO_LIB::CatalogQuery;
    APOLLO_LIB::AggregateQuery query;
    query.setProfile(CatalogQuery::PROFILE_MIN);
    // Both conditions must hold: the same name below another parent is no match and does not count
    // as a duplicate.
    query.addRestriction(CatalogQuery::createLogicRestriction(
        CatalogQuery::createNameRestriction(name, APOLLO_LIB::SimpleRestriction::OPERATION_EQ),
        CatalogQuery::createParentRestriction(parent),
        APOLLO_LIB::LogicRestriction::OPERATION_AND));
    const APOLLO_LIB::CatalogItemList items = service.queryItems(query);
    // Tested before the list is looked at, so that a failed query is not taken for a missing
    // aggregate, which would make the caller add one.
    if (service.hasRequestFailed())
        return Lookup::FAILED;
    if (items.empty())
        return Lookup::NOT_FOUND;
    // Two matches leave no way to tell which one is meant, so the caller gets no name and stops.
    if (items.size() > 1)
        return Lookup::AMBIGUOUS;
    found = items.front()->m_name.m_value;
    return Lookup::FOUND;
}

// Adds an aggregate; the name the catalogue gave it goes into added.
bool addAggregate(APOLLO_LIB::CatalogService& service, const String& name, const String& parent,
                  String& added)
{
    auto item = std::make_shared<APOLLO_LIB::AggregateItem>();
    item->m_name.setValue(name);
    item->m_parent.setValue(parent);
    return service.addItem(item, added);
}
} // namespace

bool TOLBHistHelper::createCatalogueStructure(const String& rootAggregate, const String& first,
                                              const String& second, const String& prefix,
                                              String& aggregateName,
                                              APOLLO_LIB::CatalogService& service)
{
    const unsigned int level = UTILITIES::Protocol::NORMAL_OUTPUT;
    getProgressHandler()->setStatus(
        UTILITIES::translate("ERDAS APOLLO Katalogstruktur wird erstellt..."));
    const String failure = UTXT("Fehler beim Erstellen der ERDAS APOLLO Katalogstruktur.");
    // Returns false so that a case can report the failure and leave in one statement.
    const auto requestFailed = [&]
    {
        m_protocol->writeLine(failure + UTXT(" Fehler: ") + service.getErrorMessage(), level);
        return false;
    };
    const auto ambiguous = [&](const String& name)
    {
        m_protocol->writeLine(failure, level);
        m_protocol->writeLine(
            UTXT("Mehr als ein Aggregate mit dem Namen ") + name + UTXT(" gefunden"), level);
        return false;
    };

    // With prefix "H_", first "1900" and second "25000" the names searched for are H_1900 and
    // H_1900_25000.
    const String upperName = prefix + first;
    String upper;
    switch (findAggregate(service, upperName, rootAggregate, upper))
    {
    case Lookup::FAILED:
        return requestFailed();
    case Lookup::AMBIGUOUS:
        return ambiguous(upperName);
    case Lookup::NOT_FOUND:
        if (!addAggregate(service, upperName, rootAggregate, upper))
            return requestFailed();
        break;
    case Lookup::FOUND:
        break;
    }

    // The lower name is built from the upper name searched for, whatever the catalogue called
    // the upper aggregate.
    const String lowerName = upperName + UTXT("_") + second;
    String lower;
    // The parent is the name the catalogue gave back, from the search or from the addition, and
    // not upperName, which may differ from it.
    switch (findAggregate(service, lowerName, upper, lower))
    {
    case Lookup::FAILED:
        return requestFailed();
    case Lookup::AMBIGUOUS:
        return ambiguous(lowerName);
    case Lookup::NOT_FOUND:
        if (!addAggregate(service, lowerName, upper, lower))
        {
            m_protocol->writeLine(service.getErrorMessage(), level);
            return false;
        }
        break;
    case Lookup::FOUND:
        break;
    }
    // Assigned only here, so the caller's string is untouched when a step fails.
    aggregateName = lower;
    return true;
}

bool TOLBHistHelper::createDirectoryStructure(const String& root, const String& first,
                                              const String& second, String& path)
{
    const auto ensure = [this](const String& folder)
    {
        if (!UTILITIES::directoryExists(folder))
            UTILITIES::createDirectory(folder, false);
        // This second test decides, not a result of createDirectory: a folder that another process
        // made in the meantime counts as success.
        if (UTILITIES::directoryExists(folder))
            return true;
        m_protocol->writeLine((UTILITIES::Format(UTILITIES::translate(
                                   "Die Verzeichnisstruktur {1} konnte nicht erstellt werden.")) %
                               folder)
                                  .str(),
                              UTILITIES::Protocol::NORMAL_OUTPUT);
        return false;
    };
    // root and first are joined without a separator: "/maps/" and "1900" give /maps/1900, and
    // second "25000" then gives /maps/1900/25000.
    String folder = root + first;
    if (!ensure(folder))
        return false;
    folder += UTXT("/") + second;
    if (!ensure(folder))
        return false;
    path = folder;
    return true;
}

void TOLBHistHelper::setProtocol(UTILITIES::Protocol* protocol)
{
    m_protocol = protocol ? protocol : &m_ownProtocol;
}
} // namespace ORVANE
