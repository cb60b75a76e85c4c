/*
 * Stores a geometric model as an XML file and reads it back through lmx. The element order is
 * fixed and spelled out twice, in writeModelFile with its helpers and in Reader, so a change to
 * one needs the same change in the other. Polynomial models hold a forward and a reverse
 * polynomial; the other kinds hold RPC coefficients with an elevation source, or ground control
 * points, and optionally a refinement. Reading goes into a fresh description that replaces the
 * caller's only when the whole document has been accepted.
 */
#include "lmx/lmx.h"
#include "platform/imagine/GeometricModel.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace IMAGINE
{
namespace
{
// Root element name, shared by writing and reading.
constexpr const char* ROOT = "geometricModel";

// The words are the ones Reader::document compares against. A kind added to the enumeration
// without a case here would be written as "sar".
const char* kindName(ModelDescription::Kind kind)
{
    switch (kind)
    {
    case ModelDescription::Kind::Polynomial:
        return "polynomial";
    case ModelDescription::Kind::RPC:
        return "rpc";
    case ModelDescription::Kind::SAR:
        break;
    }
    return "sar";
}

// Shortest text that reads back as the same double.
std::string number(double value)
{
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // ignores the locale, so the decimal sign is always a point, and it writes no terminating
    // zero: the end comes from the result.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Joins with single spaces, the form that Reader::parseReals splits again: 1.5, -2 and 0.25 become
// "1.5 -2 0.25". An empty list gives an empty text.
std::string numbers(const std::vector<double>& values)
{
    std::string text;
    for (const double value : values)
    {
        if (!text.empty())
            text += ' ';
        text += number(value);
    }
    return text;
}

// Leaves out the order, which writePolynomials writes once for the pair.
void writePolynomial(lmx::c_xml_writer& writer, const char* name, const Polynomial& p)
{
    writer.start_element(name);
    writer.element("offsetX", number(p.offsetX));
    writer.element("offsetY", number(p.offsetY));
    writer.element("scale", number(p.scale));
    writer.element("x", numbers(p.x));
    writer.element("y", numbers(p.y));
    writer.end_element();
}

// Only the forward order is written, and reading gives it to both polynomials, so the reverse one
// has to have the same order.
void writePolynomials(lmx::c_xml_writer& writer, const char* name, const ModelDescription& d)
{
    writer.start_element(name);
    writer.element("order", std::to_string(d.forward.order));
    writePolynomial(writer, "forward", d.forward);
    writePolynomial(writer, "reverse", d.reverse);
    writer.end_element();
}

// Reading: every step returns 0 or the lmx code; `item` names the element concerned.
struct Reader
{
    // Takes the next child, which has to have this name, and its text. The cursor in children
    // moves on, so the calls have to follow the order of the elements in the file.
    lmx::elmx_error text(lmx::c_xml_children& children, const char* name, std::string& value)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        return child.get_text(value);
    }
    // Like text, for a single number. A refused value may already be stored in the target, which
    // does no harm because readModelFile discards the whole description on failure.
    lmx::elmx_error real(lmx::c_xml_children& children, const char* name, double& value)
    {
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.check_attributes())
            return code;
        if (const auto code = child.get_double(value))
            return code;
        // INF and NaN are XML numbers, but no model holds them, and the writer cannot write them.
        return std::isfinite(value) ? lmx::ELMX_OK : child.error(lmx::ELMX_BAD_VALUE_FORMAT);
    }
    // Splits at any white space, line breaks included, and refuses the element at the first token
    // that is not a finite number. It does not judge how many numbers there are; an empty text
    // gives an empty list. Callers check the count.
    static lmx::elmx_error parseReals(const lmx::c_xml_element& element, const std::string& text,
                                      std::vector<double>& values)
    {
        values.clear();
        std::istringstream stream(text);
        std::string token;
        while (stream >> token)
        {
            double value = 0.0;
            if (lmx::parse_double(token, value) != lmx::ELMX_OK || !std::isfinite(value))
                return element.error(lmx::ELMX_BAD_VALUE_FORMAT);
            values.push_back(value);
        }
        return lmx::ELMX_OK;
    }
    // An empty list passes here; whether the coefficients are acceptable is decided by isValid in
    // polynomial.
    lmx::elmx_error reals(lmx::c_xml_children& children, const char* name,
                          std::vector<double>& values)
    {
        std::string all;
        lmx::c_xml_element child;
        if (const auto code = children.expect(name, child))
            return code;
        if (const auto code = child.get_text(all))
            return code;
        return parseReals(child, all, values);
    }
    // The order comes from the enclosing element, since it is stored once for the pair.
    lmx::elmx_error polynomial(const lmx::c_xml_element& element, unsigned order, Polynomial& p)
    {
        if (const auto code = element.expect_content())
            return code;
        lmx::c_xml_children children(element);
        p.order = order;
        if (const auto code = real(children, "offsetX", p.offsetX))
            return code;
        if (const auto code = real(children, "offsetY", p.offsetY))
            return code;
        if (const auto code = real(children, "scale", p.scale))
            return code;
        if (const auto code = reals(children, "x", p.x))
            return code;
        if (const auto code = reals(children, "y", p.y))
            return code;
        if (const auto code = children.expect_end())
            return code;
        // Checked last, when order, offsets, scale and both coefficient lists are in place.
        return p.isValid() ? lmx::ELMX_OK : element.error(lmx::ELMX_BAD_VALUE_FORMAT);
    }
    // Reads the pair for a "polynomial" and for a "refinement" element alike, into the same two
    // members. A document can hold only one of the two, so neither overwrites the other.
    lmx::elmx_error polynomials(const lmx::c_xml_element& element, ModelDescription& d)
    {
        if (const auto code = element.expect_content())
            return code;
        lmx::c_xml_children children(element);
        lmx::c_xml_element child;
        if (const auto code = children.expect("order", child))
            return code;
        long long order = 0;
        // The limits 1 and 30 also make the later conversion to unsigned lossless.
        if (const auto code = child.get_integer(order, 1, 30))
            return code;
        if (const auto code = children.expect("forward", child))
            return code;
        if (const auto code = polynomial(child, static_cast<unsigned>(order), d.forward))
            return code;
        if (const auto code = children.expect("reverse", child))
            return code;
        if (const auto code = polynomial(child, static_cast<unsigned>(order), d.reverse))
            return code;
        return children.expect_end();
    }

    // Walks the document once from front to back, returning at the first deviation. Members read
    // up to then stay set in d, so it has to be a description that can be thrown away.
    lmx::elmx_error document(lmx::c_xml_reader& reader, ModelDescription& d)
    {
        lmx::c_xml_element root;
        if (const auto code = reader.expect_root(ROOT, root))
            return code;
        if (const auto code = root.check_attributes())
            return code;
        if (const auto code = root.expect_content())
            return code;
        lmx::c_xml_children children(root);
        std::string kind;
        if (const auto code = text(children, "title", d.title))
            return code;
        lmx::c_xml_element child;
        if (const auto code = children.expect("kind", child))
            return code;
        if (const auto code = child.get_text(kind))
            return code;
        // Case and spelling have to match exactly; another word is an error, not a default.
        if (kind == "polynomial")
            d.kind = ModelDescription::Kind::Polynomial;
        else if (kind == "rpc")
            d.kind = ModelDescription::Kind::RPC;
        else if (kind == "sar")
            d.kind = ModelDescription::Kind::SAR;
        else
            return child.error(lmx::ELMX_VALUE_NOT_ENUMERATED);
        if (const auto code = text(children, "mapUnits", d.mapUnits))
            return code;
        if (const auto code = children.expect("projection", child))
            return code;
        {
            // The nested elements get a cursor of their own, while the outer one stays behind
            // "projection" and goes on with the next sibling.
            lmx::c_xml_children projection(child);
            if (const auto code = text(projection, "name", d.projectionName))
                return code;
            if (const auto code = text(projection, "spheroid", d.spheroidName))
                return code;
            if (const auto code = text(projection, "datum", d.datumName))
                return code;
            if (const auto code = text(projection, "wkt", d.projectionWkt))
                return code;
            if (const auto code = projection.expect_end())
                return code;
        }
        // A polynomial model ends after its pair: a "fileToMap", "rpc", "gcps" or "refinement"
        // element after it is refused by expect_end.
        if (d.kind == ModelDescription::Kind::Polynomial)
        {
            if (const auto code = children.expect("polynomial", child))
                return code;
            if (const auto code = polynomials(child, d))
                return code;
            return children.expect_end();
        }
        // When the element is absent the cursor stays where it is and d.fileToMap remains unset,
        // which tells "no affine" from one whose coefficients are zero.
        if (children.optional("fileToMap", child))
        {
            std::vector<double> values;
            std::string all;
            if (const auto code = child.get_text(all))
                return code;
            if (const auto code = parseReals(child, all, values))
                return code;
            // The copy below has no bound of its own, so the count has to be exact before it runs.
            if (values.size() != 6)
                return child.error(lmx::ELMX_BAD_VALUE_FORMAT);
            AffineCoefficients affine;
            std::copy(values.begin(), values.end(), affine.begin());
            d.fileToMap = affine;
        }
        // For the kinds "rpc" and "sar" it is the element present that selects the branch:
        // coefficients first, else control points. Having neither is an error.
        if (children.optional("rpc", child))
        {
            if (const auto code = child.check_attributes())
                return code;
            if (const auto code = child.expect_content())
                return code;
            lmx::c_xml_children items(child);
            // At least one coefficient is required, which agrees with the writer: it writes this
            // element only for a non-empty list. Each item is a name and value pair, appended in
            // file order.
            const auto code = items.repeated("coefficient", 1, lmx::c_xml_children::UNBOUNDED,
                                             [this, &d](const lmx::c_xml_element& item)
                                             {
                                                 if (const auto c = item.check_attributes())
                                                     return c;
                                                 if (const auto c = item.expect_content())
                                                     return c;
                                                 lmx::c_xml_children pair(item);
                                                 std::string key;
                                                 std::string value;
                                                 if (const auto c = text(pair, "name", key))
                                                     return c;
                                                 if (const auto c = text(pair, "value", value))
                                                     return c;
                                                 // The value stays text and is not checked as a
                                                 // number, so it is written back exactly as it was
                                                 // read.
                                                 d.rpc.emplace_back(key, value);
                                                 return pair.expect_end();
                                             });
            if (code != lmx::ELMX_OK)
                return code;
            if (const auto c = items.expect_end())
                return c;
            // The elevation is a sibling that follows "rpc", not a part of it, and is mandatory
            // after it.
            if (const auto c = children.expect("elevation", child))
                return c;
            if (const auto c = child.check_attributes())
                return c;
            if (const auto c = child.expect_content())
                return c;
            lmx::c_xml_children elevation(child);
            if (const auto c = text(elevation, "source", d.elevationSource))
                return c;
            // The source decides which single element follows: "file" needs a file name,
            // "constant" a height. The member that does not apply keeps its initial value.
            if (d.elevationSource == "file")
            {
                if (const auto c = text(elevation, "file", d.elevationFile))
                    return c;
            }
            else if (d.elevationSource == "constant")
            {
                if (const auto c = real(elevation, "height", d.elevation))
                    return c;
            }
            else
                return child.error(lmx::ELMX_VALUE_NOT_ENUMERATED);
            if (const auto c = elevation.expect_end())
                return c;
        }
        else if (children.optional("gcps", child))
        {
            if (const auto code = child.check_attributes())
                return code;
            if (const auto code = child.expect_content())
                return code;
            lmx::c_xml_children points(child);
            if (const auto code = text(points, "wkt", d.gcpWkt))
                return code;
            // Three points are the fewest that determine an affine map, which has six unknowns and
            // gets two equations from each point.
            const auto code = points.repeated(
                "gcp", 3, lmx::c_xml_children::UNBOUNDED,
                [this, &d](const lmx::c_xml_element& item)
                {
                    if (const auto c = item.check_attributes())
                        return c;
                    std::vector<double> values;
                    std::string all;
                    if (const auto c = item.get_text(all))
                        return c;
                    if (const auto c = parseReals(item, all, values))
                        return c;
                    if (values.size() != 5)
                        return item.error(lmx::ELMX_BAD_VALUE_FORMAT);
                    d.gcps.push_back({values[0], values[1], values[2], values[3], values[4]});
                    return lmx::ELMX_OK;
                });
            if (code != lmx::ELMX_OK)
                return code;
            if (const auto c = points.expect_end())
                return c;
        }
        else
            return root.error(lmx::ELMX_MANDATORY_ELEMENT_MISSING);
        // Uses the forward and reverse members, which are otherwise empty for these kinds. The
        // refined flag is set only once both have been read, and it is what makes the writer put
        // the element out again.
        if (children.optional("refinement", child))
        {
            if (const auto code = polynomials(child, d))
                return code;
            d.refined = true;
        }
        return children.expect_end();
    }
};
} // namespace

