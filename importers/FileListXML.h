#pragma once

#include "lmx/lmx.h"
#include "utilities/String.h"

#include <cstddef>
#include <string>

// The XML file list: the paths of image files, one per "uncElement", and optional additional
// parameters that the program keeps as unparsed XML.
class c_filelist
{
public:
    // The image paths in the order of the file.
    class c_inputImages
    {
    public:
        c_inputImages();
        c_inputImages(const c_inputImages& other);
        c_inputImages& operator=(const c_inputImages& other);
        virtual ~c_inputImages();
        void swap(c_inputImages& other);

        std::size_t size_uncElement() const { return m_uncElement.size(); }
        // The index must be smaller than size_uncElement().
        const UTILITIES::String& get_uncElement(std::size_t index) const;
        lmx::elmx_error append_uncElement(const UTILITIES::String& value);

    private:
        UTILITIES::StringList m_uncElement;
    };

    c_filelist();
    // Reads the file; errorCode receives 0 or the code of the first error.
    c_filelist(const UTILITIES::String& fileName, lmx::elmx_error& errorCode);
    c_filelist(const c_filelist& other);
    c_filelist& operator=(const c_filelist& other);
    virtual ~c_filelist();
    void swap(c_filelist& other);

    const c_inputImages& get_inputImages() const { return m_inputImages; }
    c_inputImages& get_inputImages();
    lmx::elmx_error set_inputImages(const c_inputImages& value);
    bool isset_inputImages() const { return m_inputImagesPresent; }

    // The content of "additionalParameters" as XML text in UTF-8, written back unescaped.
    const std::string& get_additionalParameters() const { return m_additionalParameters; }
    lmx::elmx_error set_additionalParameters(const std::string& utf8Xml);
    // False when the element is absent or written as an empty-element tag.
    bool isset_additionalParameters() const { return m_additionalParametersPresent; }
    void unset_additionalParameters();

    // Replaces the content by the file's; on an error the list is empty again.
    lmx::elmx_error unmarshal(const UTILITIES::String& fileName);
    // Replaces the file whole (declaration, tab indentation, line feeds); on an error an existing
    // file stays as it was and no partial file is left.
    lmx::elmx_error marshal(const UTILITIES::String& fileName) const;

private:
    c_inputImages m_inputImages;
    bool m_inputImagesPresent = false;
    std::string m_additionalParameters;
    bool m_additionalParametersPresent = false;
};
