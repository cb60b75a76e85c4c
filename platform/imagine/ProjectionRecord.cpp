/*
 * Translates between GDAL spatial references and a flat parameter record whose projection,
 * spheroid and datum names come from a small fixed catalogue, and finds the EPSG code of such a
 * record. Reading names the spheroid and datum first, then the projection; a projection outside
 * the catalogue keeps its WKT. Writing takes the datum's geographic system, puts the projection on
 * it and binds the shift to ETRS89 last. Codes come from arithmetic on the parameters where that
 * applies, else from PROJ's search, whose results sit in a mutex-guarded cache, the only changing
 * state that calls share.
 */
#include "ProjectionRecord.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

namespace IMAGINE
{
namespace
{
const char* const GEOGRAPHIC = "Geographic (Lat/Lon)";
const char* const UTM = "UTM";
const char* const GAUSS_KRUGER = "Gauss Kruger";
const char* const TRANSVERSE_MERCATOR = "Transverse Mercator";

const char* const SPHEROID_WGS84 = "WGS 84";
const char* const SPHEROID_BESSEL = "Bessel";
const char* const SPHEROID_GRS80 = "GRS 1980";
const char* const SPHEROID_KRASOVSKY = "Krasovsky";

const char* const DATUM_WGS84 = "WGS 84";
const char* const DATUM_BESSEL = "Bessel";
const char* const DATUM_ETRS89 = "ETRS 1989";
const char* const DATUM_KRASOVSKY = "Krasovsky";
const char* const DATUM_DHDN = "DE_DHDN (whole country, 2001) to ETRS89";
const char* const DATUM_42_83 = "DE_42/83 to ETRS89";
const char* const DATUM_RD_83 = "DE_RD/83 to ETRS89";

struct EllipsoidEntry
{
    const char* name;
    const char* projName;
    double semiMajor;
    double inverseFlattening;
};

const EllipsoidEntry ELLIPSOIDS[] = {
    {SPHEROID_WGS84, "WGS 84", 6378137.0, 298.257223563},
    {SPHEROID_BESSEL, "Bessel 1841", 6377397.155, 299.1528128},
    {SPHEROID_GRS80, "GRS 1980", 6378137.0, 298.257222101},
    {SPHEROID_KRASOVSKY, "Krassowsky 1940", 6378245.0, 298.3},
};

// The datums with the spheroid they belong to, their geographic base in PROJ's database (0: a
// datum of the spheroid alone) and, for the German datums, the Helmert transformation to ETRS89
// (position vector convention): DHDN EPSG:1776, 42/83 EPSG:1775, RD/83 EPSG:15868.
struct DatumEntry
{
    const char* name;
    const char* spheroid;
    int geographicBase;
    bool hasHelmert;
    // Three shifts in metres, three rotations in arc seconds and the scale in parts per million,
    // in the order SetTOWGS84 takes them; all zero and unused where hasHelmert is false.
    std::array<double, 7> helmert;
};

const DatumEntry DATUMS[] = {
    {DATUM_WGS84, SPHEROID_WGS84, 4326, false, {}},
    {DATUM_BESSEL, SPHEROID_BESSEL, 0, false, {}},
    {DATUM_ETRS89, SPHEROID_GRS80, 4258, false, {}},
    {DATUM_KRASOVSKY, SPHEROID_KRASOVSKY, 0, false, {}},
    {DATUM_DHDN, SPHEROID_BESSEL, 4314, true, {598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7}},
    {DATUM_42_83,
     SPHEROID_KRASOVSKY,
     4178,
     true,
     {24.9, -126.4, -93.2, -0.063, -0.247, -0.041, 1.01}},
    {DATUM_RD_83, SPHEROID_BESSEL, 4745, true, {612.4, 77.0, 440.2, -0.054, 0.057, -2.797, 2.55}},
};

// Exact match on the catalogue name. The pointer leads into the static table, so it stays valid
// and must not be freed; null for a name outside the table, such as one spheroidOf kept from the
// reference.
const DatumEntry* findDatum(const std::string& name)
{
    for (const DatumEntry& datum : DATUMS)
        if (name == datum.name)
            return &datum;
    return nullptr;
}

const EllipsoidEntry* findEllipsoid(const std::string& name)
{
    for (const EllipsoidEntry& ellipsoid : ELLIPSOIDS)
        if (name == ellipsoid.name)
            return &ellipsoid;
    return nullptr;
}

// Keeps only letters and digits, in lower case, so that spellings of a datum compare equal:
// "Pulkovo 1942(83)" and "Pulkovo_1942_83" both become "pulkovo194283". Null gives an empty
// string. The casts to unsigned char are needed because the character functions are undefined for
// negative values.
std::string simplified(const char* text)
{
    std::string out;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return out;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The catalogue's spheroid and datum of a spatial reference; names outside the catalogue are
// kept as the reference writes them.
Spheroid spheroidOf(const OGRSpatialReference& reference)
{
    Spheroid spheroid;
    const double semiMajor = reference.GetSemiMajor();
    const double inverseFlattening = reference.GetInvFlattening();
    // The flattening tolerance has to stay below the gap of about 1.5e-6 between WGS 84 and GRS
    // 1980, whose axes are equal; with a wider one both rows would match and the later one, GRS
    // 1980, would win.
    for (const EllipsoidEntry& ellipsoid : ELLIPSOIDS)
        if (std::fabs(semiMajor - ellipsoid.semiMajor) < 0.01 &&
            std::fabs(inverseFlattening - ellipsoid.inverseFlattening) < 1e-7)
            spheroid.name = ellipsoid.name;
    if (spheroid.name.empty())
    {
        const char* name = reference.GetAttrValue("SPHEROID");
        spheroid.name = name != nullptr ? name : "";
    }

    const char* rawDatum = reference.GetAttrValue("DATUM");
    const std::string datum = simplified(rawDatum);
    // Named datums are tested before the spheroid, since DHDN and RD/83 also lie on Bessel and
    // 42/83 on Krasovsky: tested the other way round, they would end as the plain Bessel or
    // Krasovsky datum and lose their Helmert transformation. A datum that nothing matches keeps
    // its raw name, and geographicBase then refuses it.
    if (contains(datum, "wgs84") || contains(datum, "wgs1984"))
        spheroid.datumName = DATUM_WGS84;
    else if (contains(datum, "europeanterrestrialreferencesystem1989") ||
             contains(datum, "etrs89") || contains(datum, "etrs1989"))
        spheroid.datumName = DATUM_ETRS89;
    else if (contains(datum, "deutscheshauptdreiecksnetz") || contains(datum, "dhdn"))
        spheroid.datumName = DATUM_DHDN;
    else if (contains(datum, "pulkovo194283") || contains(datum, "4283"))
        spheroid.datumName = DATUM_42_83;
    else if (contains(datum, "rauenberg1983") || contains(datum, "rd83"))
        spheroid.datumName = DATUM_RD_83;
    else if (spheroid.name == SPHEROID_BESSEL)
        spheroid.datumName = DATUM_BESSEL;
    else if (spheroid.name == SPHEROID_KRASOVSKY)
        spheroid.datumName = DATUM_KRASOVSKY;
    else
        spheroid.datumName = rawDatum != nullptr ? rawDatum : "";
    return spheroid;
}

// Binds the reference to the datum's transformation to ETRS89, when the datum has one.
void addHelmert(const Spheroid& spheroid, OGRSpatialReference& reference)
{
    const DatumEntry* datum = findDatum(spheroid.datumName);
    if (datum == nullptr || !datum->hasHelmert)
        return;
    const auto& h = datum->helmert;
    reference.SetTOWGS84(h[0], h[1], h[2], h[3], h[4], h[5], h[6]);
}

// The datum's geographic system; with helmert, bound to its transformation to ETRS89 (WGS 84).
bool geographicBase(const Spheroid& spheroid, OGRSpatialReference& reference, bool helmert = true)
{
    // Spheroid and datum must belong together: "Bessel" with the datum "WGS 84" is refused even
    // though both names are in the catalogue.
    const DatumEntry* datum = findDatum(spheroid.datumName);
    const EllipsoidEntry* ellipsoid = findEllipsoid(spheroid.name);
    if (datum == nullptr || ellipsoid == nullptr || spheroid.name != datum->spheroid)
        return false;
    if (datum->geographicBase != 0)
    {
        if (reference.importFromEPSG(datum->geographicBase) != OGRERR_NONE)
            return false;
    }
    else if (reference.SetGeogCS((std::string(datum->name) + " datum").c_str(), datum->name,
                                 ellipsoid->projName, ellipsoid->semiMajor,
                                 ellipsoid->inverseFlattening) != OGRERR_NONE)
        return false;
    if (helmert)
        addHelmert(spheroid, reference);
    return true;
}

double toDegrees(double radians) { return radians * 180.0 / 3.141592653589793; }

// Computes the code from the parameters without asking PROJ; 0 means that no rule applies and
// leaves the search to identifyByProj.
int ownEpsgRule(const ProParameters& record)
{
    const std::string& datum = record.spheroid.datumName;
    const auto& p = record.parameters;
    // The zone limits keep the sum inside its block of codes: WGS 84 zone 32 gives 32632 in the
    // north and 32732 in the south. A hemisphere of exactly 0 counts as south.
    if (record.projectionName == UTM && record.zone >= 1 && record.zone <= 60)
    {
        const bool north = p[ProParameters::HEMISPHERE] > 0.0;
        if (datum == DATUM_WGS84)
            return (north ? 32600 : 32700) + static_cast<int>(record.zone);
        // This rule covers only the northern zones 28 to 38, so zone 32 gives 25832 and zone 27
        // falls through to 0.
        if (datum == DATUM_ETRS89 && north && record.zone >= 28 && record.zone <= 38)
            return 25800 + static_cast<int>(record.zone);
    }
    if (record.projectionName == GAUSS_KRUGER && datum == DATUM_DHDN)
    {
        // Each zone has its meridian at three degrees times its number and the number in front of
        // the false easting: 9 degrees with 3500000 is zone 3, code 31467. The longitude has been
        // through radians and back, so it is compared with a tolerance; any other offset leaves
        // the code to PROJ.
        const double longitude = toDegrees(p[ProParameters::LONGITUDE]);
        for (int zone = 2; zone <= 5; ++zone)
            if (std::fabs(longitude - 3.0 * zone) < 1e-9 &&
                std::fabs(toDegrees(p[ProParameters::LATITUDE])) < 1e-9 &&
                std::fabs(p[ProParameters::FALSE_EASTING] - (zone * 1e6 + 500000.0)) < 1e-6 &&
                std::fabs(p[ProParameters::FALSE_NORTHING]) < 1e-6)
                return 31464 + zone;
    }
    if (record.projectionName == GEOGRAPHIC)
    {
        if (datum == DATUM_WGS84)
            return 4326;
        if (datum == DATUM_ETRS89)
            return 4258;
    }
    return 0;
}

// Asks PROJ for a certain match and returns -1 when there is none. Answers are kept by WKT for the
// life of the process, misses included, so a repeated question skips the search.
int identifyByProj(const OGRSpatialReference& reference)
{
    char* wktText = nullptr;
    if (reference.exportToWkt(&wktText) != OGRERR_NONE)
    {
        CPLFree(wktText);
        return -1;
    }
    const std::string wkt = wktText != nullptr ? wktText : "";
    CPLFree(wktText);

    static std::mutex mutex;
    static std::map<std::string, int> cache;
    {
        // The lock is released before the search, so other threads are not held up by it; two
        // threads may then search for the same text, and the later one simply stores its answer
        // again.
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = cache.find(wkt);
        if (found != cache.end())
            return found->second;
    }
    int code = -1;
    int count = 0;
    int* confidences = nullptr;
    // Identification is a best effort: what PROJ complains about here is no failure of the work
    // that asked for the code.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRSpatialReferenceH* matches = reference.FindMatches(nullptr, &count, &confidences);
    CPLPopErrorHandler();
    // Takes the first match of full confidence from the EPSG authority. Lower confidences are
    // ignored, as a near match would give the record a wrong code.
    for (int i = 0; i < count && code == -1; ++i)
    {
        const auto* match = OGRSpatialReference::FromHandle(matches[i]);
        const char* authority = match->GetAuthorityName(nullptr);
        const char* value = match->GetAuthorityCode(nullptr);
        if (confidences[i] == 100 && authority != nullptr && value != nullptr &&
            std::string(authority) == "EPSG")
            code = std::atoi(value);
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidences);
    std::lock_guard<std::mutex> lock(mutex);
    cache[wkt] = code;
    return code;
}
} // namespace

const std::vector<std::string>& catalogueProjectionNames()
{
    static const std::vector<std::string> names = {"Unknown", GEOGRAPHIC, UTM, GAUSS_KRUGER,
                                                   TRANSVERSE_MERCATOR};
    return names;
}

const std::vector<std::string>& catalogueSpheroidNames()
{
    static const std::vector<std::string> names = {SPHEROID_WGS84, SPHEROID_BESSEL, SPHEROID_GRS80,
                                                   SPHEROID_KRASOVSKY};
    return names;
}

const std::vector<std::string>& catalogueDatumNames()
{
    static const std::vector<std::string> names = {DATUM_WGS84,     DATUM_BESSEL, DATUM_ETRS89,
                                                   DATUM_KRASOVSKY, DATUM_DHDN,   DATUM_42_83,
                                                   DATUM_RD_83};
    return names;
}

bool createProParametersByName(const std::string& name, ProParameters& record)
{
    if (name != GEOGRAPHIC && name != UTM && name != GAUSS_KRUGER && name != TRANSVERSE_MERCATOR)
        return false;
    // Starts from a fresh record, so an earlier spheroid, WKT and identified code are gone: the
    // caller has to set the spheroid and hasSpheroid before the record can become a spatial
    // reference. On a refused name the record is untouched.
    record = ProParameters();
    record.projectionName = name;
    if (name == UTM)
    {
        record.zone = 1;
        record.parameters[ProParameters::HEMISPHERE] = 1.0;
    }
    if (name != GEOGRAPHIC)
        record.parameters[ProParameters::SCALE] = name == UTM ? 0.9996 : 1.0;
    return true;
}

bool createSpheroid(const std::string& spheroidName, const std::string& datumName,
                    Spheroid& spheroid)
{
    // The output is written only after both checks, so a refused pair leaves it as it was.
    // "Bessel" goes with "Bessel", DHDN and RD/83; "GRS 1980" goes only with "ETRS 1989".
    const DatumEntry* datum = findDatum(datumName);
    if (findEllipsoid(spheroidName) == nullptr || datum == nullptr ||
        spheroidName != datum->spheroid)
        return false;
    spheroid.name = spheroidName;
    spheroid.datumName = datumName;
    return true;
}

namespace
{
bool recordFromSpatialReference(const OGRSpatialReference& reference, ProParameters& record)
{
    record = ProParameters();
    if (reference.IsEmpty() || (!reference.IsProjected() && !reference.IsGeographic()))
        return false;
    record.hasSpheroid = true;
    record.spheroid = spheroidOf(reference);
    if (reference.IsGeographic())
    {
        record.projectionName = GEOGRAPHIC;
        return true;
    }
    auto& p = record.parameters;
    int north = 0;
    const int zone = reference.GetUTMZone(&north);
    const char* method = reference.GetAttrValue("PROJECTION");
    const std::string methodName = method != nullptr ? method : "";
    if (zone != 0 || methodName == SRS_PT_TRANSVERSE_MERCATOR)
    {
        // The record keeps angles in radians while GDAL gives degrees: a central meridian of 9
        // becomes about 0.157.
        const double degreesToRadians = 0.017453292519943295;
        p[ProParameters::SCALE] = reference.GetNormProjParm(SRS_PP_SCALE_FACTOR, 1.0);
        p[ProParameters::LONGITUDE] =
            reference.GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN, 0.0) * degreesToRadians;
        p[ProParameters::LATITUDE] =
            reference.GetNormProjParm(SRS_PP_LATITUDE_OF_ORIGIN, 0.0) * degreesToRadians;
        p[ProParameters::FALSE_EASTING] = reference.GetProjParm(SRS_PP_FALSE_EASTING, 0.0);
        p[ProParameters::FALSE_NORTHING] = reference.GetProjParm(SRS_PP_FALSE_NORTHING, 0.0);
        // UTM wins over the plain method name because UTM is itself a Transverse Mercator. Of the
        // others, scale 1 on Bessel or Krasovsky is called Gauss Kruger; scale 1 on GRS 1980, or
        // 0.9996 on Bessel, stays Transverse Mercator.
        if (zone != 0)
        {
            record.projectionName = UTM;
            record.zone = zone;
            p[ProParameters::HEMISPHERE] = north != 0 ? 1.0 : -1.0;
        }
        else if (p[ProParameters::SCALE] == 1.0 && (record.spheroid.name == SPHEROID_BESSEL ||
                                                    record.spheroid.name == SPHEROID_KRASOVSKY))
            record.projectionName = GAUSS_KRUGER;
        else
            record.projectionName = TRANSVERSE_MERCATOR;
        return true;
    }
    // Here the parameters stay 0 and the WKT carries the whole definition; the name, such as
    // "Lambert Conformal Conic 2SP", is not needed to rebuild the reference.
    record.projectionName = methodName;
    std::replace(record.projectionName.begin(), record.projectionName.end(), '_', ' ');
    char* wkt = nullptr;
    reference.exportToWkt(&wkt);
    record.wkt = wkt != nullptr ? wkt : "";
    CPLFree(wkt);
    return true;
}
} // namespace

bool proParametersFromSpatialReference(const OGRSpatialReference& reference, ProParameters& record)
{
    if (!recordFromSpatialReference(reference, record))
        return false;
    // PROJ identifies a reference best as read: a copy through WKT loses what makes it certain.
    if (ownEpsgRule(record) == 0)
        record.identifiedEpsgCode = identifyByProj(reference);
    return true;
}

bool spatialReferenceFromProParameters(const ProParameters& record, OGRSpatialReference& reference)
{
    reference.Clear();
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // WKT takes precedence over every other field, so a record that holds it ignores its
    // parameters and spheroid.
    if (!record.wkt.empty())
        return reference.importFromWkt(record.wkt.c_str()) == OGRERR_NONE;
    if (!record.hasSpheroid)
        return false;
    OGRSpatialReference base;
    if (!geographicBase(record.spheroid, base))
        return false;
    if (record.projectionName == GEOGRAPHIC)
    {
        // The assignment also copies base's axis order, so the longitude-first order has to be set
        // again.
        reference = base;
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        return true;
    }
    const auto& p = record.parameters;
    // A projected system takes the datum's plain geographic system and is bound to the
    // datum's transformation as a whole: a geographic system that is already bound cannot be
    // copied, and the projection would fall back to WGS 84.
    OGRSpatialReference plainBase;
    if (!geographicBase(record.spheroid, plainBase, false))
        return false;
    // Where a Gauss Kruger record matches a database system, the database definition is used
    // instead of one built from the parameters, so the reference carries its code.
    const int code = ownEpsgRule(record);
    if (code > 0 && record.projectionName == GAUSS_KRUGER)
    {
        if (reference.importFromEPSG(code) != OGRERR_NONE)
            return false;
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        addHelmert(record.spheroid, reference);
        return true;
    }
    if (reference.CopyGeogCSFrom(&plainBase) != OGRERR_NONE)
        return false;
    if (record.projectionName == UTM)
    {
        reference.SetProjCS(("UTM Zone " + std::to_string(record.zone) +
                             (p[ProParameters::HEMISPHERE] > 0.0 ? ", Northern Hemisphere"
                                                                 : ", Southern Hemisphere"))
                                .c_str());
        if (reference.SetUTM(static_cast<int>(record.zone), p[ProParameters::HEMISPHERE] > 0.0) !=
            OGRERR_NONE)
            return false;
        addHelmert(record.spheroid, reference);
        return true;
    }
    if (record.projectionName == GAUSS_KRUGER || record.projectionName == TRANSVERSE_MERCATOR)
    {
        reference.SetProjCS(record.projectionName.c_str());
        // Gauss Kruger means scale 1 here, whatever the record's scale parameter says.
        const double scale = record.projectionName == GAUSS_KRUGER ? 1.0 : p[ProParameters::SCALE];
        if (reference.SetTM(toDegrees(p[ProParameters::LATITUDE]),
                            toDegrees(p[ProParameters::LONGITUDE]), scale,
                            p[ProParameters::FALSE_EASTING],
                            p[ProParameters::FALSE_NORTHING]) != OGRERR_NONE)
            return false;
        addHelmert(record.spheroid, reference);
        return true;
    }
    // Reached by names without a rule above and without WKT, "Unknown" among them.
    return false;
}

bool proParametersFromEpsgCode(int code, ProParameters& record)
{
    OGRSpatialReference reference;
    if (code <= 0 || reference.importFromEPSG(code) != OGRERR_NONE)
        return false;
    return proParametersFromSpatialReference(reference, record);
}

int epsgCodeFromProParameters(const ProParameters& record, const std::string& mapUnit)
{
    const bool geographic = record.projectionName == GEOGRAPHIC;
    const bool catalogueProjected = record.projectionName == UTM ||
                                    record.projectionName == GAUSS_KRUGER ||
                                    record.projectionName == TRANSVERSE_MERCATOR;
    // A unit that contradicts the projection rules out a code, as with UTM in "feet". Projections
    // outside the catalogue pass with any unit.
    if ((geographic && mapUnit != "degrees") || (catalogueProjected && mapUnit != "meters"))
        return -1;
    const int own = ownEpsgRule(record);
    if (own > 0)
        return own;
    // The code found while reading is preferred to a new search, because the reference rebuilt
    // below may no longer be identified with certainty.
    if (record.identifiedEpsgCode > 0)
        return record.identifiedEpsgCode;
    OGRSpatialReference reference;
    if (!spatialReferenceFromProParameters(record, reference))
        return -1;
    return identifyByProj(reference);
}
} // namespace IMAGINE
