/*
 * Saves a BlockDescription as an XML block file and loads it back. Writing and reading list the
 * elements separately, in one fixed order, so an element that is added, renamed or moved has to
 * change in writeBlockFile and in Reader together. Reading goes down from Reader::document through
 * the groups to the value readers, and the first nonzero lmx code travels straight back up to
 * readBlockFile, which turns it into the message. The block is built in a local object and reaches
 * the caller after the whole document has been accepted.
 */
#include "platform/imagine/PhotogrammetryBlock.h"

#include "lmx/lmx.h"

#include <charconv>
#include <cmath>

namespace IMAGINE
{
namespace
{
constexpr const char* ROOT = "Block";
// Written to the root element and compared as text on reading, so a changed value makes files
// written before the change unreadable.
constexpr const char* VERSION = "1";
// The position in this table is the position in BlockImage::interior. Writer and reader both index
// it with the same loop counter, so its length must match that array.
constexpr const char* INTERIOR_NAMES[6] = {"c0", "c1", "c2", "c3", "c4", "c5"};

// Shortest text that reads back as the same double; plain decimals where they stay short, so
// that coordinates read as people write them (500000, not 5e+05).
std::string number(double value)
{
    // Large enough for the fixed form of every finite double: the largest has 309 digits, and the
    // smallest need somewhat over 320 characters because of their leading zeros.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // The limit keeps extreme values from filling the file with zeros. 500000 takes 6 characters
    // and stays plain; 1e-30 would take 32 in fixed form, so it goes on to the second conversion
    // and becomes 1e-30.
    if (result.ec == std::errc() && result.ptr - buffer <= 24)
        return std::string(buffer, result.ptr);
    // Overwrites the fixed text with the shorter of fixed and scientific notation. A sign, 17
    // digits, a point and an exponent such as e-308 come to 24 characters, so this call cannot run
    // out of buffer and its error code needs no test.
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reading: every step returns 0 or the lmx code of the first fault.
struct Reader
{
    static lmx::elmx_error text(lmx::c_xml_children& children, const char* name, std::string& value)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        return child.get_text(value);
    }

    // Reads an element whose text must equal the expected one exactly, including case. The text is
    // compared and then dropped, so the caller's field keeps the value it already had.
    static lmx::elmx_error fixed(lmx::c_xml_children& children, const char* name,
                                 const std::string& expected)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        std::string value;
        if (const auto code = child.get_text(value))
            return code;
        return value == expected ? lmx::ELMX_OK : child.error(lmx::ELMX_VALUE_NOT_FIXED);
    }

    static lmx::elmx_error real(lmx::c_xml_children& children, const char* name, double& value)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        if (const auto code = child.get_double(value))
            return code;
        // INF and NaN are XML numbers, but no block holds them, and the writer cannot write them.
        return std::isfinite(value) ? lmx::ELMX_OK : child.error(lmx::ELMX_BAD_VALUE_FORMAT);
    }

