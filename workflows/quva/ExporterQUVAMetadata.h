#pragma once

#include "core/Exporter.h"
#include "workflows/WorkflowDatabase.h"

#include <sqlapi/SQLAPI.h>

#include <cstdint>
#include <map>
#include <vector>

namespace ORVANE
{
// Fills table METADATA of the aerial-photo database from imported records, one row per film
// negative (insert when new, update when allowed), can flag a row's map corners as corrected,
// and can check that an image file exists for every negative number.
class ExporterQUVAMetadata : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Metadateninitialisierung"

    static const UTILITIES::String CHECK_INPUT_FILE_EXISTS;      // "Param_CheckInputFileExists"
    static const UTILITIES::String INPUT_FOLDER;                 // "InputFolder"
    static const UTILITIES::String INPUT_FILE_FORMAT;            // "InputFileFormat"
    static const UTILITIES::String ALLOW_METADATA_UPDATE;        // "AllowMetadataUpdate"
    static const UTILITIES::String MAP_COORDINATES_HAVE_CHANGED; // "MapCoordinatesHaveChanged"

    ExporterQUVAMetadata();
    ~ExporterQUVAMetadata() override;

    static Exporter* createInstance();

    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

    // Negative number to image file, as the last initExport found them.
    const std::map<std::int32_t, UTILITIES::String>& getImageDataMapping() const
    {
        return m_imageDataMapping;
    }

    // The file patterns of an image format setting ("*.*" alone, else "*." before every part of
    // the comma-separated list) and their text for the protocol (every pattern but "*.*" followed
    // by ", ").
    static void imageFilePatterns(const UTILITIES::String& format, UTILITIES::StringList& patterns,
                                  UTILITIES::String& filter);

    // Lists the image files below InputFolder that match InputFileFormat and maps the leading
    // number of each base name to the file (a later file of the same number wins). False when
    // the folder cannot be read.
    bool createImageDataMapping();

private:
    // Runs the existence query; reconnects once when the link turns out to be gone. Throws
    // SAException.
    bool rowExists(std::int32_t negativeNumber);
    bool writeRow(const Record& record, std::int32_t negativeNumber,
                  const UTILITIES::String& negativeText, const SADateTime& flightTime);

    std::map<std::int32_t, UTILITIES::String> m_imageDataMapping;
    std::vector<std::uint32_t> m_dateStarts;
    std::vector<std::uint32_t> m_dateLengths;
    std::vector<std::uint32_t> m_timeStarts;
    std::vector<std::uint32_t> m_timeLengths;
    WorkflowDatabase m_database;
    SACommand m_insert;
    SACommand m_update;
    SACommand m_exists;
    SACommand m_flagUpdate;
};
} // namespace ORVANE
