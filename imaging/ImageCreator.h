#pragma once

#include "Image.h"
#include "ImageExportParameters.h"
#include "ImageFormat.h"
#include "utilities/ProgressHandler.h"
#include "utilities/Protocol.h"

#include <map>
#include <memory>

namespace IMAGING
{
// The only way to obtain an image. An image to be read is opened by the first registered type
// that can open it; an image to be written is created by the type its export format names.
// Two catalogues list the formats for reading and for writing by file extension. A singleton,
// built on first use in any thread, then only read.
class ImageCreator
{
public:
    using FormatMap = std::map<UTILITIES::String, std::shared_ptr<ImageFormat>>;

    static ImageCreator& getInstance();

    ImageCreator(const ImageCreator&) = delete;
    ImageCreator& operator=(const ImageCreator&) = delete;
    virtual ~ImageCreator() = default;

    virtual const FormatMap& getImportFormats() const { return m_importFormats; }
    virtual const FormatMap& getExportFormats() const { return m_exportFormats; }
    // An opened image, or empty; then, with a protocol, "Not supported import image format."
    // at level 1, or for a named pipe, socket or device, which is never opened, "The image '{1}'
    // is not a regular file.". Null protocol or handler: the image's own.
    virtual std::shared_ptr<Image> createImportImage(const UTILITIES::String& path,
                                                     UTILITIES::Protocol* protocol,
                                                     UTILITIES::ProgressHandler* handler);
    virtual std::shared_ptr<Image> createImportImage(const UTILITIES::String& path);
    // An image opened for export, or empty; then, with a protocol, "Not supported export image
    // format." at level 1. The parameters must hold an image format.
    virtual std::shared_ptr<Image>
    createExportImage(const UTILITIES::String& path,
                      const std::shared_ptr<ImageExportParameters>& parameters,
                      UTILITIES::Protocol* protocol);
    virtual std::shared_ptr<Image>
    createExportImage(const UTILITIES::String& path,
                      const std::shared_ptr<ImageExportParameters>& parameters);

private:
    ImageCreator();

    FormatMap m_importFormats;
    FormatMap m_exportFormats;
};

// The registered type names in registry order.
const UTILITIES::StringList& getImageTypeNames();
// A new image of the named type; empty for an unknown name.
std::shared_ptr<Image> createImage(const UTILITIES::String& typeName);
void getImageTypeImportFormats(const UTILITIES::String& typeName, Image::FormatList& formats);
void getImageTypeExportFormats(const UTILITIES::String& typeName, Image::FormatList& formats);
} // namespace IMAGING
