#pragma once

#include "core/Exporter.h"
#include "imgjobs/BatchProgramFactory.h"
#include "utilities/FileName.h"
#include "utilities/Point2D.h"

#include <map>
#include <string>
#include <vector>

namespace ORVANE
{
// Rectifies scanned aerial photos with a polynomial model from their control-point tables. Each
// record names a scan (element Bilddatei, found below the folder of "sourceFile") and its scale;
// the rectified image goes below the output root with a six-digit name, beside it the text file
// of footprint and scale that the data update reads.
class ExporterQUVARectification : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY; // "Veska Polynomentzerrung"

    // One control point: input and reference coordinates, x then y.
    struct GcpPair
    {
        UTILITIES::Point2D input;
        UTILITIES::Point2D reference;
    };

    ExporterQUVARectification();
    ~ExporterQUVARectification() override;
    ExporterQUVARectification(const ExporterQUVARectification&) = delete;
    ExporterQUVARectification& operator=(const ExporterQUVARectification&) = delete;

    static Exporter* create();

    int getSourceSelectionMode() override { return SOURCE_FOLDERS; }
    bool needsImagingToolkit() const override { return true; }
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool finishExport() override;

    // Reads the control-point table: the count, that many lines of four numbers, the order.
    // points is sized from the count (empty when the first line cannot be read). False when the
    // file cannot be opened or a part is missing or malformed, or the count is below 0 or above
    // 10000.
    static bool readGcpFile(const UTILITIES::FileName& file, std::vector<GcpPair>& points,
                            int& order);
    // The first blank-delimited token of the line as an integer (0 for text that is no number);
    // false when the token is empty or no blank follows it.
    static bool parseLeadingInteger(const std::string& line, int& value);
    // The non-empty pieces of the line between blanks and tabs.
    static void splitGcpLine(const std::string& line, std::vector<std::string>& fields);

private:
    UTILITIES::String setting(const UTILITIES::String& key) const;
    bool prepareCompressionRatio();
    // Writes "boundingBox=" and "scale=" beside the output image under a temporary name renamed
    // into place; false with the reason written.
    bool writeRectificationTextFile(const UTILITIES::FileName& output, const std::string& footprint,
                                    const UTILITIES::String& scale);

    // Removes the images that runs killed between writing an image and its text file left
    // without (their own) text file.
    void removeAbandonedImages();

    IMGJOBS::BatchProgramHandle m_resampleProgram;
    std::map<UTILITIES::String, UTILITIES::FileName> m_imageFiles;
};
} // namespace ORVANE
