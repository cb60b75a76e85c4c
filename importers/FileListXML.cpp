/*
 * Reads an XML list of image paths into memory and writes it back. Reading goes through free
 * functions that fill a separate list, which replaces the object's content only after the whole
 * document has been accepted. Writing walks the same elements in the same order, so a change to
 * the layout has to be made on both sides. Each optional part has a presence flag beside its
 * value, and the two must change together. Errors travel as lmx codes, where any value other than
 * zero ends the work.
 */
#include "importers/FileListXML.h"

#include <utility>

namespace
{
constexpr const char* ROOT = "filelist";
constexpr const char* INPUT_IMAGES = "inputImages";
constexpr const char* UNC_ELEMENT = "uncElement";
constexpr const char* ADDITIONAL_PARAMETERS = "additionalParameters";

// Appends the text of each entry to images in document order. The bounds passed to repeated() ask
// for at least one entry and set no upper limit.
lmx::elmx_error readInputImages(const lmx::c_xml_element& element,
                                c_filelist::c_inputImages& images)
{
    if (const auto code = element.check_attributes())
        return code;
    lmx::c_xml_children children(element);
    const auto code = children.repeated(UNC_ELEMENT, 1, lmx::c_xml_children::UNBOUNDED,
                                        [&images](const lmx::c_xml_element& entry)
                                        {
                                            if (const auto check = entry.check_attributes())
                                                return check;
                                            UTILITIES::String text;
                                            if (const auto read = entry.get_text(text))
                                                return read;
                                            return images.append_uncElement(text);
                                        });
    if (code != lmx::ELMX_OK)
        return code;
    return children.expect_end();
}

// Takes the children strictly in order: inputImages must come first, additionalParameters may
// follow, and then the root has to end. An early return can leave list partly filled, so the
// caller must drop it on any error.
lmx::elmx_error readFileList(const UTILITIES::String& fileName, c_filelist& list)
{
    lmx::c_xml_reader_file reader(fileName);
    lmx::c_xml_element root;
    if (const auto code = reader.expect_root(ROOT, root))
        return code;
    if (const auto code = root.check_attributes())
        return code;
    lmx::c_xml_children children(root);
    lmx::c_xml_element child;
    if (const auto code = children.expect(INPUT_IMAGES, child))
        return code;
    c_filelist::c_inputImages images;
    if (const auto code = readInputImages(child, images))
        return code;
    list.set_inputImages(images);
    if (children.optional(ADDITIONAL_PARAMETERS, child))
    {
        if (const auto code = child.check_attributes())
            return code;
        // The markup is kept as raw text rather than parsed, because marshal() hands the same
        // string to element_raw().
        std::string xml;
        if (const auto code = child.get_inner_xml(xml))
            return code;
        // An empty-element tag leaves the presence flag false, so marshal() will not write the
        // element again.
        if (!child.is_empty_tag())
            list.set_additionalParameters(xml);
    }
    return children.expect_end();
}
} // namespace

c_filelist::c_inputImages::c_inputImages() = default;
c_filelist::c_inputImages::c_inputImages(const c_inputImages& other) = default;
c_filelist::c_inputImages&
c_filelist::c_inputImages::operator=(const c_inputImages& other) = default;
c_filelist::c_inputImages::~c_inputImages() = default;

void c_filelist::c_inputImages::swap(c_inputImages& other)
{
    m_uncElement.swap(other.m_uncElement);
}

const UTILITIES::String& c_filelist::c_inputImages::get_uncElement(std::size_t index) const
{
    return m_uncElement.at(index);
}

lmx::elmx_error c_filelist::c_inputImages::append_uncElement(const UTILITIES::String& value)
{
    m_uncElement.push_back(value);
    return lmx::ELMX_OK;
}

c_filelist::c_filelist() = default;

// A failed read still yields a usable, empty object; only errorCode tells it from a successful
// one.
c_filelist::c_filelist(const UTILITIES::String& fileName, lmx::elmx_error& errorCode)
{
    errorCode = unmarshal(fileName);
}

c_filelist::c_filelist(const c_filelist& other) = default;
c_filelist& c_filelist::operator=(const c_filelist& other) = default;
c_filelist::~c_filelist() = default;

// The flags are exchanged along with the values, otherwise isset_additionalParameters() would
// describe the other object's text.
void c_filelist::swap(c_filelist& other)
{
    m_inputImages.swap(other.m_inputImages);
    std::swap(m_inputImagesPresent, other.m_inputImagesPresent);
    m_additionalParameters.swap(other.m_additionalParameters);
    std::swap(m_additionalParametersPresent, other.m_additionalParametersPresent);
}

// The caller may fill the list through this reference, so merely asking for it marks the images as
// present. The const overload leaves the flag alone.
c_filelist::c_inputImages& c_filelist::get_inputImages()
{
    m_inputImagesPresent = true;
    return m_inputImages;
}

lmx::elmx_error c_filelist::set_inputImages(const c_inputImages& value)
{
    m_inputImages = value;
    m_inputImagesPresent = true;
    return lmx::ELMX_OK;
}

// The text must already be well-formed XML content, since it is written unescaped.
lmx::elmx_error c_filelist::set_additionalParameters(const std::string& utf8Xml)
{
    m_additionalParameters = utf8Xml;
    m_additionalParametersPresent = true;
    return lmx::ELMX_OK;
}

void c_filelist::unset_additionalParameters()
{
    m_additionalParameters.clear();
    m_additionalParametersPresent = false;
}

lmx::elmx_error c_filelist::unmarshal(const UTILITIES::String& fileName)
{
    c_filelist list;
    const auto code = readFileList(fileName, list);
    // A list that failed half-way is not offered: its entries would be taken for the whole file.
    if (code == lmx::ELMX_OK)
        swap(list);
    else
        *this = c_filelist();
    return code;
}

lmx::elmx_error c_filelist::marshal(const UTILITIES::String& fileName) const
{
    lmx::c_xml_file_writer file(fileName);
    if (const auto code = file.get_error())
        return code;
    lmx::c_xml_writer& writer = file.writer();
    writer.start_element(ROOT);
    // Written whatever m_inputImagesPresent says, because readFileList() requires this element.
    writer.start_element(INPUT_IMAGES);
    for (std::size_t i = 0; i < m_inputImages.size_uncElement(); ++i)
        writer.element(UNC_ELEMENT, m_inputImages.get_uncElement(i));
    // Closes inputImages before the parameters, which are its sibling and not its child.
    writer.end_element();
    if (m_additionalParametersPresent)
        writer.element_raw(ADDITIONAL_PARAMETERS, m_additionalParameters);
    writer.end_element();
    return file.commit();
}
