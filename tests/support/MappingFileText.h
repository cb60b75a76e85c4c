#pragma once

#include <string>
#include <utility>
#include <vector>

namespace TESTING
{
// The text of an exporter-mapping file with one entry per pair of export element and imported
// column, in the order given.
inline std::string mappingFileText(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExporterMappingXML>\n";
    for (const auto& [element, column] : pairs)
        xml += "\t<map>\n\t\t<exporterElement>" + element +
               "</exporterElement>\n\t\t<accordingUserMapping>" + column +
               "</accordingUserMapping>\n\t</map>\n";
    return xml + "</ExporterMappingXML>\n";
}

// The text of a CSV format file ("dataStorageFormatFile") with one required text column per name.
inline std::string textColumnsFormat(const std::vector<std::string>& columns)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n";
    for (const std::string& column : columns)
        xml += "\t<spalte>\n\t\t<name>" + column +
               "</name>\n\t\t<optional>false</optional>\n\t\t<datentyp>\n\t\t\t<string>"
               "</string>\n\t\t</datentyp>\n\t</spalte>\n";
    return xml + "</CSVInputXML>\n";
}
} // namespace TESTING
