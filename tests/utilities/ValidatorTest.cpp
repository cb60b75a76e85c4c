/*
 * Pins the rules by which text is checked against a type: number, text, time, date, path or truth
 * value. Most tests are tables whose rows run through one loop: a validator is built from a type
 * name, an optional flag and text parameters, validate is called, and then the error message, the
 * parsed parts or the settings are compared. The order matters, since getErrorMessage, getDate,
 * getTime and getFileName report on earlier validate calls and a validator keeps state between
 * them. Other tests cover ranges, clones and paths on disk, the latter in a scratch folder.
 */
#include "utilities/Validator.h"

#include "support/ScratchFolder.h"
#include "utilities/StringHelpers.h"
#include "utilities/ValidatorBoolean.h"
#include "utilities/ValidatorDate.h"
#include "utilities/ValidatorDouble.h"
#include "utilities/ValidatorInt.h"
#include "utilities/ValidatorPath.h"
#include "utilities/ValidatorString.h"
#include "utilities/ValidatorTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace UTILITIES;

namespace
{
// ASSERT_NE works only in functions returning void, so a null validator is merely recorded here
// and still returned. The ASSERT_NE after a call to make is what stops that test before the
// pointer is used.
std::unique_ptr<Validator> make(const String& type, bool optional,
                                const StringList& parameters = {})
{
    auto validator = createValidator(type, optional, parameters);
    EXPECT_NE(validator, nullptr);
    return validator;
}
} // namespace

