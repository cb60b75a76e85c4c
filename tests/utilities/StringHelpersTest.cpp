/*
 * Checks the text helpers against literal inputs and results: numbers, UTF-8 conversion,
 * replacing, trimming, splitting, arguments, dates and times. Larger groups loop over a table of
 * named cases, and SCOPED_TRACE puts the case name into a failure message. Out-parameters often
 * hold stale values before the call, so the tests also show whether a helper clears, keeps or
 * overwrites them on failure. Checks that count one wide character per letter are compiled only
 * without UTILITIES_NARROW_STRING.
 */
#include "utilities/StringHelpers.h"

#include "utilities/Date.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using namespace UTILITIES;

namespace
{
StringList L(std::initializer_list<const Char*> items)
{
    StringList list;
    for (const Char* item : items)
        list.emplace_back(item);
    return list;
}
} // namespace

TEST(StringHelpers, NumbersToText)
{
    EXPECT_EQ(toString(1.5), UTXT("1.500000"));
    EXPECT_EQ(toString(-0.25), UTXT("-0.250000"));
    EXPECT_EQ(toString(10.0), UTXT("10.000000"));
    EXPECT_EQ(toString(-42), UTXT("-42"));
    // 4000000000 is above the largest 32-bit int, 2147483647, so it has to be formatted as
    // unsigned; taken as a signed int it would come out negative.
    EXPECT_EQ(toString(4000000000u), UTXT("4000000000"));
    EXPECT_EQ(toString(true), UTXT("true"));
    EXPECT_EQ(toString(false), UTXT("false"));
}

TEST(StringHelpers, NumbersStayInClassicLocaleWhateverTheGlobalLocale)
{
    // A default-constructed std::locale copies the current global one, which the last line puts
    // back for the tests that follow. If the German locale is absent, its constructor throws
    // before global() runs, so the skip has nothing to restore.
    const std::locale saved;
    try
    {
        std::locale::global(std::locale("de_DE.UTF-8"));
    }
    catch (const std::runtime_error&)
    {
        GTEST_SKIP() << "de_DE.UTF-8 locale not generated on this machine";
    }
    // With German formatting this would be "1,500000", and the integer below "1.234.567".
    EXPECT_EQ(toString(1.5), UTXT("1.500000"));
    EXPECT_DOUBLE_EQ(toDouble(UTXT("2.5")), 2.5);
    EXPECT_EQ(toString(1234567), UTXT("1234567"));
    std::locale::global(saved);
}

TEST(StringHelpers, TextToNumbersAndBooleans)
{
    struct Case
    {
        const char* name;
        String text;
        int asInt;
        double asDouble;
        bool asBool;
    };
    const Case cases[] = {
        {"digits then letters", UTXT("12abc"), 12, 12.0, false},
        {"letters only", UTXT("abc"), 0, 0.0, false},
        {"leading blank", UTXT(" 2.5"), 2, 2.5, false},
        {"negative", UTXT("-7"), -7, -7.0, false},
        {"empty", UTXT(""), 0, 0.0, false},
        {"true", UTXT("true"), 0, 0.0, true},
        {"capital True", UTXT("True"), 0, 0.0, false},
        {"upper TRUE", UTXT("TRUE"), 0, 0.0, false},
        {"one", UTXT("1"), 1, 1.0, false},
        {"decimal comma is not a point", UTXT("2,5"), 2, 2.0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toInt(c.text), c.asInt);
        EXPECT_DOUBLE_EQ(toDouble(c.text), c.asDouble);
        EXPECT_EQ(toBool(c.text), c.asBool);
    }
}

TEST(StringHelpers, Utf8RoundTripIsLossless)
{
    const std::string original = "Müller ß \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";
    const String text = narrowToWide(original);
#ifndef UTILITIES_NARROW_STRING
    EXPECT_EQ(text, L"Müller ß € 日本");
    // Ten visible characters and three blanks make 13 wide characters, while the same text takes
    // 21 bytes in UTF-8.
    EXPECT_EQ(text.size(), 13u);
#endif
    std::string back;
    ASSERT_TRUE(tryWideToNarrow(text, back));
    EXPECT_EQ(back, original);
    EXPECT_EQ(wideToNarrow(text), original);
}

