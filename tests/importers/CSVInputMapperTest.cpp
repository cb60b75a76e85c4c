/*
 * Checks how an XML definition of CSV columns becomes a list of names and a matching list of
 * validators, and how both lists are written back. Most tests build a definition with a single
 * column, read it through readColumn and examine the validator that results. The others use the
 * mapper directly to cover the round trip and the failures. Names and validators belong together
 * by position. The mapper returns false on failure and keeps the reason in its error message,
 * which is wide and is narrowed for comparison.
 */
#include "importers/CSVInputMapper.h"

#include "support/ScratchFolder.h"
#include "utilities/ValidatorDouble.h"
#include "utilities/ValidatorInt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ORVANE;
using TESTING::ScratchFolder;
using UTILITIES::String;
using UTILITIES::Validator;

namespace
{
// The type is put into the XML unescaped, so a caller can pass a whole element with its bounds or
// allowed values as children.
std::string definitionOf(const std::string& optional, const std::string& type)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML><spalte><name>A</name>"
           "<optional>" +
           optional + "</optional><datentyp>" + type + "</datentyp></spalte></CSVInputXML>\n";
}

// Reads a one-column definition; fails the test when it cannot be read.
std::unique_ptr<Validator> readColumn(const ScratchFolder& scratch, const std::string& optional,
                                      const std::string& type)
{
    // Each call overwrites the same file, so the cases of one test can share a scratch folder.
    const String file = scratch.write("format.xml", definitionOf(optional, type));
    CSVInputMapper mapper;
    UTILITIES::StringList names;
    ValidatorList validators;
    EXPECT_TRUE(mapper.readDefinition(file, names, validators))
        << UTILITIES::wideToNarrow(mapper.getErrorMessage());
    // A failed read ends here too, because indexing an empty list would be undefined. Callers get
    // a null pointer and must test for it before use; a dynamic_cast of null is null again, so one
    // check after the cast is enough.
    if (validators.size() != 1)
        return nullptr;
    EXPECT_EQ(names, UTILITIES::StringList{L"A"});
    // The list owns its validators and ends with this function, so the ownership has to move out
    // to the caller.
    return std::move(validators[0]);
}
} // namespace

TEST(CSVInputMapper, DoubleColumnsGetTheirBoundsWithinTheValidatorRange)
{
    struct Case
    {
        const char* name;
        std::string type;
        double minimum;
        double maximum;
    };
    // A bound that is not given falls back to the limit of the range, -1e10 or 1e10. Reversed
    // bounds are put in order, so 5 and 1 give 1 to 5. A minimum of 1e-7 becomes 0, since it is
    // smaller than the millionth that is kept.
    const Case cases[] = {
        {"no bounds", "<double/>", -1e10, 1e10},
        {"reversed bounds", "<double><minWert>5</minWert><maxWert>1</maxWert></double>", 1, 5},
        {"only a maximum", "<double><maxWert>2.5e3</maxWert></double>", -1e10, 2500},
        {"bound finer than a millionth", "<double><minWert>1e-7</minWert></double>", 0, 1e10},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto validator = readColumn(scratch, "false", c.type);
        const auto* bounds = dynamic_cast<const UTILITIES::ValidatorDouble*>(validator.get());
        ASSERT_NE(bounds, nullptr);
        EXPECT_EQ(bounds->getMinValue(), c.minimum);
        EXPECT_EQ(bounds->getMaxValue(), c.maximum);
    }
}

TEST(CSVInputMapper, IntegerColumnsDefaultToTheWhole32BitRange)
{
    struct Case
    {
        const char* name;
        std::string type;
        int minimum;
        int maximum;
    };
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal. In the second entry the maximum stands before the minimum, so the order of the
    // elements does not matter. A bound of 99999999999 is too large for 32 bits and leaves the
    // default maximum in place.
    const Case cases[] = {
        {"no bounds", "<integer/>", -2147483647 - 1, 2147483647},
        {"both bounds", "<integer><maxWert>12</maxWert><minWert>-3</minWert></integer>", -3, 12},
        {"bound beyond 32 bits", "<integer><maxWert>99999999999</maxWert></integer>",
         -2147483647 - 1, 2147483647},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The optional element is given as "0" here and as "1" in the next test, so these numeric
        // forms must be read like "false" and "true".
        const auto validator = readColumn(scratch, "0", c.type);
        const auto* bounds = dynamic_cast<const UTILITIES::ValidatorInt*>(validator.get());
        ASSERT_NE(bounds, nullptr);
        EXPECT_EQ(bounds->getMinValue(), c.minimum);
        EXPECT_EQ(bounds->getMaxValue(), c.maximum);
        EXPECT_FALSE(bounds->isOptional());
    }
}

