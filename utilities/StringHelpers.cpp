/*
 * Converts between the program's text type and UTF-8, numbers, booleans, dates and times, and
 * edits, splits and joins text. UTILITIES_NARROW_STRING decides whether the text type is already
 * UTF-8, in which case the conversions are plain copies, or wide text that goes through decodeUtf8
 * and encodeUtf8. Decoding accepts any bytes, while encoding can fail. Many functions write
 * through reference parameters and report success as a bool; what the outputs hold after a failure
 * differs from one to the next. Date and time texts are taken apart by the validators, whose parts
 * are then converted or rearranged.
 */
#include "StringHelpers.h"

#include "Date.h"
#include "NumberText.h"
#include "ValidatorDate.h"
#include "ValidatorTime.h"

#include <array>
#include <charconv>
#include <locale>
#include <sstream>

namespace UTILITIES
{
// toBool compares with this text exactly, so "True" or "1" reads as false.
const String TRUE_TEXT = UTXT("true");
const String FALSE_TEXT = UTXT("false");

namespace
{
// Windows-1252 code points of the bytes 0x80..0x9F; the five bytes that the code page leaves
// undefined map to the C1 control of the same value, as Windows itself does.
constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 takes entry 0, the euro sign 0x20AC. Bytes outside the table's range have the same
// value in Unicode, so they pass through.
char32_t cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return CP1252_HIGH[byte - 0x80];
    return byte;
}

// Length and code point of the valid UTF-8 sequence at pos, or 0 when none starts there.
std::size_t decodeUtf8Sequence(const char* bytes, std::size_t size, std::size_t pos,
                               char32_t& codePoint)
{
    // The lead byte gives the length and the first payload bits, and each following byte adds six
    // more. codePoint may be overwritten even when the result is 0, so callers must not use it
    // then.
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (b0 < 0x80)
    {
        codePoint = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0)
    {
        length = 2;
        codePoint = b0 & 0x1F;
        // The smallest code point that needs this length. It lets the final check reject overlong
        // forms such as C0 80, which would otherwise decode to 0 in two bytes.
        minimum = 0x80;
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
        length = 3;
        codePoint = b0 & 0x0F;
        minimum = 0x800;
    }
    else if ((b0 & 0xF8) == 0xF0)
    {
        length = 4;
        codePoint = b0 & 0x07;
        minimum = 0x10000;
    }
    else
        return 0;
    // A sequence cut off by the end of the data is invalid; this also keeps the loop below from
    // reading past size.
    if (pos + length > size)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto b = static_cast<unsigned char>(bytes[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    // Surrogates and values above 0x10FFFF are not characters, even when their bits are well
    // formed.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isScalarValue(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Expects a scalar value, which encodeUtf8 checks beforehand. For 0x20AC the three-byte branch
// gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

template <typename T> String integerToString(T value)
{
    // The longest 64-bit value takes 20 characters with its sign, so 32 always suffice and the
    // error code needs no check. The String is built from a pointer pair, which widens the ASCII
    // digits in the wide build.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return String(buffer.data(), result.ptr);
}

template <typename T> T readNumber(const String& text)
{
    T value{};
    // A failed read gives zero, so callers cannot tell it from a text that really says 0.
    if (!readNumberPrefix(text, value))
        return T{};
    return value;
}

String::size_type countOccurrences(const String& text, Char c)
{
    String::size_type count = 0;
    for (Char ch : text)
        if (ch == c)
            ++count;
    return count;
}
} // namespace

String toString(double value)
{
    const std::string text = fixedText(value, 6);
    return String(text.begin(), text.end());
}

String toString(int value) { return integerToString(value); }
String toString(unsigned int value) { return integerToString(value); }
String toString(long value) { return integerToString(value); }
String toString(unsigned long value) { return integerToString(value); }
String toString(long long value) { return integerToString(value); }
String toString(unsigned long long value) { return integerToString(value); }
String toString(bool value) { return value ? TRUE_TEXT : FALSE_TEXT; }
// Without this overload a string literal would convert to bool in preference to std::string and
// come out as "true". Null gives the empty text.
String toString(const char* text) { return narrowToWide(text ? std::string(text) : std::string()); }
String toString(const std::string& text) { return narrowToWide(text); }

int toInt(const String& text) { return readNumber<int>(text); }
long long toInt64(const String& text) { return readNumber<long long>(text); }
double toDouble(const String& text) { return readNumber<double>(text); }
bool toBool(const String& text) { return text == TRUE_TEXT; }

// Decodes valid UTF-8 and takes every other byte as Windows-1252, so mixed input never fails. The
// bytes 41 C3 A4 80 become "Aä€": C3 A4 is a valid pair, while 80 cannot start a sequence.
void decodeUtf8(const char* bytes, std::size_t size, std::wstring& out)
{
    // Never more units than bytes.
    out.resize(size);
    wchar_t* units = out.data();
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < size)
    {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        char32_t codePoint = byte;
        std::size_t length = 1;
        if (byte >= 0x80)
        {
            length = decodeUtf8Sequence(bytes, size, pos, codePoint);
            if (length == 0)
            {
                // Only the one offending byte is consumed, so decoding picks up again at the very
                // next byte. codePoint is set anew because the failed attempt may have changed it.
                codePoint = cp1252ToUnicode(byte);
                length = 1;
            }
        }
        units[count++] = static_cast<wchar_t>(codePoint);
        pos += length;
    }
    // Cuts off the units that multi-byte sequences left unused.
    out.resize(count);
}

std::wstring decodeUtf8(const std::string& bytes)
{
    std::wstring out;
    decodeUtf8(bytes.data(), bytes.size(), out);
    return out;
}

bool encodeUtf8(const std::wstring& text, std::string& out)
{
    out.clear();
    // Built aside, so that a surrogate or an out-of-range unit in the middle leaves out empty
    // instead of holding half a text.
    std::string result;
    result.reserve(text.size());
    for (wchar_t w : text)
    {
        const auto c = static_cast<char32_t>(w);
        if (!isScalarValue(c))
            return false;
        appendUtf8(result, c);
    }
    out = std::move(result);
    return true;
}

#ifdef UTILITIES_NARROW_STRING
String narrowToWide(const std::string& text) { return text; }

bool tryWideToNarrow(const String& text, std::string& out)
{
    out = text;
    return true;
}
#else
String narrowToWide(const std::string& text) { return decodeUtf8(text); }

bool tryWideToNarrow(const String& text, std::string& out) { return encodeUtf8(text, out); }
#endif

// Drops the success flag: in the wide build, text that cannot be encoded comes back empty. Use
// tryWideToNarrow where that must be told from empty input.
std::string wideToNarrow(const String& text)
{
    std::string out;
    tryWideToNarrow(text, out);
    return out;
}

void toLower(String& text)
{
    for (Char& c : text)
    {
        // In the narrow build only ASCII letters change, because the bytes from 0x80 up are parts
        // of UTF-8 sequences and must stay as they are.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<Char>(c + ('a' - 'A'));
#ifndef UTILITIES_NARROW_STRING
        // Latin-1 capitals À..Þ, except the multiplication sign.
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            c = static_cast<Char>(c + 0x20);
#endif
    }
}

// Quotes already inside the text are not escaped.
void quote(String& text) { text = UTXT("\"") + text + UTXT("\""); }

bool replaceAll(String& text, const String& search, const String& replacement)
{
    // An empty search text would match at every position, and the loop below would never end.
    if (search == replacement || search.empty())
        return false;
    String::size_type pos = text.find(search);
    while (pos != String::npos)
    {
        text.replace(pos, search.size(), replacement);
        // Continues behind the inserted text, so a replacement that contains the search text is
        // not replaced again: "a" to "aa" turns "a" into "aa" and stops. The result is true even
        // when nothing was found.
        pos = text.find(search, pos + replacement.size());
    }
    return true;
}

bool applyReplacements(String& text, const ReplacementList& replacements)
{
    // Later pairs see the result of earlier ones: a to b followed by b to c turns "a" into "c". A
    // pair that replaceAll refuses ends the run, and the replacements made so far stay.
    for (const auto& [search, replacement] : replacements)
        if (!replaceAll(text, search, replacement))
            return false;
    return true;
}

// Removes spaces only, not tabs or line breaks. Text that is empty or all spaces is left unchanged
// and gives false.
bool trim(String& text)
{
    const auto first = text.find_first_not_of(Char(' '));
    if (first == String::npos)
        return false;
    const auto last = text.find_last_not_of(Char(' '));
    text = text.substr(first, last - first + 1);
    return true;
}

bool removeByteOrderMark(String& text)
{
#ifdef UTILITIES_NARROW_STRING
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    {
        text.erase(0, 3);
        return true;
    }
#else
    // After decoding, the three UTF-8 bytes of the mark are the single character 0xFEFF.
    if (!text.empty() && text.front() == 0xFEFF)
    {
        text.erase(0, 1);
        return true;
    }
#endif
    return false;
}

// Empty fields are kept: "a;b;" at ";" gives "a", "b" and "". Neither text nor separator may be an
// element of list, since the list is overwritten while both are still being read.
bool split(const String& text, StringList& list, const String& separator)
{
    if (text.empty() || separator.empty())
    {
        list.clear();
        return false;
    }
    // The list's texts are overwritten in place: a list split into again and again keeps their
    // storage.
    std::size_t count = 0;
    const auto put = [&](String::size_type start, String::size_type length)
    {
        if (count < list.size())
            list[count].assign(text, start, length);
        else
            list.emplace_back(text, start, length);
        ++count;
    };
    // Most separators are one character, found faster as such.
    const bool single = separator.size() == 1;
    const auto find = [&](String::size_type from)
    { return single ? text.find(separator.front(), from) : text.find(separator, from); };
    String::size_type start = 0;
    String::size_type pos = find(0);
    while (pos != String::npos)
    {
        put(start, pos - start);
        start = pos + separator.size();
        pos = find(start);
    }
    // The last field starts after the last occurrence found from the end, so that a separator
    // that overlaps itself ("a§§§§b" at "§§§") does not leave a piece of itself in the field.
    const auto last = single ? text.rfind(separator.front()) : text.rfind(separator);
    // In "a§§§§b" the forward search matches at 1 and would start the last field at 4, giving
    // "§b". The search from the end matches at 2, so the field starts at 5 and is "b". Without a
    // separator the whole text is the only field.
    put(last == String::npos ? 0 : last + separator.size(), String::npos);
    // Drops fields left over from an earlier, longer split.
    list.resize(count);
    return true;
}

// Succeeds only with exactly two separators, and leaves the outputs untouched otherwise. text must
// not be the same object as first or second, because they are written while text is still needed.
bool splitInThree(const String& text, const String& separator, String& first, String& second,
                  String& third)
{
    if (text.empty() || separator.empty())
        return false;
    const auto one = text.find(separator);
    if (one == String::npos)
        return false;
    const auto two = text.find(separator, one + separator.size());
    if (two == String::npos || text.find(separator, two + separator.size()) != String::npos)
        return false;
    first.assign(text, 0, one);
    // For "12:34:56" the separators stand at 2 and 5, so the middle part starts at 3 and has 5 - 2
    // - 1 = 2 characters.
    second.assign(text, one + separator.size(), two - one - separator.size());
    // As split takes the last field.
    third.assign(text, text.rfind(separator) + separator.size(), String::npos);
    return true;
}

// Rewrites the further separators to the first one and then splits once: "a,b;c" with ";" and ","
// becomes "a;b;c" and gives three fields. Without separators the list stays as it was and the
// result is true.
bool splitBySeparators(const String& text, StringList& list, const StringList& separators)
{
    if (separators.empty())
        return true;
    String copy = text;
    for (std::size_t i = 1; i < separators.size(); ++i)
    {
        const String& separator = separators[i];
        // A further separator that occurs inside the first would be found again after every
        // replacement; such a separator is left alone.
        if (separator.empty() || separators.front().find(separator) != String::npos)
            continue;
        String::size_type pos = copy.find(separator);
        while (pos != String::npos)
        {
            copy.replace(pos, separator.size(), separators.front());
            // Searches from the front again, because the inserted separator can form a new
            // occurrence together with the text before it.
            pos = copy.find(separator);
        }
    }
    return split(copy, list, separators.front());
}

bool splitFixedColumns(const String& line, StringList& list,
                       const std::vector<std::uint32_t>& starts,
                       const std::vector<std::uint32_t>& lengths)
{
    list.clear();
    if (starts.size() != lengths.size())
        return false;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        // Added in 64 bits, since the sum of two 32-bit numbers could wrap and pass the length
        // check. Once end fits into the line, the start does too, so substr cannot throw.
        const auto end = static_cast<std::uint64_t>(starts[i]) + lengths[i];
        if (line.size() < end)
            return false;
        list.push_back(line.substr(starts[i], lengths[i]));
    }
    return true;
}

// Collects the pieces between the delimiters: "[a][b]" gives "a" and "b". Text outside them is
// skipped. On failure the list keeps the pieces found before the faulty place.
bool extractEnclosed(const String& text, StringList& list, const String& opening,
                     const String& closing)
{
    list.clear();
    if (text.empty())
        return true;
    String::size_type pos = 0;
    while (true)
    {
        const auto open = text.find(opening, pos);
        if (open == String::npos)
            return true;
        const auto close = text.find(closing, open);
        if (close == String::npos)
            return false;
        const auto contentStart = open + opening.size();
        const auto nextOpen = text.find(opening, contentStart);
        // Refuses nested openings and delimiters that overlap. With "-->" and "->" the closing is
        // found inside the opening, before the content starts; identical delimiters fail the same
        // way.
        if ((nextOpen != String::npos && nextOpen < close) || contentStart >= text.size() ||
            contentStart > close)
            return false;
        list.push_back(text.substr(contentStart, close - contentStart));
        pos = close + closing.size();
        if (pos >= text.size())
            return true;
    }
}

// Takes "-name=value" or "-name" apart; for -out="a b" the name is out and the value is a b.
// argument must not be the same object as name or value, which are cleared first.
bool splitArgument(const String& argument, String& name, String& value)
{
    name.clear();
    value.clear();
    if (argument.empty() || argument.front() != Char('-'))
        return false;
    const auto equals = argument.find(Char('='));
    if (equals == String::npos)
    {
        name = argument.substr(1);
        return true;
    }
    name = argument.substr(1, equals - 1);
    String::size_type start = equals + 1;
    String::size_type end = argument.size();
    if (start < end && argument[start] == Char('"'))
        ++start;
    // Compared with the advanced start, so that a value consisting of one lone quote is not
    // stripped at both ends.
    if (end > start && argument[end - 1] == Char('"'))
        --end;
    if (start < end)
        value = argument.substr(start, end - start);
    return true;
}

// Rejoins arguments that were cut at spaces inside quotes: -a="x, y and z" become -a="x y z". The
// quotes stay in the text, and a quote that is never closed draws in all the remaining arguments.
bool mergeQuotedArguments(StringList& arguments)
{
    StringList kept;
    bool inside = false;
    for (const String& argument : arguments)
    {
        const bool wasInside = inside;
        // An odd number of quotes opens or closes a quoted stretch; an even number leaves the
        // state alone. The earlier state decides about joining, so the argument with the closing
        // quote is still appended.
        if (countOccurrences(argument, Char('"')) % 2 == 1)
            inside = !inside;
        if (wasInside && !kept.empty())
            kept.back() += UTXT(" ") + argument;
        else
            kept.push_back(argument);
    }
    arguments = std::move(kept);
    return true;
}

// Adds no quotes, so arguments with spaces must already carry them. The line ends with a space.
String joinCommandLine(const String& program, const StringList& arguments)
{
    String line = program + UTXT(" ");
    for (const String& argument : arguments)
        line += argument + UTXT(" ");
    return line;
}

// The parts are not padded, so 5, 3, 2024 gives "5.3.2024". They must not be negative, because the
// cast to unsigned would wrap.
String toDateString(int day, int month, int year)
{
    return toString(static_cast<unsigned int>(day)) + UTXT(".") +
           toString(static_cast<unsigned int>(month)) + UTXT(".") +
           toString(static_cast<unsigned int>(year));
}

String toTimeString(int hours, int minutes, double seconds)
{
    return toString(static_cast<unsigned int>(hours)) + UTXT(":") +
           toString(static_cast<unsigned int>(minutes)) + UTXT(":") + toString(seconds);
}

// The validator splits the text, and its parts are read only after it has accepted it. On failure
// the outputs keep their old values.
bool getTimeParts(const String& text, String& hours, String& minutes, String& seconds)
{
    ValidatorTime validator(Validator::TIME_TYPE, false);
    if (!validator.validate(text))
        return false;
    hours = validator.getHours();
    minutes = validator.getMinutes();
    seconds = validator.getSeconds();
    return true;
}

bool parseTime(const String& text, int& hours, int& minutes, double& seconds)
{
    String hoursText, minutesText, secondsText;
    if (!getTimeParts(text, hoursText, minutesText, secondsText))
        return false;
    hours = toInt(hoursText);
    minutes = toInt(minutesText);
    seconds = toDouble(secondsText);
    return true;
}

bool getDateParts(const String& text, String& day, String& month, String& year)
{
    ValidatorDate validator(Validator::DATE_TYPE, false);
    if (!validator.validate(text))
        return false;
    day = validator.getDay();
    month = validator.getMonth();
    year = validator.getYear();
    return true;
}

bool parseDate(const String& text, int& day, int& month, int& year)
{
    String dayText, monthText, yearText;
    if (!getDateParts(text, dayText, monthText, yearText))
        return false;
    day = toInt(dayText);
    month = toInt(monthText);
    year = toInt(yearText);
    return true;
}

// The date is touched only after the whole text was parsed, so a rejected text leaves it as it
// was.
bool parseDate(const String& text, Date& date)
{
    int day = 0, month = 0, year = 0;
    if (!parseDate(text, day, month, year))
        return false;
    date.setDay(day);
    date.setMonth(month);
    date.setYear(year);
    return true;
}

// For a rejected text the result is the validator's error message in place of a date. The parts
// are joined as the validator supplies them, without padding added here.
std::string toISODate(const String& date)
{
    ValidatorDate validator(Validator::DATE_TYPE, false);
    if (!validator.validate(date))
        return wideToNarrow(validator.getErrorMessage());
    return wideToNarrow(validator.getYear() + UTXT("-") + validator.getMonth() + UTXT("-") +
                        validator.getDay());
}

std::string toISOTime(const String& time)
{
    ValidatorTime validator(Validator::TIME_TYPE, false);
    if (!validator.validate(time))
        return wideToNarrow(validator.getErrorMessage());
    return wideToNarrow(validator.getHours() + UTXT(":") + validator.getMinutes() + UTXT(":") +
                        validator.getSeconds());
}

// The Z marks UTC, but nothing here shifts the time, so both texts must already be in UTC. If
// either half is rejected, its error message stands in that half's place.
std::string toISODateTime(const String& date, const String& time)
{
    return toISODate(date) + "T" + toISOTime(time) + "Z";
}
} // namespace UTILITIES
