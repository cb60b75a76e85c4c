#pragma once

#include "String.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Free helpers over UTILITIES::String: numbers and booleans to text and back, UTF-8 conversion,
// replacing, trimming, splitting and command-line argument handling. They keep no state.
// Numbers are always written and read in the classic "C" locale, whatever the user's language.
namespace UTILITIES
{
class Date;

using ReplacementList = std::vector<std::pair<String, String>>;

extern const String TRUE_TEXT;  // "true"
extern const String FALSE_TEXT; // "false"

// Fixed notation with six decimals: 1.5 gives "1.500000".
String toString(double value);
String toString(int value);
String toString(unsigned int value);
String toString(long value);
String toString(unsigned long value);
String toString(long long value);
String toString(unsigned long long value);
String toString(bool value);
String toString(const char* text);
String toString(const std::string& text);

// The number read from the start of the text (leading white space skipped, reading stops at the
// first character that does not fit); 0 when nothing can be read.
int toInt(const String& text);
long long toInt64(const String& text);
double toDouble(const String& text);
// True exactly for "true"; "True", "1" and everything else are false.
bool toBool(const String& text);

// UTF-8 to UTF-32. Bytes that do not form valid UTF-8 are decoded as Windows-1252, so that text
// written by legacy Windows programs keeps its umlauts. Never fails.
std::wstring decodeUtf8(const std::string& bytes);
// The same into out, reusing its storage.
void decodeUtf8(const char* bytes, std::size_t size, std::wstring& out);
// UTF-32 to UTF-8. Returns false, leaving out empty, when the text holds a unit that is no
// Unicode scalar value (a surrogate or a value above U+10FFFF).
bool encodeUtf8(const std::wstring& text, std::string& out);

// Program text from 8-bit (UTF-8) text; see decodeUtf8.
String narrowToWide(const std::string& text);
// Program text to UTF-8. A text that cannot be encoded gives the empty text: a path that cannot
// be converted must be refused, never truncated. Use tryWideToNarrow to tell the cases apart.
std::string wideToNarrow(const String& text);
bool tryWideToNarrow(const String& text, std::string& out);

// Lower-cases ASCII and Latin-1 letters in place; other characters stay.
void toLower(String& text);
void quote(String& text);

// Replaces every occurrence of search by replacement, going on after each inserted replacement.
// False, with the text unchanged, when search and replacement are equal or search is empty.
bool replaceAll(String& text, const String& search, const String& replacement);
bool applyReplacements(String& text, const ReplacementList& replacements);
// Removes leading and trailing blanks (spaces only). False, text unchanged, when the text is
// empty or blank.
bool trim(String& text);
bool removeByteOrderMark(String& text);

// Splits at every occurrence of separator, empty fields kept. False with an empty list when the
// text or the separator is empty.
bool split(const String& text, StringList& list, const String& separator);
// The three fields that split gives for a text holding the separator exactly twice, written into
// the given texts (their storage reused). False, with the texts left in any state, for any other
// count of fields.
bool splitInThree(const String& text, const String& separator, String& first, String& second,
                  String& third);
bool splitBySeparators(const String& text, StringList& list, const StringList& separators);
// Cuts the fields at the given character positions. False when the lists differ in length or the
// line is too short for a field; the list then holds the fields before the failing one.
bool splitFixedColumns(const String& line, StringList& list, const std::vector<std::uint32_t>& starts,
                       const std::vector<std::uint32_t>& lengths);
// Collects every text between opening and closing. False on an unclosed or nested opening.
bool extractEnclosed(const String& text, StringList& list, const String& opening,
                     const String& closing);
// Reads "-name=value" (one pair of surrounding double quotes around the value is removed).
// False when the argument does not begin with a dash.
bool splitArgument(const String& argument, String& name, String& value);
// Rejoins arguments that a shell split inside double quotes; the quotes stay.
bool mergeQuotedArguments(StringList& arguments);
// The program followed by every argument, each followed by one blank; no quoting is added.
String joinCommandLine(const String& program, const StringList& arguments);

// d.m.yyyy without leading zeros: 5, 3, 2011 give "5.3.2011".
String toDateString(int day, int month, int year);
// h:m:s with the seconds in six decimals: 9, 5, 3.5 give "9:5:3.500000".
String toTimeString(int hours, int minutes, double seconds);

// Dates "dd.mm.yyyy" and times "hh:mm:ss.sss" as the date and time validators accept them
// (leading zeros optional). The parsers return false, outputs unchanged, for a text the validator
// rejects.
bool getTimeParts(const String& text, String& hours, String& minutes, String& seconds);
bool parseTime(const String& text, int& hours, int& minutes, double& seconds);
bool getDateParts(const String& text, String& day, String& month, String& year);
bool parseDate(const String& text, int& day, int& month, int& year);
bool parseDate(const String& text, Date& date);
// "yyyy-mm-dd" with each part as typed ("01.02.2010" gives "2010-02-01"); for a text that is no
// date, the date validator's message instead.
std::string toISODate(const String& date);
// "hh:mm:ss" with each part as typed; for a text that is no time, the time validator's message.
std::string toISOTime(const String& time);
// toISODate, "T", toISOTime and "Z".
std::string toISODateTime(const String& date, const String& time);
} // namespace UTILITIES