TEST(CSVInputMapper, OtherColumnsGetTheirValidatorKind)
{
    struct Case
    {
        const char* name;
        std::string type;
        String validatorType;
    };
    // The element name alone selects the kind. An empty pair of tags works like a self-closing
    // tag, and the text inside the time element has no effect.
    const Case cases[] = {
        {"text", "<string/>", Validator::STRING_TYPE},
        {"path", "<pfad></pfad>", Validator::PATH_TYPE},
        {"date", "<datum/>", Validator::DATE_TYPE},
        {"time", "<zeit>ignored</zeit>", Validator::TIME_TYPE},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto validator = readColumn(scratch, "1", c.type);
        ASSERT_NE(validator, nullptr);
        EXPECT_EQ(validator->getType(), c.validatorType);
        EXPECT_TRUE(validator->isOptional());
    }
}

TEST(CSVInputMapper, StringColumnAllowsItsValuesOnce)
{
    ScratchFolder scratch;
    // The part before "#" is the value and the part after it the label, so "a#Alpha" gives a with
    // label Alpha. Without "#" the value is its own label, and the second b adds nothing.
    const auto validator =
        readColumn(scratch, "false",
                   "<string><gueltigerWert>b</gueltigerWert><gueltigerWert>a#Alpha</gueltigerWert>"
                   "<gueltigerWert>b</gueltigerWert></string>");
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->getProperties(), (Validator::PropertyMap{{L"a", L"Alpha"}, {L"b", L"b"}}));
    EXPECT_TRUE(validator->validate(L"a"));
    // Only the value is valid input for the column; the label is refused.
    EXPECT_FALSE(validator->validate(L"Alpha"));

    // Writing keeps the values in ascending order, without labels.
    ValidatorList validators;
    // The list takes ownership of what it holds, so it gets a clone and the validator that was
    // read stays with this test.
    validators.push_back(validator->clone());
    CSVInputMapper mapper;
    ASSERT_TRUE(mapper.writeDefinition(scratch.path("out.xml"), {L"A"}, validators));
    EXPECT_NE(scratch.read("out.xml").find("\t\t\t<string>\n"
                                           "\t\t\t\t<gueltigerWert>a</gueltigerWert>\n"
                                           "\t\t\t\t<gueltigerWert>b</gueltigerWert>\n"
                                           "\t\t\t</string>\n"),
              std::string::npos);
}

TEST(CSVInputMapper, PathColumnAcceptsOnlyExistingAbsoluteFiles)
{
    ScratchFolder scratch;
    const auto validator = readColumn(scratch, "false", "<pfad/>");
    ASSERT_NE(validator, nullptr);
    const String existing = scratch.write("image.tif", "x");
    EXPECT_TRUE(validator->validate(existing));
    // This name matches a file in the scratch folder, but it is relative and therefore refused;
    // the last check uses an absolute path to a file that is not there.
    EXPECT_FALSE(validator->validate(L"image.tif"));
    EXPECT_FALSE(validator->validate(scratch.path("missing.tif")));
}

TEST(CSVInputMapper, ReadingFailuresLeaveBothListsEmpty)
{
    ScratchFolder scratch;
    // Well-formed XML, but with the root element of another column format, so the failure comes
    // from looking up an element and not from parsing.
    const String fixed = scratch.write(
        "fixed.xml", "<FixedColumnXML><spalte><name>A</name><optional>true</optional>"
                     "<spaltenBeginn>1</spaltenBeginn><spaltenLaenge>2</spaltenLaenge>"
                     "<datentyp><pfad/></datentyp></spalte></FixedColumnXML>");
    CSVInputMapper mapper;
    // Both lists start with an entry, because lists that were empty from the start could not show
    // that a failed read clears them.
    UTILITIES::StringList names{L"old"};
    ValidatorList validators;
    validators.push_back(UTILITIES::createValidator(Validator::STRING_TYPE, true, {}));

    EXPECT_FALSE(mapper.readDefinition(fixed, names, validators));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(validators.empty());
    EXPECT_EQ(UTILITIES::wideToNarrow(mapper.getErrorMessage()),
              "Error reading format definition file " + scratch.native("fixed.xml") +
                  ". Error Element not found.");

    EXPECT_FALSE(mapper.readDefinition(scratch.path("missing.xml"), names, validators));
    // The same mapper is used again, and the message now holds only the second failure, without
    // the text of the first.
    EXPECT_EQ(UTILITIES::wideToNarrow(mapper.getErrorMessage()),
              "Error opening format definition file " + scratch.native("missing.xml") + ".");
}

