#pragma once

#include "core/Exporter.h"
#include "imaging/ImageFormat.h"
#include "imaging/PixelModifierFormat.h"
#include "imaging/Pyknor.h"
#include "utilities/FileName.h"

#include <memory>

namespace ORVANE
{
// Compresses the image of every record (element INPUT_SOURCE) into a JPEG 2000 (or ECW) file
// in the result folder, under a free name: scene.jp2, scene_1.jp2, ... Existing files are never
// overwritten.
class ExporterPyknor : public Exporter
{
public:
    static const UTILITIES::String TYPE_KEY;     // "Zentrio"
    static const UTILITIES::String INPUT_SOURCE; // "INPUT_SOURCE"
    static const UTILITIES::String SOURCE_FILE;  // "sourceFile"

    ExporterPyknor();
    ~ExporterPyknor() override;

    static Exporter* createInstance();

    UTILITIES::String getActionCaption() override;
    UTILITIES::String getActionToolTip() override;
    int getSourceSelectionMode() override;
    bool exportDataSet(const UTILITIES::StringList& columnNames, const Record& record) override;
    bool initExport(const UTILITIES::StringList& headerLines) override;
    bool finishExport() override;

    // The folder a "sourceFile" value names: an existing folder itself (with or without a
    // trailing separator), otherwise its directory part.
    static UTILITIES::String resolveResultFolder(const UTILITIES::String& value);
    // The first free path folder + name (+ "_n") + "." + extension; empty after 10000 names.
    static UTILITIES::String findFreeName(const UTILITIES::String& folder,
                                          const UTILITIES::String& name,
                                          const UTILITIES::String& extension);

private:
    PYKNOR::Pyknor m_compressor;
    std::shared_ptr<IMAGING::ImageFormat> m_compressionFormat;
    IMAGING::PixelModifierFormat m_scalingFormat;
    IMAGING::PixelModifierFormat m_paletteScalingFormat;
    IMAGING::PixelModifierFormat m_alphaFormat;
    std::int32_t m_indexedImageHandling = 1;
    std::int32_t m_alphaChannelHandling = 0;
    std::int32_t m_epsgCode = -1;
    UTILITIES::String m_resultFolder;
    bool m_customResolution = false;
    float m_targetResolution = 1.0f;
    bool m_keepDataType = true;
};
} // namespace ORVANE
