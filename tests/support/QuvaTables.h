#pragma once

namespace TESTSUPPORT
{
// Table METADATA of the aerial-photo database as the QUVA workflows use it: one row per film
// negative, map and pixel corners, archive attributes and the processing states.
inline constexpr const char* QUVA_METADATA_TABLE = R"SQL(CREATE TABLE METADATA (
    NEG_NR integer PRIMARY KEY,
    MASSTAB integer,
    MASSTAB_BERECHNET double precision,
    DATUM_ZEIT timestamp,
    ULX_M double precision, ULY_M double precision, URX_M double precision,
    URY_M double precision, LRX_M double precision, LRY_M double precision,
    LLX_M double precision, LLY_M double precision,
    LIB_NR varchar(64),
    FLUG_NR varchar(64),
    HOEHE double precision,
    TYP varchar(64),
    LAGE varchar(255),
    C1 double precision, C2 double precision, C3 double precision, C4 double precision,
    ARCHIV_NR varchar(64),
    FILM_NR varchar(64),
    ULX_F double precision, ULY_F double precision, URX_F double precision,
    URY_F double precision, LRX_F double precision, LRY_F double precision,
    LLX_F double precision, LLY_F double precision,
    PROCESSED smallint,
    PIXEL_COORDS_MODIFIED smallint,
    MAP_COORDS_MODIFIED smallint
))SQL";

// The part of the catalogue's table CATALOG_ITEM that the date correction writes.
inline constexpr const char* QUVA_CATALOG_ITEM_TABLE = R"SQL(CREATE TABLE CATALOG_ITEM (
    NAME varchar(255) PRIMARY KEY,
    CO_TE_START_DATE timestamp,
    CO_TE_END_DATE timestamp,
    DR_CREATION_DATE timestamp,
    DR_MODIF_DATE timestamp,
    IR_ACQ_DATE timestamp,
    IR_AVAIL_DATE timestamp,
    IR_LAST_MODIF_DATE timestamp
))SQL";
} // namespace TESTSUPPORT