TEST(StringHelpers, Utf8DoesNotDependOnGlobalLocale)
{
    // The C library's own conversions follow this locale, and in "C" they do not read the two
    // bytes of ü as one character. The round trip therefore shows that the helpers do not rely on
    // it.
    std::setlocale(LC_ALL, "C");
    const std::string original = "/data/Müller.tif";
    EXPECT_EQ(wideToNarrow(narrowToWide(original)), original);
}

TEST(StringHelpers, InvalidUtf8IsReadAsWindows1252)
{
    // "Müller" and "€ 5" as a Windows program writes them.
    const std::wstring text = decodeUtf8("M\xFCller \x80 5");
    // FC cannot start a UTF-8 sequence and 80 cannot stand alone, so each byte is read as one
    // Windows-1252 character, ü and €.
    EXPECT_EQ(text, L"Müller € 5");
    // A valid sequence next to an invalid byte keeps both.
    EXPECT_EQ(decodeUtf8("\xC3\xA4\xE4"), L"ää");
    // A truncated sequence at the end.
    EXPECT_EQ(decodeUtf8("a\xC3"), L"aÃ");
    // Into a text that held more before.
    std::wstring used = L"a longer text held before";
    // A valid two-byte ü, a lone 80 and a valid four-byte sequence in one text: the fallback has
    // to work byte by byte and must not switch the whole text to Windows-1252. The result is
    // shorter than the old content, so leftovers would show in the comparison.
    const std::string bytes = "M\xC3\xBCller \x80 \xF0\x9F\x97\xBA";
    decodeUtf8(bytes.data(), bytes.size(), used);
    EXPECT_EQ(used, decodeUtf8(bytes));
    EXPECT_EQ(used, L"Müller € \U0001F5FA");
}

TEST(StringHelpers, UnencodableWideTextFailsConversion)
{
    std::string out = "previous";
    // D800 is half of a surrogate pair and has no UTF-8 form. The output must end up empty:
    // neither "previous" nor the encodable "a" in front may remain.
    EXPECT_FALSE(encodeUtf8(std::wstring(L"a") + wchar_t(0xD800) + L"b", out));
    EXPECT_TRUE(out.empty());
    // One above U+10FFFF, the last code point of Unicode.
    EXPECT_FALSE(encodeUtf8(std::wstring(1, wchar_t(0x110000)), out));
#ifndef UTILITIES_NARROW_STRING
    // wideToNarrow has no flag for failure, so it gives an empty text and not the encodable
    // beginning "/data/M", which would be a different path.
    EXPECT_EQ(wideToNarrow(std::wstring(L"/data/M") + wchar_t(0xDC00)), "");
#endif
}

TEST(StringHelpers, ReplaceAll)
{
    // Results are not searched again: "aaaa" holds two separate "aa", each becomes "a", and the
    // new "aa" stays although it matches once more.
    String text = UTXT("aaaa");
    EXPECT_TRUE(replaceAll(text, UTXT("aa"), UTXT("a")));
    EXPECT_EQ(text, UTXT("aa"));

    text = UTXT("abc");
    // The return value does not tell whether something was replaced. False means that the pair was
    // refused, because the search text is empty or equals its replacement; a search text that does
    // not occur still gives true.
    EXPECT_FALSE(replaceAll(text, UTXT("x"), UTXT("x")));
    EXPECT_EQ(text, UTXT("abc"));

    text = UTXT("a.b");
    // The replacement contains the search text, so a search that resumed inside the inserted ".."
    // would never end.
    EXPECT_TRUE(replaceAll(text, UTXT("."), UTXT("..")));
    EXPECT_EQ(text, UTXT("a..b"));

    text = UTXT("abc");
    EXPECT_TRUE(replaceAll(text, UTXT("x"), UTXT("y")));
    EXPECT_EQ(text, UTXT("abc"));
    EXPECT_FALSE(replaceAll(text, UTXT(""), UTXT("y")));
}