    // The lower limit comes from the caller: 0 for an image index, -1 for the EPSG code. The upper
    // limit is the largest signed 32-bit number.
    static lmx::elmx_error integer(lmx::c_xml_children& children, const char* name, long& value,
                                   long long minimum)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        long long read = 0;
        if (const auto code = child.get_integer(read, minimum, 2147483647LL))
            return code;
        // The range passed above makes this cast lossless even on platforms where long has 32
        // bits.
        value = static_cast<long>(read);
        return lmx::ELMX_OK;
    }

    static lmx::elmx_error boolean(lmx::c_xml_children& children, const char* name, bool& value)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        return child.get_boolean(value);
    }

    // Opens an element that holds further elements. It reads none of them: the caller builds a
    // c_xml_children on the returned child, reads the members in order and closes the group with
    // expect_end().
    static lmx::elmx_error group(lmx::c_xml_children& children, const char* name,
                                 lmx::c_xml_element& child)
    {
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        return child.expect_content();
    }

    // Fills the image field by field in document order. After a failure the fields read so far
    // stay set, so the caller must discard the image unless the code is ELMX_OK.
    static lmx::elmx_error image(const lmx::c_xml_element& element, BlockImage& image)
    {
        if (const auto code = element.check_attributes())
            return code;
        if (const auto code = element.expect_content())
            return code;
        lmx::c_xml_children children(element);
        if (const auto code = integer(children, "index", image.index, 0))
            return code;
        if (const auto code = text(children, "path", image.path))
            return code;
        if (const auto code = real(children, "focalLength", image.focalLength))
            return code;
        // Reused for the three groups below. Each list of children built on it lives in its own
        // braces and is gone before the next group() call refills it.
        lmx::c_xml_element child;
        if (const auto code = group(children, "principalPoint", child))
            return code;
        {
            lmx::c_xml_children point(child);
            if (const auto code = real(point, "x", image.principalPointX))
                return code;
            if (const auto code = real(point, "y", image.principalPointY))
                return code;
            if (const auto code = point.expect_end())
                return code;
        }
        if (const auto code = group(children, "interior", child))
            return code;
        {
            lmx::c_xml_children interior(child);
            for (std::size_t i = 0; i < image.interior.size(); ++i)
                if (const auto code = real(interior, INTERIOR_NAMES[i], image.interior[i]))
                    return code;
            if (const auto code = interior.expect_end())
                return code;
        }
        if (const auto code = group(children, "exterior", child))
            return code;
        {
            lmx::c_xml_children exterior(child);
            if (const auto code = boolean(exterior, "given", image.orientationGiven))
                return code;
            // Pairs each element name with the field it fills. The order of the pairs is the order
            // required in the file and must stay that of the writer. The first entry spells out
            // the pair type so that the braces after it can be converted to it.
            for (const auto& [name, value] : {std::pair<const char*, double*>{"x", &image.x},
                                              {"y", &image.y},
                                              {"z", &image.z},
                                              {"omega", &image.omega},
                                              {"phi", &image.phi},
                                              {"kappa", &image.kappa}})
                if (const auto code = real(exterior, name, *value))
                    return code;
            if (const auto code = exterior.expect_end())
                return code;
        }
        return children.expect_end();
    }

    // Reads the whole document into a block that must be freshly constructed: the unit defaults
    // serve as the expected texts, and images are appended to the list without clearing it.
    static lmx::elmx_error document(lmx::c_xml_reader& reader, BlockDescription& block)
    {
        lmx::c_xml_element root;
        if (const auto code = reader.expect_root(ROOT, root))
            return code;
        if (const auto code = root.check_attributes({"version"}))
            return code;
        std::string version;
        // Tested separately so that a missing version is reported as a missing attribute and not
        // as a wrong value.
        if (!root.has_attribute("version"))
            return root.error(lmx::ELMX_REQUIRED_ATTRIBUTES_MISSING);
        if (const auto code = root.get_attribute("version", version))
            return code;
        // A comparison of text, not of numbers: "1.0" is refused although it has the same value as
        // "1".
        if (version != VERSION)
            return root.error(lmx::ELMX_VALUE_NOT_FIXED);
        if (const auto code = root.expect_content())
            return code;
        lmx::c_xml_children children(root);
        lmx::c_xml_element child;
        if (const auto code = group(children, "units", child))
            return code;
        {
            lmx::c_xml_children units(child);
            // The block still holds its defaults here, so the file must say meters, meters and
            // degrees. Changing a default in BlockDescription therefore also changes which files
            // are accepted.
            if (const auto code = fixed(units, "horizontal", block.horizontalUnits))
                return code;
            if (const auto code = fixed(units, "vertical", block.verticalUnits))
                return code;
            if (const auto code = fixed(units, "angular", block.angularUnits))
                return code;
            if (const auto code = units.expect_end())
                return code;
        }
        if (const auto code = group(children, "projection", child))
            return code;
        {
            lmx::c_xml_children projection(child);
            if (const auto code = text(projection, "name", block.projectionName))
                return code;
            if (const auto code = text(projection, "spheroid", block.spheroidName))
                return code;
            if (const auto code = text(projection, "datum", block.datumName))
                return code;
            if (const auto code = text(projection, "wkt", block.projectionWkt))
                return code;
            // -1 must be allowed because it is the default of epsgCode, and the writer puts it in
            // the file for a block that was given no code.
            if (const auto code = integer(projection, "epsgCode", block.epsgCode, -1))
                return code;
            if (const auto code = projection.expect_end())
                return code;
        }
        if (const auto code = text(children, "sensorModel", block.sensorModel))
            return code;
        if (const auto code = real(children, "flyingHeight", block.flyingHeight))
            return code;
        // Asks for one image or more, with no upper limit. The images come last, so expect_end()
        // follows directly.
        const auto code = children.repeated("image", 1, lmx::c_xml_children::UNBOUNDED,
                                            [&block](const lmx::c_xml_element& element)
                                            {
                                                // A new object for each element, so no value carries
                                                // over from the image before. It joins the list only
                                                // once it has been read completely.
                                                BlockImage read;
                                                const auto c = image(element, read);
                                                if (c == lmx::ELMX_OK)
                                                    block.images.push_back(std::move(read));
                                                return c;
                                            });
        if (code != lmx::ELMX_OK)
            return code;
        return children.expect_end();
    }
};
} // namespace