// The messages are compared in full, including their double blanks and the text as typed. No
// localisation is set up, so these are the texts as the validators hold them.
TEST(Validator, RejectionsLeaveTheGermanMessage)
{
    TESTING::ScratchFolder folder;
    // path() only names a file while write() creates one, which gives a path that cannot be opened
    // and one that can. Both are absolute and known only at run time, so their messages are put
    // together in the table.
    const String missing = folder.path("missing.tif");
    const String existing = folder.write("a.tif", "x");

    struct Case
    {
        const char* name;
        String type;
        bool optional;
        // The meaning depends on the type: lower and upper bound for numbers, allowed values
        // written as value#label for strings, and for paths three flags in the order UNC format
        // only, must exist, is a directory. An empty list leaves the defaults.
        StringList parameters;
        String text;
        String message;
    };
    // Which message appears shows the order of the checks. Form comes before range: "123:00:00"
    // fails as a time because its hour field is too long, while "25:00:00" is well formed and
    // fails on the hour. 3000000000 exceeds 2147483647 and counts as not convertible, not as out
    // of range. Only blanks count as empty, so a tab is refused even when optional. "c#d#e" has
    // two marks and drops out of the allowed values, leaving "a, b, " in the message.
    const Case cases[] = {
        {"double: no number",
         Validator::DOUBLE_TYPE,
         false,
         {},
         UTXT("abc"),
         UTXT("Variable:  'abc'  kann nicht zu double kovertiert werden!")},
        {"double: blanks when not optional",
         Validator::DOUBLE_TYPE,
         false,
         {},
         UTXT("  "),
         UTXT("Variable:  '  '  kann nicht zu double kovertiert werden!")},
        {"double: a tab is content even when optional",
         Validator::DOUBLE_TYPE,
         true,
         {},
         UTXT("\t"),
         UTXT("Variable:  '\t'  kann nicht zu double kovertiert werden!")},
        {"double: above the default range",
         Validator::DOUBLE_TYPE,
         false,
         {},
         UTXT("1.0000001e10"),
         UTXT("Variable  '1.0000001e10'  liegt außerhalb des gültigen Wertebereiches ('-1e+10 , "
              "1e+10')!")},
        {"double: below a set range",
         Validator::DOUBLE_TYPE,
         false,
         {UTXT("1.5"), UTXT("2.25")},
         UTXT("1.4"),
         UTXT("Variable  '1.4'  liegt außerhalb des gültigen Wertebereiches ('1.5 , 2.25')!")},
        {"integer: no number",
         Validator::INTEGER_TYPE,
         false,
         {},
         UTXT("x"),
         UTXT("Variable:  'x'  kann nicht zu int kovertiert werden!")},
        {"integer: beyond 32 bits",
         Validator::INTEGER_TYPE,
         false,
         {},
         UTXT("3000000000"),
         UTXT("Variable:  '3000000000'  kann nicht zu int kovertiert werden!")},
        {"integer: above a set range",
         Validator::INTEGER_TYPE,
         false,
         {UTXT("0"), UTXT("20000")},
         UTXT("20001"),
         UTXT("Variable  '20001'  liegt außerhalb des gültigen Wertebereiches ('0 , 20000')!")},
        {"string: empty when not optional",
         Validator::STRING_TYPE,
         false,
         {},
         UTXT(""),
         UTXT("Variable '' ist nicht optional und darf daher nicht leer sein!")},
        {"string: blanks when not optional",
         Validator::STRING_TYPE,
         false,
         {},
         UTXT("   "),
         UTXT("Variable '   ' ist nicht optional und darf daher nicht leer sein!")},
        {"string: not an allowed value",
         Validator::STRING_TYPE,
         false,
         {UTXT("a#Alpha"), UTXT("b"), UTXT("c#d#e")},
         UTXT("x"),
         UTXT("Variable 'x' entspricht keinem der gültigen Werte!\nGültige Werte: a, b, ")},
        {"string: a label is no value",
         Validator::STRING_TYPE,
         false,
         {UTXT("a#Alpha")},
         UTXT("Alpha"),
         UTXT("Variable 'Alpha' entspricht keinem der gültigen Werte!\nGültige Werte: a, ")},
        {"time: two fields",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("7:5"),
         UTXT("Variable  '7:5'  ist keine gültige Zeit! (Format: hh:mm:ss.sss)")},
        {"time: hour field too long",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("123:00:00"),
         UTXT("Variable  '123:00:00'  ist keine gültige Zeit! (Format: hh:mm:ss.sss)")},
        {"time: seconds no number",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("10:00:x"),
         UTXT("Variable  '10:00:x'  ist keine gültige Zeit! (Format: hh:mm:ss.sss)")},
        {"time: hour above 24",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("25:00:00"),
         UTXT("Wert für Stunde ('25') außerhalb des gültigen Bereiches (0-24).")},
        {"time: negative hour",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("-1:00:00"),
         UTXT("Wert für Stunde ('-1') außerhalb des gültigen Bereiches (0-24).")},
        {"time: minute 60",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("10:60:00"),
         UTXT("Wert für Minute ('60') außerhalb des gültigen Bereiches (0-59).")},
        {"time: second 60",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("10:00:60"),
         UTXT("Wert für Sekunde ('60') außerhalb des gültigen Bereiches (0-59.99..).")},
        {"time: fractional second above range",
         Validator::TIME_TYPE,
         false,
         {},
         UTXT("1:2:75.5"),
         UTXT("Wert für Sekunde ('75.5') außerhalb des gültigen Bereiches (0-59.99..).")},
        {"date: two-digit year",
         Validator::DATE_TYPE,
         false,
         {},
         UTXT("1.1.13"),
         UTXT("Variable  '1.1.13'  ist kein gültiges Datum! (Format: dd.mm.yyyy)")},
        {"date: dashes",
         Validator::DATE_TYPE,
         false,
         {},
         UTXT("2013-01-01"),
         UTXT("Variable  '2013-01-01'  ist kein gültiges Datum! (Format: dd.mm.yyyy)")},
        {"date: day 32",
         Validator::DATE_TYPE,
         false,
         {},
         UTXT("32.01.2013"),
         UTXT("Wert für Tag ('32') außerhalb des gültigen Bereiches (1-31).")},
        {"date: day 0",
         Validator::DATE_TYPE,
         false,
         {},
         UTXT("0.01.2013"),
         UTXT("Wert für Tag ('0') außerhalb des gültigen Bereiches (1-31).")},
        {"date: month 13",
         Validator::DATE_TYPE,
         false,
         {},
         UTXT("01.13.2013"),
         UTXT("Wert für Monat ('13') außerhalb des gültigen Bereiches (1-12).")},
        {"date: negative year",
         Validator::DATE_TYPE,
         false,
         {},
         UTXT("01.01.-123"),
         UTXT("Wert für Jahr ('-123') negativ.")},
        {"path: drive letter is no UNC path",
         Validator::PATH_TYPE,
         false,
         {},
         UTXT("C:\\data\\a.tif"),
         UTXT("Der Pfad 'C:\\data\\a.tif' muss im Unc-Format angegeben werden!")},
        {"path: relative path is no UNC path",
         Validator::PATH_TYPE,
         false,
         {},
         UTXT("data/a.tif"),
         UTXT("Der Pfad 'data/a.tif' muss im Unc-Format angegeben werden!")},
        {"path: folder with a file name",
         Validator::PATH_TYPE,
         false,
         {UTXT("true"), UTXT("true"), UTXT("true")},
         existing,
         UTXT("Der Pfad '") + existing + UTXT("' darf keinen Dateinamen enthalten!")},
        {"path: file without a file name",
         Validator::PATH_TYPE,
         false,
         {UTXT("true"), UTXT("false"), UTXT("false")},
         UTXT("/data/folder/"),
         UTXT("Der Pfad '/data/folder/' enthält keinen Dateinamen!")},
        {"path: UNC file that cannot be opened",
         Validator::PATH_TYPE,
         false,
         {},
         UTXT("\\\\server\\share\\missing.tif"),
         UTXT("Datei '\\\\server\\share\\missing.tif'  kann nicht gelesen werden! Stellen Sie "
              "sicher, dass die Datei vorhanden ist und das auf das Netzlaufwerk zugegriffen "
              "werden kann!")},
        {"path: absolute file that does not exist",
         Validator::PATH_TYPE,
         false,
         {},
         missing,
         UTXT("Datei '") + missing +
             UTXT("'  kann nicht gelesen werden! Stellen Sie sicher, dass die Datei vorhanden ist "
                  "und das auf das Netzlaufwerk zugegriffen werden kann!")},
        {"boolean: capital True",
         Validator::BOOLEAN_TYPE,
         false,
         {},
         UTXT("True"),
         UTXT("Variable 'True' ist kein gültiger Wahrheitswert! (Gültige Werte: true, false)")},
        {"boolean: empty although optional",
         Validator::BOOLEAN_TYPE,
         true,
         {},
         UTXT(""),
         UTXT("Variable '' ist kein gültiger Wahrheitswert! (Gültige Werte: true, false)")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new validator for each row, because the error text outlives a call and could otherwise
        // stem from the row before.
        auto validator = make(c.type, c.optional, c.parameters);
        ASSERT_NE(validator, nullptr);
        EXPECT_FALSE(validator->validate(c.text));
        EXPECT_EQ(validator->getErrorMessage(), c.message);
    }
}

TEST(Validator, AcceptsValuesWithinTheRules)
{
    struct Case
    {
        const char* name;
        String type;
        bool optional;
        StringList parameters;
        String text;
    };
    // Bounds belong to the range: 1e10, -1e10 and 2.25 pass at the very edge, as does -2147483648.
    // Day and month are checked separately, so 31.02.2013 passes with a day within 1-31. Emptiness
    // is settled before the allowed values, which lets an optional empty string pass although only
    // "a" is allowed. A path starting with a slash satisfies the UNC rule just as one starting
    // with two backslashes does; a relative path needs that rule switched off.
    const Case cases[] = {
        {"double: empty when optional", Validator::DOUBLE_TYPE, true, {}, UTXT("")},
        {"double: blanks when optional", Validator::DOUBLE_TYPE, true, {}, UTXT("   ")},
        {"double: upper default bound", Validator::DOUBLE_TYPE, false, {}, UTXT("1e10")},
        {"double: lower default bound", Validator::DOUBLE_TYPE, false, {}, UTXT("-1e10")},
        {"double: bound of a set range",
         Validator::DOUBLE_TYPE,
         false,
         {UTXT("1.5"), UTXT("2.25")},
         UTXT("2.25")},
        {"integer: smallest 32-bit number",
         Validator::INTEGER_TYPE,
         false,
         {},
         UTXT("-2147483648")},
        {"string: any non-blank text", Validator::STRING_TYPE, false, {}, UTXT(" x ")},
        {"string: allowed value",
         Validator::STRING_TYPE,
         false,
         {UTXT("a#Alpha"), UTXT("b")},
         UTXT("a")},
        {"string: empty when optional, with allowed values",
         Validator::STRING_TYPE,
         true,
         {UTXT("a")},
         UTXT("")},
        {"time: hour 24", Validator::TIME_TYPE, false, {}, UTXT("24:00:00")},
        {"time: single digits and fraction", Validator::TIME_TYPE, false, {}, UTXT("0:0:59.999")},
        {"date: no leading zeros", Validator::DATE_TYPE, false, {}, UTXT("1.1.2013")},
        {"date: 31 February", Validator::DATE_TYPE, false, {}, UTXT("31.02.2013")},
        {"path: absolute folder",
         Validator::PATH_TYPE,
         false,
         {UTXT("true"), UTXT("true"), UTXT("true")},
         UTXT("/data/folder/")},
        {"path: UNC folder",
         Validator::PATH_TYPE,
         false,
         {UTXT("true"), UTXT("false"), UTXT("true")},
         UTXT("\\\\server\\share\\folder\\")},
        {"path: relative file without UNC rule",
         Validator::PATH_TYPE,
         false,
         {UTXT("false"), UTXT("false"), UTXT("false")},
         UTXT("data/a.tif")},
        {"path: empty when optional", Validator::PATH_TYPE, true, {}, UTXT("")},
        {"boolean: true", Validator::BOOLEAN_TYPE, false, {}, UTXT("true")},
        {"boolean: false", Validator::BOOLEAN_TYPE, false, {}, UTXT("false")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto validator = make(c.type, c.optional, c.parameters);
        ASSERT_NE(validator, nullptr);
        // The message is streamed only when the check fails; it is then the reason for the
        // refusal, narrowed because test output is narrow text.
        EXPECT_TRUE(validator->validate(c.text)) << wideToNarrow(validator->getErrorMessage());
    }
}

// Accepting a text does not clear the message of an earlier refusal. Callers must go by the return
// value of validate and not by whether a message is present.
TEST(Validator, AcceptingKeepsThePreviousErrorText)
{
    auto validator = make(Validator::INTEGER_TYPE, false);
    EXPECT_FALSE(validator->validate(UTXT("x")));
    const String message = validator->getErrorMessage();
    EXPECT_TRUE(validator->validate(UTXT("5")));
    EXPECT_EQ(validator->getErrorMessage(), message);
}

TEST(Validator, CreatedByTypeNameWithTheGivenTypeAndFlag)
{
    // Every name the list offers must be one createValidator knows, so adding a type to one of the
    // two alone fails here.
    for (const String& type : getValidatorTypes())
    {
        SCOPED_TRACE(wideToNarrow(type));
        auto validator = make(type, false);
        ASSERT_NE(validator, nullptr);
        EXPECT_EQ(validator->getType(), type);
        // The boolean validator is always optional.
        EXPECT_EQ(validator->isOptional(), type == Validator::BOOLEAN_TYPE);
    }
    // Names are matched exactly: an unknown one and one that differs only in case both give a null
    // pointer, not an exception or a default validator.
    EXPECT_EQ(createValidator(UTXT("eFooValidator"), false, {}), nullptr);
    EXPECT_EQ(createValidator(UTXT("estringvalidator"), false, {}), nullptr);
}

// The names are spelled out here, whereas other tests use the constants and would follow a changed
// spelling without failing. The lists are compared position by position, so a new order fails too.
TEST(Validator, TypeNamesInDialogOrder)
{
    const StringList expected = {UTXT("eStringValidator"),  UTXT("eDoubleValidator"),
                                 UTXT("eIntegerValidator"), UTXT("ePathValidator"),
                                 UTXT("eDateValidator"),    UTXT("eTimeValidator"),
                                 UTXT("eBooleanValidator")};
    EXPECT_EQ(getValidatorTypes(), expected);
}

// Bounds are taken only as a pair. With three parameters none is used: the range is neither 1 to 2
// nor 1 to 3 but that of a 32-bit integer.
TEST(ValidatorInt, WrongNumberOfBoundsKeepsTheWholeRange)
{
    auto validator = make(Validator::INTEGER_TYPE, false, {UTXT("1"), UTXT("2"), UTXT("3")});
    auto* integer = dynamic_cast<ValidatorInt*>(validator.get());
    ASSERT_NE(integer, nullptr);
    // Written as a subtraction because 2147483648 does not fit into an int and the minus sign is
    // applied only after the literal has its type.
    EXPECT_EQ(integer->getMinValue(), -2147483647 - 1);
    EXPECT_EQ(integer->getMaxValue(), 2147483647);
}

// setRange puts the bounds in order, limits them to the default range and returns false if one of
// them is no number.
TEST(ValidatorDouble, SetRangeSwapsClampsAndFallsBack)
{
    ValidatorDouble validator(Validator::DOUBLE_TYPE, false);
    EXPECT_TRUE(validator.setRange(UTXT("5"), UTXT("1")));
    EXPECT_DOUBLE_EQ(validator.getMinValue(), 1.0);
    EXPECT_DOUBLE_EQ(validator.getMaxValue(), 5.0);

    // -1e12 and 2e11 lie outside the default range and are cut to -1e10 and 1e10, which still
    // counts as success. Bounds are read more leniently than values: the blank and the "km" are
    // skipped here, while validate refuses "12.5 m".
    EXPECT_TRUE(validator.setRange(UTXT("-1e12"), UTXT(" 2e11 km")));
    EXPECT_DOUBLE_EQ(validator.getMinValue(), -1e10);
    EXPECT_DOUBLE_EQ(validator.getMaxValue(), 1e10);

    // One unreadable bound discards both: "1" could be used, yet the whole default range returns
    // instead of the 1 to 5 or the cut range set before. The message names both texts and does not
    // say which one failed.
    EXPECT_FALSE(validator.setRange(UTXT("x"), UTXT("1")));
    EXPECT_DOUBLE_EQ(validator.getMinValue(), -1e10);
    EXPECT_DOUBLE_EQ(validator.getMaxValue(), 1e10);
    EXPECT_EQ(validator.getErrorMessage(),
              UTXT("Variablen:  'x'  und/oder  '1'  können nicht zu double kovertiert werden!"));
}

TEST(ValidatorInt, SetRangeSwapsAndFallsBack)
{
    // The constructor orders its bounds like setRange, so "10" and "-3" become -3 to 10.
    ValidatorInt validator(Validator::INTEGER_TYPE, UTXT("10"), UTXT("-3"), false);
    EXPECT_EQ(validator.getMinValue(), -3);
    EXPECT_EQ(validator.getMaxValue(), 10);

    // As with doubles, the readable "1" is dropped together with the other bound, and the range
    // grows to the full 32 bits. After a false return the validator is therefore wider than
    // before, not unchanged.
    EXPECT_FALSE(validator.setRange(UTXT("1"), UTXT("")));
    EXPECT_EQ(validator.getMinValue(), -2147483647 - 1);
    EXPECT_EQ(validator.getMaxValue(), 2147483647);
    EXPECT_EQ(validator.getErrorMessage(),
              UTXT("Variablen:  '1'  und/oder  ''  können nicht zu int kovertiert werden!"));
}

TEST(Validator, PropertiesAsText)
{
    struct Case
    {
        const char* name;
        String type;
        StringList parameters;
        // For numbers and paths the keys are fixed setting names; for strings each key is an
        // allowed value and the entry its label.
        Validator::PropertyMap expected;
    };
    // A later parameter for the same value wins: "b" comes first without a label and "b#Beta" then
    // gives it one, while "c#d#e" is left out. Path flags count as true only when written "true",
    // so "TRUE" yields false. One flag instead of three is the wrong number, so the "false" is
    // ignored and the defaults true, true, false remain. Date takes no parameters and ignores the
    // "x".
    const Case cases[] = {
        {"double defaults",
         Validator::DOUBLE_TYPE,
         {},
         {{UTXT("minValue"), UTXT("-10000000000.000000")},
          {UTXT("maxValue"), UTXT("10000000000.000000")}}},
        {"integer range",
         Validator::INTEGER_TYPE,
         {UTXT("0"), UTXT("20000")},
         {{UTXT("minValue"), UTXT("0")}, {UTXT("maxValue"), UTXT("20000")}}},
        {"string values with labels",
         Validator::STRING_TYPE,
         {UTXT("b"), UTXT("a#Alpha"), UTXT("b#Beta"), UTXT("c#d#e")},
         {{UTXT("a"), UTXT("Alpha")}, {UTXT("b"), UTXT("Beta")}}},
        {"path flags",
         Validator::PATH_TYPE,
         {UTXT("false"), UTXT("TRUE"), UTXT("true")},
         {{UTXT("onlyUNCFormat"), UTXT("false")},
          {UTXT("fileDirMustExist"), UTXT("false")},
          {UTXT("isDirectory"), UTXT("true")}}},
        {"path defaults",
         Validator::PATH_TYPE,
         {UTXT("false")},
         {{UTXT("onlyUNCFormat"), UTXT("true")},
          {UTXT("fileDirMustExist"), UTXT("true")},
          {UTXT("isDirectory"), UTXT("false")}}},
        {"date", Validator::DATE_TYPE, {UTXT("x")}, {}},
        {"time", Validator::TIME_TYPE, {}, {}},
        {"boolean", Validator::BOOLEAN_TYPE, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make(c.type, false, c.parameters)->getProperties(), c.expected);
    }
}

TEST(Validator, DescriptionsForTheSettingsDialogs)
{
    // The expected lines are compared in order, type and optional flag first and then the rules of
    // the type.
    struct Case
    {
        const char* name;
        String type;
        bool optional;
        StringList parameters;
        StringList expected;
    };
    // A string value is shown by its label where it has one: "a#Alpha" appears as Alpha and "b" as
    // itself. Doubles are written with six decimals, so 0.5 becomes 0.500000. The path lines run
    // in the opposite order to the parameters: directory, existence, UNC format. The boolean row
    // passes false and still expects "Optional: true".
    const Case cases[] = {
        {"double",
         Validator::DOUBLE_TYPE,
         true,
         {UTXT("0.5"), UTXT("2")},
         {UTXT("Datatype: Double"), UTXT("Optional: true"), UTXT("minimal Value: 0.500000"),
          UTXT("maximal Value: 2.000000")}},
        {"integer",
         Validator::INTEGER_TYPE,
         false,
         {UTXT("0"), UTXT("80")},
         {UTXT("Datatype: Integer"), UTXT("Optional: false"), UTXT("minimal Value: 0"),
          UTXT("maximal Value: 80")}},
        {"string with labels",
         Validator::STRING_TYPE,
         false,
         {UTXT("a#Alpha"), UTXT("b"), UTXT("c#d#e")},
         {UTXT("Datatype: String"), UTXT("Optional: false"), UTXT("Possible value: Alpha"),
          UTXT("Possible value: b")}},
        {"string without restriction",
         Validator::STRING_TYPE,
         false,
         {},
         {UTXT("Datatype: String"), UTXT("Optional: false"), UTXT("No data restriction")}},
        {"path",
         Validator::PATH_TYPE,
         false,
         {},
         {UTXT("Datatype: Path"), UTXT("Optional: false"), UTXT("Directories Only: false"),
          UTXT("File must exist: true"), UTXT("UNC format: true")}},
        {"time",
         Validator::TIME_TYPE,
         false,
         {},
         {UTXT("Datatype: Time"), UTXT("Optional: false"), UTXT("Format: hh:mm:ss.sss")}},
        {"date",
         Validator::DATE_TYPE,
         true,
         {},
         {UTXT("Datatype: Date"), UTXT("Optional: true"), UTXT("Format: dd.mm.yyyy")}},
        {"boolean",
         Validator::BOOLEAN_TYPE,
         false,
         {},
         {UTXT("Datatype: Boolean"), UTXT("Optional: true")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make(c.type, c.optional, c.parameters)->getDescription(), c.expected);
    }
}

TEST(Validator, ClonesAreIndependentCopies)
{
    // The bounds are given in the wrong order, so the original holds 0.1234567 to 1.25. Its clone
    // gets the lower one rounded to 0.123457, which is why the copy is compared with that number
    // and not with the original's.
    ValidatorDouble original(Validator::DOUBLE_TYPE, UTXT("1.25"), UTXT("0.1234567"), true);
    auto clone = original.clone();
    // Changed after cloning and before the copy is looked at: had the two shared their range, the
    // copy would now show 100 to 200.
    original.setRange(UTXT("100"), UTXT("200"));
    // clone() returns a pointer to the base type; the cast proves that the copy is a
    // ValidatorDouble and gives access to its bounds.
    auto* copy = dynamic_cast<ValidatorDouble*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isOptional());
    EXPECT_EQ(copy->getType(), Validator::DOUBLE_TYPE);
    // Bounds travel as six-decimal text.
    EXPECT_DOUBLE_EQ(copy->getMinValue(), 0.123457);
    EXPECT_DOUBLE_EQ(copy->getMaxValue(), 1.25);

    ValidatorString values(Validator::STRING_TYPE, {UTXT("a#Alpha")}, false);
    auto stringClone = values.clone();
    // Replacing the values of the original must leave the clone with its own list: it goes on
    // accepting "a" and refusing "z".
    values.setValues({UTXT("z")});
    EXPECT_TRUE(stringClone->validate(UTXT("a")));
    EXPECT_FALSE(stringClone->validate(UTXT("z")));

    ValidatorPath path(Validator::PATH_TYPE, UTXT("false"), UTXT("false"), UTXT("true"), true);
    // A path has to be accepted first, otherwise there would be no parsed file name whose copying
    // could be checked. The clone takes over the last path along with the flags.
    ASSERT_TRUE(path.validate(UTXT("/data/images/")));
    auto pathClone = path.clone();
    EXPECT_EQ(pathClone->getProperties(), path.getProperties());
    EXPECT_TRUE(pathClone->isOptional());
    // The cast to a reference throws std::bad_cast on a wrong type, so no null check is needed as
    // with the pointer cast above.
    EXPECT_EQ(dynamic_cast<ValidatorPath&>(*pathClone).getFileName().getFullPath(),
              path.getFileName().getFullPath());

    // The validator cloned here is a temporary that is gone after this statement, so the checks
    // below work on a copy that must stand on its own.
    auto boolean = make(Validator::BOOLEAN_TYPE, false)->clone();
    EXPECT_EQ(boolean->getType(), Validator::BOOLEAN_TYPE);
    EXPECT_TRUE(boolean->isOptional());
}

// The getters give text, not numbers: "07" keeps its zero and "5" does not gain one. A refusal
// clears the three parts together, so the hour of "10:60:00" is gone too although only the minute
// is out of range.
TEST(ValidatorTime, KeepsThePartsAsTypedUntilARejection)
{
    ValidatorTime validator(Validator::TIME_TYPE, false);
    ASSERT_TRUE(validator.validate(UTXT("07:5:03.250")));
    EXPECT_EQ(validator.getHours(), UTXT("07"));
    EXPECT_EQ(validator.getMinutes(), UTXT("5"));
    EXPECT_EQ(validator.getSeconds(), UTXT("03.250"));
    EXPECT_FALSE(validator.validate(UTXT("10:60:00")));
    EXPECT_EQ(validator.getHours(), UTXT(""));
    EXPECT_EQ(validator.getMinutes(), UTXT(""));
    EXPECT_EQ(validator.getSeconds(), UTXT(""));
    // A clone made after a refusal is still able to check the next text.
    EXPECT_TRUE(validator.clone()->validate(UTXT("1:2:3")));
}

TEST(ValidatorDate, KeepsThePartsAsTypedUntilARejection)
{
    ValidatorDate validator(Validator::DATE_TYPE, false);
    ASSERT_TRUE(validator.validate(UTXT("01.2.2010")));
    EXPECT_EQ(validator.getDay(), UTXT("01"));
    EXPECT_EQ(validator.getMonth(), UTXT("2"));
    EXPECT_EQ(validator.getYear(), UTXT("2010"));
    // Refused for its form, the two-digit year, before a range is looked at; the parts of the
    // accepted date must be gone all the same.
    EXPECT_FALSE(validator.validate(UTXT("1.1.13")));
    EXPECT_EQ(validator.getDay(), UTXT(""));
    EXPECT_EQ(validator.getMonth(), UTXT(""));
    EXPECT_EQ(validator.getYear(), UTXT(""));
}

// Each call says whether it read a value: an accepted text gives its numbers, a refused or a
// blank optional text none, whatever an earlier call read.
TEST(ValidatorDate, GivesTheDateOfTheLastCallOnly)
{
    // accepted and hasDate are kept apart because a blank optional text is accepted without giving
    // a date.
    struct Case
    {
        const char* text;
        bool optional;
        bool accepted;
        bool hasDate;
        Date date;
    };
    // " 7.12.0987" shows that a leading blank is skipped and that the zero is dropped in the
    // number, giving the year 987. 31.02.2013 comes back as 31, 2, 2013 and is not moved into
    // March, so a caller who needs a day that exists has to check the calendar itself.
    const Case cases[] = {
        {"01.2.2010", false, true, true, Date(1, 2, 2010)},
        {" 7.12.0987", false, true, true, Date(7, 12, 987)},
        {"31.02.2013", false, true, true, Date(31, 2, 2013)},
        {"32.01.2010", false, false, false, Date()},
        {"1.1.13", false, false, false, Date()},
        {"   ", true, true, false, Date()},
        {"", true, true, false, Date()},
        {"", false, false, false, Date()},
    };
    // These two serve the whole table on purpose: a date left over from an earlier call could not
    // show up with a new validator for each row.
    ValidatorDate optional(Validator::DATE_TYPE, true);
    ValidatorDate mandatory(Validator::DATE_TYPE, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ValidatorDate& validator = c.optional ? optional : mandatory;
        // A date read before must not show through.
        ASSERT_TRUE(validator.validate(UTXT("05.06.2007")));
        EXPECT_EQ(validator.validate(toString(c.text)), c.accepted);
        // No row expects 9.9.9999, so if getDate returned true without writing its argument, the
        // comparison below would fail.
        Date date(9, 9, 9999);
        EXPECT_EQ(validator.getDate(date), c.hasDate);
        if (c.hasDate)
            EXPECT_EQ(date, c.date);
    }
}

// Same pattern as for the date: two validators shared by the rows, a good time read before each
// one, and a flag for whether a value came out.
TEST(ValidatorTime, GivesTheTimeOfTheLastCallOnly)
{
    struct Case
    {
        const char* text;
        bool optional;
        bool accepted;
        bool hasTime;
        Time time;
    };
    // The numbers are those of the typed fields: "03.250" gives 3.25 seconds, and 24:00:00 stays
    // hour 24 instead of turning into hour 0. The refused rows cover one time out of range and one
    // with a missing field.
    const Case cases[] = {
        {"07:5:03.250", false, true, true, Time(7, 5, 3.25)},
        {"24:00:00", false, true, true, Time(24, 0, 0.0)},
        {"0:0:59.999", false, true, true, Time(0, 0, 59.999)},
        {"10:60:00", false, false, false, Time()},
        {"1:2", false, false, false, Time()},
        {" ", true, true, false, Time()},
        {"", false, false, false, Time()},
    };
    ValidatorTime optional(Validator::TIME_TYPE, true);
    ValidatorTime mandatory(Validator::TIME_TYPE, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ValidatorTime& validator = c.optional ? optional : mandatory;
        // Leaves 11:22:33 in the validator, so a refused or blank row that still gave a time would
        // be noticed.
        ASSERT_TRUE(validator.validate(UTXT("11:22:33")));
        EXPECT_EQ(validator.validate(toString(c.text)), c.accepted);
        // The start value 1:01:01 differs from the expected times, so a getTime that reports
        // success without writing is caught.
        Time time(1, 1, 1.0);
        EXPECT_EQ(validator.getTime(time), c.hasTime);
        if (c.hasTime)
            EXPECT_EQ(time, c.time);
    }
}

TEST(ValidatorPath, AcceptsAnExistingFileAndRejectsAFolderInItsPlace)
{
    TESTING::ScratchFolder folder;
    folder.write("image.tif", "x");
    // A folder whose name looks like a file with an extension; what is on disk has to decide, not
    // the name.
    std::filesystem::create_directory(folder.native("folder.d"));

    ValidatorPath validator(Validator::PATH_TYPE, false);
    const String file = folder.path("image.tif");
    EXPECT_TRUE(validator.validate(file)) << wideToNarrow(validator.getErrorMessage());
    EXPECT_EQ(validator.getFileName().getFullPath(), file);
    EXPECT_EQ(validator.getFileName().getExtension(), UTXT("tif"));

    // The message is about the missing file name and not about a file that cannot be read, so the
    // folder is recognised before an attempt to open it is reported.
    EXPECT_FALSE(validator.validate(folder.path("folder.d")));
    EXPECT_EQ(validator.getErrorMessage(),
              UTXT("Der Pfad '") + folder.path("folder.d") + UTXT("' enthält keinen Dateinamen!"));
}

// What exists on disk decides whether the last part of a path is a file or a folder; if nothing
// exists there, the kind that was asked for decides.
TEST(ValidatorPath, FileOrFolderIsWhatExistsOnDiskNotADotInTheName)
{
    TESTING::ScratchFolder folder;
    folder.write("opt/conv/mxd2shape", "#!/bin/sh\n");
    folder.write("opt/v1.2/contrast", "#!/bin/sh\n");
    folder.write("Tools 1.2/a.txt", "x");
    std::filesystem::create_directory(folder.native("plain"));
    struct Case
    {
        const char* name;
        std::string relative;
        bool mustExist;
        bool isDirectory;
        String message; // empty: accepted
        // Expected split of the path, relative to the scratch folder; a folder ends with a slash
        // and leaves fileName empty.
        std::string directory;
        std::string fileName;
    };
    // Builds the expected refusal around the full path, which is known only once the scratch
    // folder exists.
    const auto refused = [&](const std::string& relative, const char* tail)
    { return UTXT("Der Pfad '") + folder.path(relative) + narrowToWide(tail); };
    // "out v2.0" does not exist and a folder is asked for, so the whole text becomes the directory
    // and the ".0" is no extension. "protocol" does not exist either, but a file is asked for, so
    // it becomes the file name. "plain" exists as a folder and is refused as a file even though
    // the file need not exist, and the program mxd2shape is refused as a folder because it is a
    // file on disk.
    const Case cases[] = {
        {"program without extension", "opt/conv/mxd2shape", true, false, String(), "opt/conv/",
         "mxd2shape"},
        {"program in a folder with a dot", "opt/v1.2/contrast", true, false, String(), "opt/v1.2/",
         "contrast"},
        {"new file without extension", "protocol", false, false, String(), "", "protocol"},
        {"existing folder where a file is asked", "plain", false, false,
         refused("plain", "' enthält keinen Dateinamen!"), "plain/", ""},
        {"folder with a dot", "Tools 1.2", true, true, String(), "Tools 1.2/", ""},
        {"new folder with a dot", "out v2.0", false, true, String(), "out v2.0/", ""},
        {"new folder without a dot", "out", false, true, String(), "out/", ""},
        {"program where a folder is asked", "opt/conv/mxd2shape", false, true,
         refused("opt/conv/mxd2shape", "' darf keinen Dateinamen enthalten!"), "opt/conv/",
         "mxd2shape"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The constructor takes its flags as text, in the order UNC format only, must exist, is a
        // directory.
        ValidatorPath validator(Validator::PATH_TYPE, UTXT("true"), toString(c.mustExist),
                                toString(c.isDirectory), false);
        EXPECT_EQ(validator.validate(folder.path(c.relative)), c.message.empty());
        if (!c.message.empty())
        {
            EXPECT_EQ(validator.getErrorMessage(), c.message);
        }
        // Checked for refused rows as well: the path is split and kept even then, whereas the time
        // and date validators clear their parts on a refusal.
        EXPECT_EQ(validator.getFileName().getDirectory(),
                  folder.path() + UTXT("/") + narrowToWide(c.directory));
        EXPECT_EQ(validator.getFileName().getFileName(), narrowToWide(c.fileName));
    }
}

TEST(ValidatorPath, NamedPipeIsRejectedAtOnce)
{
    TESTING::ScratchFolder folder;
    // Opening a named pipe for reading normally waits until another process opens it for writing,
    // and here nobody does. The call is asserted because without a pipe the test would merely
    // check a missing file.
    ASSERT_EQ(::mkfifo(folder.native("pipe.csv").c_str(), 0600), 0);
    ValidatorPath validator(Validator::PATH_TYPE, false);
    // A blocking open of the pipe would hold the test: the alarm ends it instead.
    ::alarm(10);
    // The alarm is cancelled right after this call; left running, its signal would end the process
    // in the middle of a later test.
    EXPECT_FALSE(validator.validate(folder.path("pipe.csv")));
    ::alarm(0);
    // rfind with position 0 looks for the text at the very start only, so this checks how the
    // message begins.
    EXPECT_EQ(validator.getErrorMessage().rfind(UTXT("Datei '"), 0), 0u);
}

// An accepted blank text does not touch the stored path. getFileName therefore may belong to an
// earlier call, and a caller has to look at the text itself to know whether it held a path.
TEST(ValidatorPath, OptionalEmptyTextLeavesTheLastPath)
{
    ValidatorPath validator(Validator::PATH_TYPE, UTXT("true"), UTXT("false"), UTXT("true"), true);
    ASSERT_TRUE(validator.validate(UTXT("/data/images/")));
    EXPECT_TRUE(validator.validate(UTXT("  ")));
    EXPECT_EQ(validator.getFileName().getDirectory(), UTXT("/data/images/"));
    // The flags come from the constructor and are not changed by validate.
    EXPECT_TRUE(validator.isDirectory());
    EXPECT_FALSE(validator.mustExist());
}

// A number, date or time must use up the whole text apart from surrounding blanks or tabs; reading
// the valid beginning and dropping the rest is not enough.
TEST(Validator, NumbersDatesAndTimesMustBeTheWholeText)
{
    struct Case
    {
        const char* name;
        // Owning the validator makes Case impossible to copy. The plain array is built in place,
        // whereas a std::vector filled from a braced list would have to copy its elements.
        std::unique_ptr<Validator> validator;
        String text;
        bool valid;
        String message;
    };
    // Each refused text except "inf" begins with something a lenient parser would take: 48.15,
    // 12.5, or the 1 of "1e". "85.9" is not cut to 85, and "12.7" with bounds 0 to 12 is reported
    // as not convertible rather than cut to 12 and accepted. The tab before -2.5e3 is skipped
    // because a number follows, unlike a tab on its own.
    Case cases[] = {
        {"double with letters after it", make(Validator::DOUBLE_TYPE, false), UTXT("48.15abc"),
         false, UTXT("Variable:  '48.15abc'  kann nicht zu double kovertiert werden!")},
        {"date with a letter in the day", make(Validator::DATE_TYPE, false), UTXT("1x.5.2010"),
         false, UTXT("Variable  '1x.5.2010'  ist kein gültiges Datum! (Format: dd.mm.yyyy)")},
        {"time with a letter in the seconds", make(Validator::TIME_TYPE, false), UTXT("10:15:0x"),
         false, UTXT("Variable  '10:15:0x'  ist keine gültige Zeit! (Format: hh:mm:ss.sss)")},
        {"decimal in an integer column", make(Validator::INTEGER_TYPE, false), UTXT("85.9"), false,
         UTXT("Variable:  '85.9'  kann nicht zu int kovertiert werden!")},
        {"integer with blanks around it", make(Validator::INTEGER_TYPE, false), UTXT(" 12 "), true,
         String()},
        {"double with a tab before it", make(Validator::DOUBLE_TYPE, false), UTXT("\t-2.5e3"), true,
         String()},
        {"integer with a plus sign", make(Validator::INTEGER_TYPE, false), UTXT("+7"), true,
         String()},
        {"double written as inf", make(Validator::DOUBLE_TYPE, false), UTXT("inf"), false,
         UTXT("Variable:  'inf'  kann nicht zu double kovertiert werden!")},
        {"double with a unit after it", make(Validator::DOUBLE_TYPE, false), UTXT("12.5 m"), false,
         UTXT("Variable:  '12.5 m'  kann nicht zu double kovertiert werden!")},
        {"fraction in a bounded integer column",
         make(Validator::INTEGER_TYPE, false, {UTXT("0"), UTXT("12")}), UTXT("12.7"), false,
         UTXT("Variable:  '12.7'  kann nicht zu int kovertiert werden!")},
        {"double with an exponent mark only", make(Validator::DOUBLE_TYPE, false), UTXT("1e"),
         false, UTXT("Variable:  '1e'  kann nicht zu double kovertiert werden!")},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.validator->validate(c.text), c.valid);
        // The message is compared for refused rows only, since accepting a text does not set one.
        if (!c.valid)
            EXPECT_EQ(c.validator->getErrorMessage(), c.message);
    }
    // " 12 " is taken as the number 12: the bounds see it.
    auto bounded = make(Validator::INTEGER_TYPE, false, {UTXT("12"), UTXT("12")});
    // With both bounds at 12 a single number passes, so the two calls show that the blanks are
    // removed and the value itself is compared.
    EXPECT_TRUE(bounded->validate(UTXT(" 12 ")));
    EXPECT_FALSE(bounded->validate(UTXT(" 13 ")));
}
