#pragma once

#include <array>
#include <string>
#include <vector>

class OGRSpatialReference;

namespace IMAGINE
{
// A spheroid with its datum, by the names of the layer's catalogue.
struct Spheroid
{
    std::string name;
    std::string datumName;
};

// The projection parameters of a layer: the projection name of the catalogue ("UTM",
// "Gauss Kruger", "Transverse Mercator", "Geographic (Lat/Lon)") or, for a projection outside
// it, PROJ's method name with the spatial reference kept as WKT.
struct ProParameters
{
    // The parameter indexes the programs use.
    static constexpr int SCALE = 2;      // scale factor of the central meridian
    static constexpr int HEMISPHERE = 3; // UTM: 1.0 North, -1.0 South
    static constexpr int LONGITUDE = 4;  // longitude of origin, radians
    static constexpr int LATITUDE = 5;   // latitude of origin, radians
    static constexpr int FALSE_EASTING = 6;
    static constexpr int FALSE_NORTHING = 7;

    std::string projectionName;
    long zone = 0;
    std::array<double, 15> parameters{};
    bool hasSpheroid = false;
    Spheroid spheroid;
    std::string wkt; // only for projections outside the catalogue
    // The EPSG code PROJ identified with certainty for the spatial reference the record was read
    // from, when the layer's own rule gives none; -1 otherwise.
    int identifiedEpsgCode = -1;
};

// The catalogue's projection names, spheroids and datums.
const std::vector<std::string>& catalogueProjectionNames();
const std::vector<std::string>& catalogueSpheroidNames();
const std::vector<std::string>& catalogueDatumNames();

// A record for a catalogue projection with default parameters (UTM zone 1 North; Transverse
// Mercator scale 1). False for a name outside the catalogue or "Unknown".
bool createProParametersByName(const std::string& name, ProParameters& record);
// The spheroid by name with its datum. False when either is outside the catalogue.
bool createSpheroid(const std::string& spheroidName, const std::string& datumName,
                    Spheroid& spheroid);

// The record of a spatial reference (projected or geographic). False for an empty reference.
bool proParametersFromSpatialReference(const OGRSpatialReference& reference, ProParameters& record);
// The spatial reference of a record. False when the record cannot be expressed.
bool spatialReferenceFromProParameters(const ProParameters& record, OGRSpatialReference& reference);
// The record for an EPSG code from PROJ's database. False for an unknown code.
bool proParametersFromEpsgCode(int code, ProParameters& record);
// The EPSG code of a record with its map unit ("meters", "degrees", "other", ...): the layer's
// own rule for the catalogue projections first, then PROJ's identification when it is certain;
// -1 when there is none or the unit does not fit the projection.
int epsgCodeFromProParameters(const ProParameters& record, const std::string& mapUnit);
} // namespace IMAGINE
