/*
 * Hands out images by cloning one prototype per image type, kept in a registry that is built on
 * first use. To read, it lets a new image of each type try the path in registry order and returns
 * the first that opens it. To write, it goes straight to the type named by the export format. The
 * extension catalogues are filled from the prototypes when the singleton is made and take no part
 * in choosing the type that opens a path.
 */
#include "ImageCreator.h"

#include "ECWImage.h"
#include "GDALImage.h"
#include "GdalEnvironment.h"
#include "utilities/FileSystem.h"
#include "utilities/Translation.h"

namespace IMAGING
{
namespace
{
struct TypeRegistry
{
    // Not owned: the pointers lead to the static objects in buildRegistry.
    std::map<UTILITIES::String, Image*> prototypes;
    UTILITIES::StringList names;
};

// The registry-filling function: one prototype per image type.
TypeRegistry buildRegistry()
{
    // Static, because the registry keeps their addresses after this function returns.
    static ECWImage ecwImage{Image::RegistryPrototype()};
    static GDALImage gdalImage{Image::RegistryPrototype()};

    TypeRegistry registry;
    // The casts give the list a single element type. The type name is the key, so it has to be
    // unique: a second prototype with the same name would replace the first.
    for (Image* prototype : {static_cast<Image*>(&ecwImage), static_cast<Image*>(&gdalImage)})
        registry.prototypes[prototype->getTypeName()] = prototype;
    // The type names in key order: "ECWImage" is tried before "GDALImage" when opening.
    for (const auto& entry : registry.prototypes)
        registry.names.push_back(entry.first);
    return registry;
}

const TypeRegistry& registry()
{
    // The language runs this initialisation once, even when several threads arrive together. The
    // prototypes are complete before it ends, so at exit they are destroyed after the registry
    // that points to them.
    static const TypeRegistry instance = buildRegistry();
    return instance;
}

// Returns the shared prototype itself, or null for an unknown name. Callers ask it for formats or
// clone it; it is not an image to open.
Image* prototype(const UTILITIES::String& typeName)
{
    const auto& prototypes = registry().prototypes;
    auto it = prototypes.find(typeName);
    return it == prototypes.end() ? nullptr : it->second;
}
} // namespace

const UTILITIES::StringList& getImageTypeNames() { return registry().names; }

std::shared_ptr<Image> createImage(const UTILITIES::String& typeName)
{
    Image* image = prototype(typeName);
    if (image == nullptr)
        return {};
    // The prototypes left GDAL alone; the compression view stands over its drivers, too.
    initGdal();
    return std::shared_ptr<Image>(image->clone());
}

void getImageTypeImportFormats(const UTILITIES::String& typeName, Image::FormatList& formats)
{
    // The prototype answers directly, without a clone and without the GDAL setup in createImage.
    // An unknown name leaves the list as it was.
    if (Image* image = prototype(typeName))
        image->getImportFormats(formats);
}

void getImageTypeExportFormats(const UTILITIES::String& typeName, Image::FormatList& formats)
{
    if (Image* image = prototype(typeName))
        image->getExportFormats(formats);
}

ImageCreator& ImageCreator::getInstance()
{
    // Never deleted, so the reference stays valid until the process ends.
    static ImageCreator* instance = new ImageCreator();
    return *instance;
}

ImageCreator::ImageCreator()
{
    for (const UTILITIES::String& name : getImageTypeNames())
    {
        Image::FormatList formats;
        getImageTypeImportFormats(name, formats);
        // An extension listed by several types keeps the format of the last one, here "GDALImage",
        // although "ECWImage" is tried first when opening.
        for (const auto& format : formats)
            for (const UTILITIES::String& extension : format->getExtensions())
                m_importFormats[extension] = format;
        // Without this, import formats could remain in the list and enter the export catalogue.
        formats.clear();
        getImageTypeExportFormats(name, formats);
        for (const auto& format : formats)
            for (const UTILITIES::String& extension : format->getExtensions())
                m_exportFormats[extension] = format;
    }
}

std::shared_ptr<Image> ImageCreator::createImportImage(const UTILITIES::String& path,
                                                       UTILITIES::Protocol* protocol,
                                                       UTILITIES::ProgressHandler* handler)
{
    // A named pipe, socket or device among the images would hold the reader for ever (a pipe
    // without a writer) or feed it without end; only files and folders are offered to the types.
    if (UTILITIES::isSpecialFile(path))
    {
        if (protocol != nullptr)
            protocol->writeLine(
                UTILITIES::Format(UTILITIES::translate("The image '{1}' is not a regular file.")) %
                    path,
                UTILITIES::Protocol::NORMAL_OUTPUT);
        return {};
    }
    for (const UTILITIES::String& name : getImageTypeNames())
    {
        // Each type tries with a fresh image, and one that fails to open is released before the
        // next attempt. The file's extension is not consulted.
        std::shared_ptr<Image> image = createImage(name);
        if (!image)
            continue;
        // Set before opening so that messages from open reach the caller's protocol.
        image->setProtocol(protocol);
        if (handler != nullptr)
            image->setProgressHandler(handler);
        if (image->open(path))
            return image;
    }
    // Reached only after each type has failed to open the path.
    if (protocol != nullptr)
        protocol->writeLine(UTILITIES::translate("Not supported import image format."),
                            UTILITIES::Protocol::NORMAL_OUTPUT);
    return {};
}

std::shared_ptr<Image> ImageCreator::createImportImage(const UTILITIES::String& path)
{
    return createImportImage(path, nullptr, nullptr);
}

std::shared_ptr<Image>
ImageCreator::createExportImage(const UTILITIES::String& path,
                                const std::shared_ptr<ImageExportParameters>& parameters,
                                UTILITIES::Protocol* protocol)
{
    // The parameters and their format are used unchecked, so both must be present. An unknown type
    // name gives an empty image and ends in the same message as a failed opening.
    std::shared_ptr<Image> image = createImage(parameters->getImageFormat()->getImageType());
    if (image)
    {
        image->setProtocol(protocol);
        // An image whose export could not be opened is dropped, so the caller gets either a usable
        // target or nothing.
        if (!image->openForExport(path, parameters))
            image.reset();
    }
    if (!image && protocol != nullptr)
        protocol->writeLine(UTILITIES::translate("Not supported export image format."),
                            UTILITIES::Protocol::NORMAL_OUTPUT);
    return image;
}

std::shared_ptr<Image>
ImageCreator::createExportImage(const UTILITIES::String& path,
                                const std::shared_ptr<ImageExportParameters>& parameters)
{
    return createExportImage(path, parameters, nullptr);
}
} // namespace IMAGING