TEST(StringHelpers, ApplyReplacementsStopsAtFirstFailingPair)
{
    String text = UTXT("abc");
    EXPECT_TRUE(applyReplacements(text, {}));
    // Pairs are applied in order and earlier changes stay: "a" becomes "x", then "b" to "b" is
    // refused as in replaceAll, and "c" is not reached.
    EXPECT_FALSE(applyReplacements(
        text, {{UTXT("a"), UTXT("x")}, {UTXT("b"), UTXT("b")}, {UTXT("c"), UTXT("z")}}));
    EXPECT_EQ(text, UTXT("xbc"));
}

TEST(StringHelpers, TrimAndByteOrderMark)
{
    String text = UTXT("  a  ");
    EXPECT_TRUE(trim(text));
    EXPECT_EQ(text, UTXT("a"));
    text = UTXT("a b");
    EXPECT_TRUE(trim(text));
    EXPECT_EQ(text, UTXT("a b"));
    // A text of blanks alone gives false and keeps its blanks, so after a failure the caller does
    // not hold an empty text.
    text = UTXT("   ");
    EXPECT_FALSE(trim(text));
    EXPECT_EQ(text, UTXT("   "));
    // Tabs do not count as blanks: the final blank goes, the tabs at both ends stay.
    text = UTXT("\ta\t ");
    EXPECT_TRUE(trim(text));
    EXPECT_EQ(text, UTXT("\ta\t"));

    // The literal is in two pieces because a hex escape takes in the hex digits that follow; in
    // one piece, the A would become part of the last escape.
    String withMark = narrowToWide("\xEF\xBB\xBF"
                                   "A;B");
    EXPECT_TRUE(removeByteOrderMark(withMark));
    EXPECT_EQ(withMark, UTXT("A;B"));
    EXPECT_FALSE(removeByteOrderMark(withMark));
    String empty;
    EXPECT_FALSE(removeByteOrderMark(empty));
}