// Returns false with a message when the file cannot be opened or cannot be committed; error is
// left alone on success. The description is not checked against the reader's rules here, so the
// caller has to supply one that satisfies them.
bool writeModelFile(const std::string& path, const ModelDescription& d, std::string& error)
{
    lmx::c_xml_file_writer file(path);
    if (file.get_error() != lmx::ELMX_OK)
    {
        error = "The model file " + path +
                " cannot be written: " + lmx::get_error_description(file.get_error());
        return false;
    }
    lmx::c_xml_writer& writer = file.writer();
    writer.start_element(ROOT);
    writer.element("title", d.title);
    writer.element("kind", std::string(kindName(d.kind)));
    writer.element("mapUnits", d.mapUnits);
    writer.start_element("projection");
    writer.element("name", d.projectionName);
    writer.element("spheroid", d.spheroidName);
    writer.element("datum", d.datumName);
    writer.element("wkt", d.projectionWkt);
    writer.end_element();
    // For a polynomial model the fileToMap, rpc, gcps and refined members are not written.
    if (d.kind == ModelDescription::Kind::Polynomial)
        writePolynomials(writer, "polynomial", d);
    else
    {
        if (d.fileToMap)
            writer.element("fileToMap",
                           numbers(std::vector<double>(d.fileToMap->begin(), d.fileToMap->end())));
        // A non-empty coefficient list takes precedence: control points in the same description
        // are then not written.
        if (!d.rpc.empty())
        {
            writer.start_element("rpc");
            for (const auto& [key, value] : d.rpc)
            {
                writer.start_element("coefficient");
                writer.element("name", key);
                writer.element("value", value);
                writer.end_element();
            }
            writer.end_element();
            writer.start_element("elevation");
            writer.element("source", d.elevationSource);
            // Any source other than "file" is written with a height. The reader accepts only
            // "file" and "constant", so the source has to be one of these two for the file to be
            // readable.
            if (d.elevationSource == "file")
                writer.element("file", d.elevationFile);
            else
                writer.element("height", number(d.elevation));
            writer.end_element();
        }
        else
        {
            // The reader asks for three or more points, so d.gcps has to hold at least three when
            // there are no coefficients.
            writer.start_element("gcps");
            writer.element("wkt", d.gcpWkt);
            for (const auto& point : d.gcps)
                writer.element("gcp",
                               numbers({point.pixel, point.line, point.x, point.y, point.z}));
            writer.end_element();
        }
        if (d.refined)
            writePolynomials(writer, "refinement", d);
    }
    // Closes the root; each start_element above has its own end_element, and all of them have to
    // be closed before the commit.
    writer.end_element();
    // Between opening and this call no result is looked at, so a failure while writing has to show
    // in the code returned here. Without the commit the writing is not finished.
    const lmx::elmx_error code = file.commit();
    if (code != lmx::ELMX_OK)
    {
        error =
            "The model file " + path + " cannot be written: " + lmx::get_error_description(code);
        return false;
    }
    return true;
}

// On failure the caller's description is unchanged and error holds the file, the reason and, when
// the reader knows it, the element concerned.
bool readModelFile(const std::string& path, ModelDescription& description, std::string& error)
{
    lmx::c_xml_reader_file reader(path);
    // A fresh object, so nothing of an earlier model, such as a refinement or old control points,
    // can remain beside what the file holds.
    ModelDescription read;
    Reader walk;
    const lmx::elmx_error code = walk.document(reader, read);
    if (code != lmx::ELMX_OK)
    {
        error = "The model file " + path + " cannot be read: " + lmx::get_error_description(code);
        if (!reader.get_error_item().empty())
            error += " (" + reader.get_error_item() + ")";
        return false;
    }
    // Reached only after the closing expect_end, so a document with a surplus element at its end
    // never gets here.
    description = std::move(read);
    return true;
}
} // namespace IMAGINE