// The steps mirror Reader::document and Reader::image. The single write calls are not checked
// here; the code returned by commit() decides between success and failure.
bool writeBlockFile(const std::string& path, const BlockDescription& block, std::string& error)
{
    lmx::c_xml_file_writer file(path);
    // Checked before anything is written, so that a target that cannot be opened is reported at
    // once.
    if (file.get_error() != lmx::ELMX_OK)
    {
        error = "The block file " + path +
                " cannot be written: " + lmx::get_error_description(file.get_error());
        return false;
    }
    lmx::c_xml_writer& writer = file.writer();
    writer.start_element(ROOT);
    writer.attribute("version", std::string(VERSION));
    writer.start_element("units");
    writer.element("horizontal", block.horizontalUnits);
    writer.element("vertical", block.verticalUnits);
    writer.element("angular", block.angularUnits);
    writer.end_element();
    writer.start_element("projection");
    writer.element("name", block.projectionName);
    writer.element("spheroid", block.spheroidName);
    writer.element("datum", block.datumName);
    writer.element("wkt", block.projectionWkt);
    writer.element("epsgCode", std::to_string(block.epsgCode));
    writer.end_element();
    writer.element("sensorModel", block.sensorModel);
    // Doubles go through number() because std::to_string stops at six decimals: 0.0000001 would be
    // written as 0.000000 and read back as zero.
    writer.element("flyingHeight", number(block.flyingHeight));
    for (const BlockImage& image : block.images)
    {
        writer.start_element("image");
        writer.element("index", std::to_string(image.index));
        writer.element("path", image.path);
        writer.element("focalLength", number(image.focalLength));
        writer.start_element("principalPoint");
        writer.element("x", number(image.principalPointX));
        writer.element("y", number(image.principalPointY));
        writer.end_element();
        writer.start_element("interior");
        // Produces c0 to c5, which the reader expects in the same sequence.
        for (std::size_t i = 0; i < image.interior.size(); ++i)
            writer.element(INTERIOR_NAMES[i], number(image.interior[i]));
        writer.end_element();
        writer.start_element("exterior");
        // Comes before the six orientation values, because the reader asks for it first in this
        // group.
        writer.element("given", lmx::format_boolean(image.orientationGiven));
        writer.element("x", number(image.x));
        writer.element("y", number(image.y));
        writer.element("z", number(image.z));
        writer.element("omega", number(image.omega));
        writer.element("phi", number(image.phi));
        writer.element("kappa", number(image.kappa));
        writer.end_element();
        writer.end_element();
    }
    writer.end_element();
    // Must follow the end of the root element, since the document is complete only then.
    const lmx::elmx_error code = file.commit();
    if (code != lmx::ELMX_OK)
    {
        error =
            "The block file " + path + " cannot be written: " + lmx::get_error_description(code);
        return false;
    }
    return true;
}

// On failure the caller's block keeps its former contents and only the error text is set. On
// success the block is replaced as a whole, so images it held before are gone.
bool readBlockFile(const std::string& path, BlockDescription& block, std::string& error)
{
    lmx::c_xml_reader_file reader(path);
    BlockDescription read;
    const lmx::elmx_error code = Reader::document(reader, read);
    if (code != lmx::ELMX_OK)
    {
        error = "The block file " + path + " cannot be read: " + lmx::get_error_description(code);
        // The item is added in brackets after the description, and left out when it is empty so
        // that the message does not end in "()".
        if (!reader.get_error_item().empty())
            error += " (" + reader.get_error_item() + ")";
        return false;
    }
    block = std::move(read);
    return true;
}
} // namespace IMAGINE