TEST(StringHelpers, Split)
{
    struct Case
    {
        const char* name;
        String text;
        String separator;
        bool result;
        StringList fields;
    };
    // Each separator ends a field and empty fields count, so ";" alone gives two. With "##", the
    // text "a###b" gives "a" and "b"; the third # does not end up in a field. An empty text or
    // separator gives false, and the stale entry put in by the loop must be gone then too.
    const Case cases[] = {
        {"plain", UTXT("a;b;c"), UTXT(";"), true, L({UTXT("a"), UTXT("b"), UTXT("c")})},
        {"empty field kept", UTXT("a;;b"), UTXT(";"), true, L({UTXT("a"), UTXT(""), UTXT("b")})},
        {"trailing separator", UTXT("a;"), UTXT(";"), true, L({UTXT("a"), UTXT("")})},
        {"separator alone", UTXT(";"), UTXT(";"), true, L({UTXT(""), UTXT("")})},
        {"no separator", UTXT("a"), UTXT(";"), true, L({UTXT("a")})},
        {"empty text", UTXT(""), UTXT(";"), false, {}},
        {"empty separator", UTXT("a"), UTXT(""), false, {}},
        {"long separator", UTXT("x##y"), UTXT("##"), true, L({UTXT("x"), UTXT("y")})},
        {"overlapping separator", UTXT("a###b"), UTXT("##"), true, L({UTXT("a"), UTXT("b")})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringList fields = L({UTXT("stale")});
        EXPECT_EQ(split(c.text, fields, c.separator), c.result);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(StringHelpers, SplitIntoUsedListAndInThree)
{
    // What split gives for a fresh list is the reference for a reused list and for splitInThree,
    // so the expected fields are not spelled out. Crossed with both separators, the texts range
    // from no field to more than three.
    const String texts[] = {UTXT("1.2.2010"),    UTXT(".."),    UTXT("a.b"),   UTXT("a.b.c.d"),
                            UTXT("12.10.1990."), UTXT(""),      UTXT("no"),    UTXT("x..y"),
                            UTXT("a###b###c"),   UTXT("##a##"), UTXT("a####b")};
    const String separators[] = {UTXT("."), UTXT("##")};
    for (const String& separator : separators)
        for (const String& text : texts)
        {
            SCOPED_TRACE(wideToNarrow(text + UTXT(" at ") + separator));
            StringList fresh;
            const bool split_ = split(text, fresh, separator);
            // A list that held more and longer fields before gives the same.
            StringList used =
                L({UTXT("a long stale field"), UTXT("b"), UTXT("c"), UTXT("d"), UTXT("e")});
            EXPECT_EQ(split(text, used, separator), split_);
            EXPECT_EQ(used, fresh);

            String first = UTXT("stale");
            String second;
            String third;
            // Succeeds when split finds exactly three fields: "1.2.2010" does, while "12.10.1990."
            // has a fourth, empty one. The outputs are compared on success only, so their content
            // after a failure is left open.
            const bool three = splitInThree(text, separator, first, second, third);
            EXPECT_EQ(three, fresh.size() == 3);
            if (three)
            {
                EXPECT_EQ(first, fresh[0]);
                EXPECT_EQ(second, fresh[1]);
                EXPECT_EQ(third, fresh[2]);
            }
        }
}

TEST(StringHelpers, SplitBySeparators)
{
    StringList fields;
    // No empty field appears between c and d, although ";" is in the list too; split with ";"
    // alone would give one.
    EXPECT_TRUE(splitBySeparators(UTXT("a;b,c;;d"), fields, L({UTXT(";"), UTXT(","), UTXT(";;")})));
    EXPECT_EQ(fields, L({UTXT("a"), UTXT("b"), UTXT("c"), UTXT("d")}));

    fields = L({UTXT("kept")});
    // Without separators the call succeeds and leaves the list untouched, whereas split drops old
    // entries.
    EXPECT_TRUE(splitBySeparators(UTXT("a;b"), fields, {}));
    EXPECT_EQ(fields, L({UTXT("kept")}));
}

TEST(StringHelpers, SplitFixedColumns)
{
    struct Case
    {
        const char* name;
        String line;
        std::vector<std::uint32_t> starts;
        std::vector<std::uint32_t> lengths;
        bool result;
        StringList fields;
    };
    // A column has to end within the line: 3 + 4 = 7 exceeds the 6 characters, so the call fails
    // but keeps the column cut before it. Lists of different length give no column at all. Starts
    // need not ascend: start 4 gives "ef", then start 1 gives "bc".
    const Case cases[] = {
        {"two columns", UTXT("abcdef"), {0, 3}, {3, 3}, true, L({UTXT("abc"), UTXT("def")})},
        {"line too short", UTXT("abcdef"), {0, 3}, {3, 4}, false, L({UTXT("abc")})},
        {"lists differ", UTXT("abcdef"), {0, 3}, {3}, false, {}},
        {"gap and overlap", UTXT("abcdef"), {4, 1}, {2, 2}, true, L({UTXT("ef"), UTXT("bc")})},
        {"no columns", UTXT("abc"), {}, {}, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringList fields;
        EXPECT_EQ(splitFixedColumns(c.line, fields, c.starts, c.lengths), c.result);
        EXPECT_EQ(fields, c.fields);
    }
#ifndef UTILITIES_NARROW_STRING
    // Positions count characters, so umlauts do not shift the columns.
    StringList fields;
    EXPECT_TRUE(splitFixedColumns(L"Müllerabc", fields, {0, 6}, {6, 3}));
    EXPECT_EQ(fields, L({L"Müller", L"abc"}));
#endif
}

TEST(StringHelpers, ExtractEnclosed)
{
    struct Case
    {
        const char* name;
        String text;
        bool result;
        StringList found;
    };
    // False means that the marks do not pair up, not that nothing was found: "abc" gives true and
    // no entries. In "[a[b]" a second opening comes before the closing, so nothing is taken;
    // "[a][b" fails at its end and keeps the "a".
    const Case cases[] = {
        {"two", UTXT("x[a]y[b]"), true, L({UTXT("a"), UTXT("b")})},
        {"empty text", UTXT(""), true, {}},
        {"none", UTXT("abc"), true, {}},
        {"nested opening", UTXT("[a[b]"), false, {}},
        {"unclosed", UTXT("[a"), false, {}},
        {"empty content", UTXT("[]x"), true, L({UTXT("")})},
        {"failure keeps earlier", UTXT("[a][b"), false, L({UTXT("a")})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringList found;
        EXPECT_EQ(extractEnclosed(c.text, found, UTXT("["), UTXT("]")), c.result);
        EXPECT_EQ(found, c.found);
    }
    StringList found;
    // With equal marks an opening cannot be told from a closing, so the call fails even for "|a|".
    EXPECT_FALSE(extractEnclosed(UTXT("|a|"), found, UTXT("|"), UTXT("|")));
}

TEST(StringHelpers, SplitArgument)
{
    struct Case
    {
        const char* name;
        String argument;
        bool result;
        String name_;
        String value;
    };
    // One leading dash is dropped, so "--importer" keeps the second in its name, and the first "="
    // divides name from value. A quote at either end of the value is removed even without a
    // partner, while quotes further inside stay. An argument without a dash must empty both
    // outputs, which start out stale.
    const Case cases[] = {
        {"no dash", UTXT("name=x"), false, UTXT(""), UTXT("")},
        {"empty", UTXT(""), false, UTXT(""), UTXT("")},
        {"name only", UTXT("-name"), true, UTXT("name"), UTXT("")},
        {"pair", UTXT("-key=value"), true, UTXT("key"), UTXT("value")},
        {"double dash", UTXT("--importer=CSV"), true, UTXT("-importer"), UTXT("CSV")},
        {"quoted value", UTXT("-k=\"b c\""), true, UTXT("k"), UTXT("b c")},
        {"trailing quote", UTXT("-k=b\""), true, UTXT("k"), UTXT("b")},
        {"lone quote", UTXT("-k=\""), true, UTXT("k"), UTXT("")},
        {"inner quotes stay", UTXT("-k=a\"b\"c"), true, UTXT("k"), UTXT("a\"b\"c")},
        {"second equals in value", UTXT("-k=a=b"), true, UTXT("k"), UTXT("a=b")},
        {"empty value", UTXT("-k="), true, UTXT("k"), UTXT("")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        String name = UTXT("stale"), value = UTXT("stale");
        EXPECT_EQ(splitArgument(c.argument, name, value), c.result);
        EXPECT_EQ(name, c.name_);
        EXPECT_EQ(value, c.value);
    }
}

TEST(StringHelpers, MergeQuotedArguments)
{
    struct Case
    {
        const char* name;
        StringList in;
        StringList out;
    };
    // From an opening quote up to the piece that closes it, pieces are joined with one blank, and
    // the quotes stay in the text. If no closing quote comes, the rest of the list is joined and
    // the call still succeeds.
    const Case cases[] = {
        {"split inside quotes", L({UTXT("-a=\"b"), UTXT("c\""), UTXT("-d")}),
         L({UTXT("-a=\"b c\""), UTXT("-d")})},
        {"three pieces", L({UTXT("\"x"), UTXT("y"), UTXT("z\""), UTXT("w")}),
         L({UTXT("\"x y z\""), UTXT("w")})},
        {"no quotes", L({UTXT("a"), UTXT("b")}), L({UTXT("a"), UTXT("b")})},
        {"closed in one", L({UTXT("\"a\""), UTXT("b")}), L({UTXT("\"a\""), UTXT("b")})},
        {"never closed", L({UTXT("\"a"), UTXT("b")}), L({UTXT("\"a b")})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringList arguments = c.in;
        EXPECT_TRUE(mergeQuotedArguments(arguments));
        EXPECT_EQ(arguments, c.out);
    }
}

TEST(StringHelpers, SmallTextHelpers)
{
    String text = UTXT("AbC-Z");
    toLower(text);
    EXPECT_EQ(text, UTXT("abc-z"));
#ifndef UTILITIES_NARROW_STRING
    // × (U+00D7) lies among the Latin-1 capitals, whose small forms are 32 higher; shifting it as
    // well would turn it into ÷ (U+00F7).
    text = L"ÄÖÜ×";
    toLower(text);
    EXPECT_EQ(text, L"äöü×");
#endif
    text = UTXT("a b");
    quote(text);
    EXPECT_EQ(text, UTXT("\"a b\""));
    // A blank follows each part, including the last.
    EXPECT_EQ(joinCommandLine(UTXT("modeler"), L({UTXT("-a"), UTXT("x")})), UTXT("modeler -a x "));
    EXPECT_EQ(toDateString(1, 2, 2010), UTXT("1.2.2010"));
    EXPECT_EQ(toDateString(5, 3, 2011), UTXT("5.3.2011"));
    EXPECT_EQ(toTimeString(9, 5, 3.5), UTXT("9:5:3.500000"));
}

TEST(StringHelpers, DateTextsToNumbersAndIso)
{
    struct Case
    {
        const char* name;
        String text;
        bool valid;
        int day, month, year;
        std::string iso;
    };
    // Parts are checked by range alone, so day 31 passes for February. toISODate reorders the
    // parts as typed, without padding, and returns an error message in place of a date when the
    // text is invalid; a caller that needs to know must ask parseDate.
    const Case cases[] = {
        {"leading zeros", UTXT("01.02.2010"), true, 1, 2, 2010, "2010-02-01"},
        {"no leading zeros, parts kept as typed", UTXT("1.2.2010"), true, 1, 2, 2010, "2010-2-1"},
        {"31 February passes", UTXT("31.02.2013"), true, 31, 2, 2013, "2013-02-31"},
        {"two-digit year", UTXT("1.1.13"), false, 0, 0, 0,
         "Variable  '1.1.13'  ist kein gültiges Datum! (Format: dd.mm.yyyy)"},
        {"month 13", UTXT("01.13.2013"), false, 0, 0, 0,
         "Wert für Monat ('13') außerhalb des gültigen Bereiches (1-12)."},
        {"empty", UTXT(""), false, 0, 0, 0,
         "Variable  ''  ist kein gültiges Datum! (Format: dd.mm.yyyy)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int day = -1, month = -1, year = -1;
        EXPECT_EQ(parseDate(c.text, day, month, year), c.valid);
        Date date(7, 8, 1999);
        EXPECT_EQ(parseDate(c.text, date), c.valid);
        if (c.valid)
        {
            EXPECT_EQ(day, c.day);
            EXPECT_EQ(month, c.month);
            EXPECT_EQ(year, c.year);
            EXPECT_EQ(date, Date(c.day, c.month, c.year));
        }
        else
        {
            // A failed parse must leave the caller's values as they were.
            EXPECT_EQ(day, -1);
            EXPECT_EQ(date, Date(7, 8, 1999));
        }
        EXPECT_EQ(toISODate(c.text), c.iso);
    }
}

TEST(StringHelpers, TimeTextsToNumbersAndIso)
{
    struct Case
    {
        const char* name;
        String text;
        bool valid;
        int hours, minutes;
        double seconds;
        std::string iso;
    };
    // Ranges are checked as for dates: hour 24 passes, minute 60 does not, and an invalid text
    // gives a message instead of a time.
    const Case cases[] = {
        {"with fraction", UTXT("12:00:00.00"), true, 12, 0, 0.0, "12:00:00.00"},
        {"single digits", UTXT("9:5:3.5"), true, 9, 5, 3.5, "9:5:3.5"},
        {"hour 24 passes", UTXT("24:00:00"), true, 24, 0, 0.0, "24:00:00"},
        {"two fields", UTXT("7:5"), false, 0, 0, 0.0,
         "Variable  '7:5'  ist keine gültige Zeit! (Format: hh:mm:ss.sss)"},
        {"minute 60", UTXT("10:60:00"), false, 0, 0, 0.0,
         "Wert für Minute ('60') außerhalb des gültigen Bereiches "
         "(0-59)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int hours = -1, minutes = -1;
        double seconds = -1.0;
        String h = UTXT("h"), m = UTXT("m"), s = UTXT("s");
        EXPECT_EQ(parseTime(c.text, hours, minutes, seconds), c.valid);
        EXPECT_EQ(getTimeParts(c.text, h, m, s), c.valid);
        if (c.valid)
        {
            EXPECT_EQ(hours, c.hours);
            EXPECT_EQ(minutes, c.minutes);
            EXPECT_DOUBLE_EQ(seconds, c.seconds);
            // The parts keep their spelling, so "00.00" is not rebuilt from the parsed 0.0.
            EXPECT_EQ(wideToNarrow(h + UTXT(":") + m + UTXT(":") + s), c.iso);
        }
        else
        {
            EXPECT_EQ(hours, -1);
            EXPECT_DOUBLE_EQ(seconds, -1.0);
            EXPECT_EQ(h, UTXT("h"));
        }
        EXPECT_EQ(toISOTime(c.text), c.iso);
    }
}

TEST(StringHelpers, DatePartsAndIsoDateTime)
{
    String day, month, year;
    ASSERT_TRUE(getDateParts(UTXT("17.05.2010"), day, month, year));
    EXPECT_EQ(day, UTXT("17"));
    EXPECT_EQ(month, UTXT("05"));
    EXPECT_EQ(year, UTXT("2010"));
    // The time is copied as typed and Z is appended without shifting the hour, so the result is
    // right for times that are already UTC.
    EXPECT_EQ(toISODateTime(UTXT("17.05.2010"), UTXT("12:00:00.00")), "2010-05-17T12:00:00.00Z");
}

TEST(StringHelpers, TextToNumbersReadsWhatAClassicStreamReads)
{
    // The helpers read a number at the start of the text as a classic-locale stream does; the
    // stream is the reference here.
    const char* texts[] = {"0",          "-0",          "+5",
                           "+-5",        "-+5",         "12abc",
                           " \t42",      "1e5",         "1E+05x",
                           "1e",         "2.5e-3",      ".5",
                           "-.5",        ".",           "-",
                           "1.2.3",      "007",         "2147483647",
                           "2147483648", "-2147483648", "99999999999999999999",
                           "1e400",      "0x1A",        "inf",
                           "nan",        "1,5",         "  ",
                           "9.",         "5e-400",      "3.14159265358979323846"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        std::istringstream intStream(text);
        intStream.imbue(std::locale::classic());
        int expectedInt = 0;
        // On overflow a stream stores the nearest limit and sets its fail bit: "2147483648" leaves
        // 2147483647. The reset to 0 turns that into what the helpers give for a number they
        // cannot read.
        if (!(intStream >> expectedInt))
            expectedInt = 0;
        std::istringstream doubleStream(text);
        doubleStream.imbue(std::locale::classic());
        double expectedDouble = 0.0;
        if (!(doubleStream >> expectedDouble))
            expectedDouble = 0.0;
        const String wide = narrowToWide(text);
        EXPECT_EQ(toInt(wide), expectedInt);
        EXPECT_DOUBLE_EQ(toDouble(wide), expectedDouble);
    }
}
