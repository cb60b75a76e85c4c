#pragma once

#include "core/Exporter.h"
#include "workflows/WorkflowDatabase.h"

#include <sqlapi/SQLAPI.h>

#include <string>

namespace ORVANE
{
// Corrects the dates of aerial photos registered in the catalogue: writes the record's date into
// the seven date columns of the image's row of CATALOG_ITEM in the catalogue's database, and
// writes beside the image's ISO file a copy ("_temp") without empty keyword blocks.
class ExporterQUVAFixDate : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Datum korrigieren"

    ExporterQUVAFixDate();
    ~ExporterQUVAFixDate() override;

    static Exporter* createInstance();

    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

    // The ISO document without the keyword blocks that hold nothing (an opening
    // "<gmd:MD_Keywords xsi:type="gmd:MD_Keywords_Type">" line directly followed by a
    // "</gmd:MD_Keywords>" line); every other line is kept byte for byte with its line end.
    static std::string withoutEmptyKeywords(const std::string& document);

private:
    bool writeCleanCopy(const UTILITIES::String& isoFile);

    WorkflowDatabase m_database;
    SACommand m_dateUpdate;
};
} // namespace ORVANE
