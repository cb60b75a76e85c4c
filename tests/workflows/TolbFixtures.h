#pragma once

#include "exporters/ExporterPrototypes.h"
#include "imgjobs/BatchProgramFactory.h"
#include "support/CatalogueStandIn.h"
#include "support/ScratchDatabase.h"
#include "workflows/WorkflowPrototypes.h"

#include <json/value.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace TESTING
{
// The TOLB exporters exist only with the imaging environment, which must be found before a run
// creates its exporter; the ISO record of the second stage is written by the catalogue exporter.
inline bool prepareTolbImaging()
{
    const bool found = IMGJOBS::BatchProgramFactory::checkLoadableDLLs();
    ORVANE::createExporterPrototypes(found);
    ORVANE::createWorkflowPrototypes(found);
    return found;
}

// The project database of the historic-map workflow as the fixture file lays it out.
inline std::string tolbProjectSchema()
{
    std::ifstream in(ORVANE_TEST_DATA_DIR "/tolb-project.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The map archive and the sheet-name archive, in the columns the default statements read.
inline const char* const TOLB_MAP_ARCHIVE =
    "CREATE TABLE Karten (Dateiname text, Dateityp text, Archnr integer, Bearbeitungsstand date, "
    "Erstellungsdatum date, nomindex text, DokuArt text, MZ text, KArt text, Gebiet text, "
    "Herst text, Stand_FE date)";
inline const char* const TOLB_SHEET_ARCHIVE =
    "CREATE TABLE Ref_Kartenblattnomenklatur (nomindex text, nomnr text)";

// Runs every statement of the text, split at ";" at line ends.
inline bool executeScript(TESTSUPPORT::ScratchDatabase& db, const std::string& script)
{
    std::string statement;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind("--", 0) == 0)
            continue;
        statement += line + "\n";
        if (!line.empty() && line.back() == ';')
        {
            if (!db.execute(statement))
                return false;
            statement.clear();
        }
    }
    return true;
}

// The five maps of the archive: Blatt1 is known to the project, "Blatt 12 (alt)" has one file,
// Blatt3 two, Blatt4 none, Blatt5 one but no editing state. With details, "Blatt 12 (alt)" has a
// row of kind 'KAR' (without file name, so that the search does not list it).
inline bool fillTolbArchives(TESTSUPPORT::ScratchDatabase& maps,
                             TESTSUPPORT::ScratchDatabase& sheets, bool withDetails)
{
    return maps.execute(TOLB_MAP_ARCHIVE) &&
           maps.execute(
               "INSERT INTO Karten VALUES "
               "('Blatt1','tif',1,'1930-01-01','1929-01-01','n1','ANS',NULL,NULL,NULL,NULL,NULL),"
               "('Blatt 12 (alt)','tif',12,'1936-03-15','1935-06-01','n12','ANS',NULL,NULL,NULL,"
               "NULL,NULL),"
               "('Blatt3','tif',3,'1937-01-01','1936-01-01','','ANS',NULL,NULL,NULL,NULL,NULL),"
               "('Blatt4','tif',4,'1938-01-01','1937-01-01','','ANS',NULL,NULL,NULL,NULL,NULL),"
               "('Blatt5','tif',5,NULL,'1938-02-02','','ANS',NULL,NULL,NULL,NULL,NULL)") &&
           (!withDetails ||
            maps.execute("INSERT INTO Karten VALUES (NULL,NULL,12,NULL,NULL,NULL,'KAR','25001',"
                         "'TK25','Ostalb','RfL','1940-07-04')")) &&
           sheets.execute(TOLB_SHEET_ARCHIVE) &&
           sheets.execute("INSERT INTO Ref_Kartenblattnomenklatur VALUES ('n12','7126'),"
                          "('n1','7001')");
}
// Gives the stand-in the one item the stages file below: the root aggregate "ROOT".
inline bool putCatalogueRoot(TESTSUPPORT::CatalogueStandIn& catalogue)
{
    Json::Value root;
    root["name"] = "ROOT";
    root["type"] = "CatalogItem";
    Json::Value items(Json::arrayValue);
    items.append(root);
    return catalogue.putItems(items);
}

// A catalogue stand-in on a port that the catalogue settings accept (they stop at 20000, below
// the ports the system hands out for port 0): free ports are tried from a random start.
inline std::unique_ptr<TESTSUPPORT::CatalogueStandIn> startCatalogueOnSettablePort()
{
    std::random_device seed;
    const unsigned int start = seed() % 8000;
    for (unsigned int i = 0; i < 200; ++i)
    {
        auto standIn = std::make_unique<TESTSUPPORT::CatalogueStandIn>(
            std::vector<std::string>{"--port", std::to_string(12000 + (start + i * 7) % 8000)});
        if (standIn->isRunning())
            return standIn;
    }
    return nullptr;
}
} // namespace TESTING