TEST(CSVInputMapper, WritesAndReadsBackEveryDescribableColumn)
{
    ScratchFolder scratch;
    ValidatorList validators;
    // The maximum of 1e12 lies outside the validator range and is held at 1e10, which is why
    // 10000000000.0 is expected in the file below.
    validators.push_back(
        UTILITIES::createValidator(Validator::DOUBLE_TYPE, true, {L"-0.5", L"1e12"}));
    validators.push_back(UTILITIES::createValidator(Validator::INTEGER_TYPE, false, {}));
    validators.push_back(UTILITIES::createValidator(Validator::STRING_TYPE, false, {}));
    validators.push_back(UTILITIES::createValidator(Validator::PATH_TYPE, true, {}));
    validators.push_back(UTILITIES::createValidator(Validator::DATE_TYPE, false, {}));
    validators.push_back(UTILITIES::createValidator(Validator::TIME_TYPE, true, {}));
    // The ampersand has to be escaped on writing and restored on reading, otherwise the names
    // would not compare equal afterwards.
    const UTILITIES::StringList names{L"D", L"I", L"S & more", L"P", L"Datum", L"Zeit"};
    CSVInputMapper mapper;
    const String file = scratch.path("out.xml");
    ASSERT_TRUE(mapper.writeDefinition(file, names, validators));
    EXPECT_EQ(scratch.read("out.xml").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<CSVInputXML>\n"
                                            "\t<spalte>\n"
                                            "\t\t<name>D</name>\n"
                                            "\t\t<optional>true</optional>\n"
                                            "\t\t<datentyp>\n"
                                            "\t\t\t<double>\n"
                                            "\t\t\t\t<minWert>-0.5</minWert>\n"
                                            "\t\t\t\t<maxWert>10000000000.0</maxWert>\n",
                                            0),
              0u);

    UTILITIES::StringList readNames;
    ValidatorList read;
    ASSERT_TRUE(mapper.readDefinition(file, readNames, read));
    EXPECT_EQ(readNames, names);
    ASSERT_EQ(read.size(), validators.size());
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i]->getType(), validators[i]->getType());
        EXPECT_EQ(read[i]->isOptional(), validators[i]->isOptional());
        // Compares what the validators report, not the texts they were created from, so the
        // limited maximum of the first column is equal on both sides.
        EXPECT_EQ(read[i]->getProperties(), validators[i]->getProperties());
    }
}

TEST(CSVInputMapper, WritingRefusesWhatItCannotDescribeAndKeepsTheFile)
{
    struct Case
    {
        const char* name;
        UTILITIES::StringList names;
        String type;
        std::string message;
    };
    // One validator is made for each case, so two names cannot match it in number. The boolean
    // column has matching numbers and fails because the format has no element for its type.
    const Case cases[] = {
        {"more names than validators",
         {L"A", L"B"},
         Validator::STRING_TYPE,
         "Column names and data types differ in number."},
        {"boolean column", {L"A"}, Validator::BOOLEAN_TYPE, "Boolean wird nicht unterstützt!"},
    };
    ScratchFolder scratch;
    // The file has content beforehand so that the loop can show that a refusal comes before the
    // target is emptied.
    const String file = scratch.write("format.xml", "previous");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ValidatorList validators;
        validators.push_back(UTILITIES::createValidator(c.type, true, {}));
        CSVInputMapper mapper;
        EXPECT_FALSE(mapper.writeDefinition(file, c.names, validators));
        EXPECT_EQ(UTILITIES::wideToNarrow(mapper.getErrorMessage()), c.message);
        EXPECT_EQ(scratch.read("format.xml"), "previous");
    }

    // One entry that holds a null pointer: the number matches the single name, so the check of the
    // counts lets it through and the missing validator itself has to be refused.
    ValidatorList none(1);
    CSVInputMapper mapper;
    EXPECT_FALSE(mapper.writeDefinition(file, {L"A"}, none));
    EXPECT_EQ(scratch.read("format.xml"), "previous");
}
