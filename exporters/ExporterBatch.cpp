/*
 * Runs batch commands for each exported record, with Python script templates that hold
 * placeholders such as ${A} or ${A.FILE.NAME}. setSettings splits the stored lists into commands;
 * parsePlaceholders rewrites each template into pieces and takes a handler for each placeholder
 * from the command's registry. For a record, exportDataSet hands the element values to the
 * handlers, binds their texts to Python variables, runs the script and executes the command lines
 * it collected. A DIR or RDIR placeholder repeats this for each matching file. Placeholders,
 * variable names and the numbers in the pieces share one index and must stay in step.
 */
#include "ExporterBatch.h"

#include "ExporterPrototypes.h"
#include "imgjobs/BatchProgram.h"
#include "imgjobs/BatchProgramFactory.h"
#include "scripthost/CommandLine.h"
#include "scripthost/PythonInterpreter.h"
#include "scripthost/PythonProtocolProxy.h"
#include "scripthost/ScriptHostLoader.h"
#include "utilities/BatchJob.h"
#include "utilities/FileSystem.h"
#include "utilities/Protocol.h"
#include "utilities/ProtocolProxy.h"
#include "utilities/Settings.h"
#include "utilities/StringHelpers.h"
#include "utilities/Validator.h"

#include <sys/stat.h>
#include <utility>

namespace ORVANE
{
using UTILITIES::String;
using UTILITIES::StringList;

const String ExporterBatch::TYPE_KEY = UTXT("Batchbefehl");
const String ExporterBatch::BATCHEXPORTER = UTXT("BATCHEXPORTER");
const String ExporterBatch::BATCH_COMMAND = UTXT("batchCommand");
const String ExporterBatch::BATCH_PARAMETERS = UTXT("batchParameters");
const String ExporterBatch::BATCH_TYPE = UTXT("batchType");
const String ExporterBatch::DIR_FILTER = UTXT("dirFilter");
const String ExporterBatch::BATCHCOMMAND_TITLE = UTXT("BATCHCOMMAND_TITLE");
// Separates the entries of the commands within one setting: the entries a and b are stored as
// a§§§b. An entry must not contain the separator itself, since decodeCommandLists would split it
// there and the list counts would no longer agree.
const String ExporterBatch::LIST_SEPARATOR = UTXT("§§§");
const String ExporterBatch::TYPE_IMAGINE = UTXT("IMAGINE");
const String ExporterBatch::TYPE_EXTERN = UTXT("Extern");

namespace
{
// Must equal the default value given to BATCHEXPORTER in the constructor, because the dependent
// settings are tied to this value.
const String SHOW_SETTINGS = UTXT("ShowSettings");
const String PARSE_FAILED =
    UTXT("Fehler beim analysieren der Batchparameter (Nutzervariablen fehlerhaft)");
const String COUNT_MISMATCH =
    UTXT("Verschiedene Anzahl von Batch-Befehlen, Batch-Parametern und Batch-Typen");

// The attributes FileHandler::parse accepts as third word. FileHandler::getText needs a branch for
// each of them, because an attribute added only here would pass parsing and yield an empty text.
const String FILE_ATTRIBUTES[] = {UTXT("PATH"),     UTXT("DRIVE"), UTXT("NAME"),
                                  UTXT("NAMEBASE"), UTXT("EXT"),   UTXT("SIZE")};

// Keeps the lines an image program writes: the reason why an image cannot be read.
class LineCollector : public UTILITIES::Protocol
{
public:
    using Protocol::writeLine;
    void writeLine(const std::string& text) override { add(UTILITIES::narrowToWide(text)); }
    void writeLine(const std::wstring& text) override { add(text); }
    void writeLine(const std::string& text, unsigned int) override { writeLine(text); }
    void writeLine(const std::wstring& text, unsigned int) override { writeLine(text); }
    const String& text() const { return m_text; }

private:
    // Joins the lines with single spaces, so that several lines fit into the one error message
    // built by ImageHandler::setValue.
    void add(const String& line) { m_text += (m_text.empty() ? String() : UTXT(" ")) + line; }
    String m_text;
};

// Characters above 0x7f count as part of a name, since Python allows letters beyond ASCII there.
// The rewriter uses this to see where a placeholder would fuse with the text beside it.
bool isIdentifierCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'_' || c > 0x7f;
}

bool isQuote(wchar_t c) { return c == L'\'' || c == L'"'; }

// r, u, f, b and their two-letter combinations, in either case.
bool isStringPrefix(const String& word)
{
    String lower;
    for (wchar_t c : word)
        lower += static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
    static const String PREFIXES[] = {UTXT("r"),  UTXT("u"),  UTXT("f"),  UTXT("b"),
                                      UTXT("br"), UTXT("rb"), UTXT("fr"), UTXT("rf")};
    for (const String& prefix : PREFIXES)
        if (lower == prefix)
            return true;
    return false;
}

// The letter must be given in lower case; its upper-case form is derived from it, so that r also
// finds R.
bool hasLetter(const String& word, wchar_t letter)
{
    for (wchar_t c : word)
        if (c == letter || c == letter - L'a' + L'A')
            return true;
    return false;
}

// An empty range is false. This is what rejects a lone sign in isInteger and an exponent without
// digits, such as 1e, in isDecimalFraction.
bool allDigits(const String& text, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (text[i] < L'0' || text[i] > L'9')
            return false;
    return true;
}

// Decimal integers, with an optional sign.
bool isInteger(const String& text)
{
    const std::size_t start = !text.empty() && (text[0] == L'+' || text[0] == L'-') ? 1 : 0;
    return allDigits(text, start, text.size());
}

// Decimal fractions (1.5, .5, 1., with an optional exponent) and integers with an exponent.
bool isDecimalFraction(const String& text)
{
    // i skips the sign and end will stop before the exponent. For -1.5e3 this gives i = 1, dot = 2
    // and end = 4, so the digits tested are 1 before the dot and 5 after it.
    std::size_t i = !text.empty() && (text[0] == L'+' || text[0] == L'-') ? 1 : 0;
    std::size_t end = text.size();
    const std::size_t exponent = text.find_first_of(UTXT("eE"), i);
    bool hasExponent = false;
    if (exponent != String::npos)
    {
        std::size_t e = exponent + 1;
        if (e < text.size() && (text[e] == L'+' || text[e] == L'-'))
            ++e;
        if (!allDigits(text, e, text.size()))
            return false;
        end = exponent;
        hasExponent = true;
    }
    const std::size_t dot = text.find(L'.', i);
    // Without a dot only an exponent makes the number a fraction: 1e3 passes here, while 12 does
    // not and is left to isInteger.
    if (dot == String::npos || dot >= end)
        return hasExponent && allDigits(text, i, end);
    const bool before = allDigits(text, i, dot);
    const bool after = allDigits(text, dot + 1, end);
    // One side of the dot may be empty, but not both: 1. and .5 pass, a single dot fails. A side
    // with other characters fails as well, as in 1.x.
    return (before || dot == i) && (after || dot + 1 == end) && (before || after);
}

// Rewrites a script template so that every placeholder reads its value from a variable instead
// of standing in the text. Placeholders in comments stay as written and are not collected.
class TemplateRewriter
{
public:
    // Only a reference is kept, so the text must outlive the rewriter.
    explicit TemplateRewriter(const String& text) : m_text(text) {}

    // Goes through the template once from left to right and returns false where a placeholder
    // cannot stand in the Python code. The template g('-i ${IN}', ${N}) gives five pieces: the
    // text up to the blank after -i, now with an f before the quote, FIELD 0, the closing quote
    // and the comma, EXPRESSION 1, and the closing parenthesis. After false the pieces are
    // incomplete and must not be used.
    bool rewrite()
    {
        const std::size_t n = m_text.size();
        std::size_t i = 0;
        while (i < n)
        {
            const wchar_t c = m_text[i];
            if (c == L'#')
            {
                // Tested before quotes and placeholders, so an apostrophe in a comment opens no
                // literal. The line break itself is left to the plain branch below.
                const std::size_t end = std::min(m_text.find(L'\n', i), n);
                m_buffer += m_text.substr(i, end - i);
                i = end;
            }
            else if (startsPlaceholder(i))
            {
                // After a dot the variable name would be read as an attribute: a.${X} would become
                // a._orvane_value_0, and the bound value would not be used.
                if (i > 0 && (isIdentifierCharacter(m_text[i - 1]) || m_text[i - 1] == L'.'))
                    return false;
                std::size_t next = 0;
                if (!takePlaceholder(i, ScriptPieceKind::EXPRESSION, next))
                    return false;
                // The right-hand neighbour must not fuse with the variable name either: ${A}${B}
                // would read as one long name made of both.
                if (next < n && (isIdentifierCharacter(m_text[next]) || startsPlaceholder(next)))
                    return false;
                i = next;
            }
            else if (isIdentifierCharacter(c))
            {
                std::size_t end = i;
                while (end < n && isIdentifierCharacter(m_text[end]))
                    ++end;
                const String word = m_text.substr(i, end - i);
                // Letters such as rb directly before a quote are the prefix of the literal and
                // must be handled with it; anywhere else the same letters are an ordinary name.
                if (end < n && isQuote(m_text[end]) && isStringPrefix(word) &&
                    (i == 0 || !isIdentifierCharacter(m_text[i - 1])))
                {
                    if (!takeLiteral(word, end, i))
                        return false;
                }
                else
                {
                    // ab${X} would become the single name ab_orvane_value_0, which no one binds.
                    if (startsPlaceholder(end))
                        return false;
                    m_buffer += word;
                    i = end;
                }
            }
            else if (isQuote(c))
            {
                if (!takeLiteral(String(), i, i))
                    return false;
            }
            else
            {
                m_buffer += c;
                ++i;
            }
        }
        // The text behind the last placeholder is still in the buffer.
        flush();
        return true;
    }

    // Entry k of innerTexts, counted from 0, belongs to the piece whose placeholder number is k.
    // Each occurrence gets its own number, so ${A} used twice fills the entries 0 and 1.
    std::vector<ExporterBatch::ScriptPiece> pieces;
    StringList innerTexts;

private:
    using ScriptPieceKind = ExporterBatch::ScriptPiece::Kind;

    bool startsPlaceholder(std::size_t i) const
    {
        return i + 1 < m_text.size() && m_text[i] == L'$' && m_text[i + 1] == L'{';
    }

    // Must run before a placeholder piece is added, otherwise the text in front of the placeholder
    // would end up behind it. An empty buffer adds no piece.
    void flush()
    {
        if (m_buffer.empty())
            return;
        ExporterBatch::ScriptPiece piece;
        piece.text = m_buffer;
        pieces.push_back(piece);
        m_buffer.clear();
    }

    // The placeholder at i; next is the position after its "}".
    bool takePlaceholder(std::size_t i, ScriptPieceKind kind, std::size_t& next)
    {
        const std::size_t close = m_text.find(L'}', i + 2);
        if (close == String::npos)
            return false;
        const String inner = m_text.substr(i + 2, close - i - 2);
        // Another ${ before the brace means that the first one was not closed: ${A ${B} would give
        // the inner text A ${B.
        if (inner.empty() || inner.find(UTXT("${")) != String::npos)
            return false;
        flush();
        ExporterBatch::ScriptPiece piece;
        piece.kind = kind;
        piece.placeholder = innerTexts.size();
        piece.text = ExporterBatch::valueVariableName(piece.placeholder);
        pieces.push_back(piece);
        innerTexts.push_back(inner);
        next = close + 1;
        return true;
    }

    // The literal whose opening quote is at quote, with its prefix word starting at start.
    bool takeLiteral(const String& prefix, std::size_t quote, std::size_t& i)
    {
        const std::size_t n = m_text.size();
        const wchar_t q = m_text[quote];
        // Three equal quotes are needed: two quotes followed by something else are an empty
        // literal and not the start of a triple one.
        const bool triple = quote + 2 < n && m_text[quote + 1] == q && m_text[quote + 2] == q;
        const String delimiter(triple ? 3 : 1, q);
        const std::size_t contentStart = quote + delimiter.size();
        std::size_t end = contentStart;
        while (end < n)
        {
            // The character after a backslash is skipped with it, so an escaped quote does not end
            // the literal. The step can lead past the end of the text, which the min below
            // corrects.
            if (m_text[end] == L'\\')
                end += 2;
            else if (m_text.compare(end, delimiter.size(), delimiter) == 0)
                break;
            else if (!triple && m_text[end] == L'\n')
                break;
            else
                ++end;
        }
        end = std::min(end, n);
        const String content = m_text.substr(contentStart, end - contentStart);
        // The position behind the closing quotes. An unclosed literal stops at a line break or at
        // the end of the text; after then equals end, so no character is lost.
        const std::size_t after =
            std::min(end + (end < n && m_text[end] == q ? delimiter.size() : 0), n);
        if (content.find(UTXT("${")) == String::npos)
        {
            // Without a placeholder the literal is copied with its prefix exactly as written, and
            // its braces need no treatment.
            m_buffer += m_text.substr(quote - prefix.size(), after - (quote - prefix.size()));
            i = after;
            return true;
        }
        // Python has no formatted bytes literal, so a value cannot be placed in one this way.
        if (hasLetter(prefix, L'b'))
            return false;
        const bool raw = hasLetter(prefix, L'r');
        const bool formatted = hasLetter(prefix, L'f');
        // The literal becomes an f-string. A u is dropped because Python does not accept it
        // together with f, while an r is kept: the prefix r turns into rf, and the raw reading of
        // backslashes survives.
        String newPrefix;
        for (wchar_t c : prefix)
            if (c != L'u' && c != L'U')
                newPrefix += c;
        if (!formatted)
            newPrefix += L'f';
        m_buffer += newPrefix + delimiter;

        // Counts the open replacement fields of a literal that was already formatted. It stays 0
        // for other literals, whose braces are doubled instead.
        int depth = 0;
        std::size_t k = 0;
        while (k < content.size())
        {
            const wchar_t c = content[k];
            if (c == L'$' && k + 1 < content.size() && content[k + 1] == L'{')
            {
                // Inside an existing field the surrounding text is an expression, where a name in
                // braces could be read as a set instead of a value.
                if (depth > 0)
                    return false;
                const std::size_t close = content.find(L'}', k + 2);
                const String inner =
                    close == String::npos ? String() : content.substr(k + 2, close - k - 2);
                if (inner.empty() || inner.find(UTXT("${")) != String::npos)
                    return false;
                // The piece holds the bare variable name; prepareScript adds the braces of the
                // field. The quotes stay in the text pieces on both sides.
                flush();
                ExporterBatch::ScriptPiece piece;
                piece.kind = ScriptPieceKind::FIELD;
                piece.placeholder = innerTexts.size();
                piece.text = ExporterBatch::valueVariableName(piece.placeholder);
                pieces.push_back(piece);
                innerTexts.push_back(inner);
                k = close + 1;
            }
            else if (c == L'\\')
            {
                m_buffer += c;
                ++k;
                // Only an unclosed literal can end on a backslash; no character is left to look at
                // then.
                if (k >= content.size())
                    break;
                if (!raw && content[k] == L'N' && k + 1 < content.size() && content[k + 1] == L'{')
                {
                    // A named character: its braces belong to the escape.
                    const std::size_t close = content.find(L'}', k);
                    const std::size_t stop = close == String::npos ? content.size() : close + 1;
                    m_buffer += content.substr(k, stop - k);
                    k = stop;
                }
                else if (content[k] != L'{' && content[k] != L'}' && content[k] != L'$')
                {
                    // Copied together with its backslash, so the second of two backslashes does
                    // not start another escape. A brace or dollar sign is left for the next round,
                    // which treats the brace as usual or finds the placeholder.
                    m_buffer += content[k];
                    ++k;
                }
            }
            else if (c == L'{' || c == L'}')
            {
                // A plain literal turns into an f-string here, so its braces must be doubled to
                // remain characters: '{a} ${B}' becomes f'{{a}} {_orvane_value_0}'.
                if (!formatted)
                    m_buffer += String(2, c);
                else if (depth == 0 && k + 1 < content.size() && content[k + 1] == c)
                {
                    // Outside a field a doubled brace is already an escape and is kept. Inside a
                    // field the test does not apply, since two closing braces there can end two
                    // levels.
                    m_buffer += String(2, c);
                    ++k;
                }
                else
                {
                    depth += c == L'{' ? 1 : -1;
                    m_buffer += c;
                }
                ++k;
            }
            else
            {
                m_buffer += c;
                ++k;
            }
        }
        // Adds the closing quotes, or nothing for an unclosed literal.
        m_buffer += m_text.substr(end, after - end);
        i = after;
        return true;
    }

    const String& m_text;
    String m_buffer;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Handlers

bool ExporterBatch::TYPEHandler::parse(const StringList& parts)
{
    if (parts.empty())
        return false;
    m_name = parts.front();
    return true;
}

void ExporterBatch::TYPEHandler::setValue(const String& value) { m_value = value; }

String ExporterBatch::TYPEHandler::getText(const StringList&) { return String(); }

bool ExporterBatch::TYPEHandler::matches(const StringList&) const { return false; }

String ExporterBatch::BasicHandler::getText(const StringList&) { return m_value; }

// Lets handlerFor share a handler between equal one-word placeholders: two uses of ${A} get the
// same one, ${A} and ${B} do not.
bool ExporterBatch::BasicHandler::matches(const StringList& parts) const
{
    return parts.size() == 1 && parts.front() == m_name;
}

bool ExporterBatch::FileHandler::parse(const StringList& parts)
{
    if (parts.size() < 3)
        return true;
    bool known = false;
    for (const String& attribute : FILE_ATTRIBUTES)
        known = known || parts[2] == attribute;
    if (!known)
        return false;
    m_name = parts.front();
    return true;
}

void ExporterBatch::FileHandler::setValue(const String& value)
{
    m_value = value;
    m_fileName.parse(value);
    struct stat status
    {
    };
    // The size is read once per value and not in getText. m_sizeKnown tells a file whose status
    // cannot be read from an empty one: SIZE gives an empty text for the first and 0 for the
    // second.
    m_sizeKnown = UTILITIES::getFileStatus(m_fileName.getFullPath(), status);
    m_size = m_sizeKnown ? static_cast<std::uint64_t>(status.st_size) : 0;
}

String ExporterBatch::FileHandler::getText(const StringList& parts)
{
    if (parts.size() < 3)
        return String();
    const String& attribute = parts[2];
    if (attribute == UTXT("PATH"))
        return m_fileName.getDirectory();
    if (attribute == UTXT("DRIVE"))
        return m_fileName.getDrive();
    if (attribute == UTXT("NAME"))
        return m_fileName.getFileName();
    if (attribute == UTXT("NAMEBASE"))
        return m_fileName.getBaseName();
    if (attribute == UTXT("EXT"))
        return m_fileName.getExtension();
    if (attribute != UTXT("SIZE") || !m_sizeKnown)
        return String();
    // Bytes are the default unit. The larger units use integer division, so 1536 bytes give 1 for
    // KB and 0 for MB; an unknown unit gives an empty text.
    if (parts.size() < 4 || parts[3] == UTXT("B"))
        return UTILITIES::toString(static_cast<unsigned long long>(m_size));
    static const std::pair<String, std::uint64_t> UNITS[] = {
        {UTXT("KB"), 1024ULL}, {UTXT("MB"), 1048576ULL}, {UTXT("GB"), 1073741824ULL}};
    for (const auto& [unit, divisor] : UNITS)
        if (parts[3] == unit)
            return UTILITIES::toString(static_cast<unsigned long long>(m_size / divisor));
    return String();
}

// The constructor makes these the keys of m_attributes, and parse accepts no others. setValue has
// to fill each of them, since an attribute added only here would stay empty.
const StringList ExporterBatch::ImageHandler::ATTRIBUTES = {
    UTXT("WIDTH"),      UTXT("HEIGHT"),   UTXT("BPP"),          UTXT("NBANDS"),
    UTXT("PROJECTION"), UTXT("MAP_UNIT"), UTXT("ULX"),          UTXT("ULY"),
    UTXT("URX"),        UTXT("URY"),      UTXT("LLX"),          UTXT("LLY"),
    UTXT("LRX"),        UTXT("LRY"),      UTXT("PIXEL_SIZE_X"), UTXT("PIXEL_SIZE_Y")};

ExporterBatch::ImageHandler::ImageHandler()
{
    for (const String& attribute : ATTRIBUTES)
        m_attributes[attribute] = String();
}

bool ExporterBatch::ImageHandler::parse(const StringList& parts)
{
    if (parts.size() < 3)
        return true;
    if (m_attributes.count(parts[2]) == 0)
        return false;
    m_name = parts.front();
    return true;
}

void ExporterBatch::ImageHandler::setValue(const String& value)
{
    // The result of a successful read is kept while the value stays the same, which saves running
    // the program again. After a failure m_read is false, so the same image is tried once more.
    if (value == m_value && m_read)
        return;
    m_value = value;
    m_read = false;
    // The texts of the previous image must go first. They would otherwise survive a failed read,
    // and the pair function below would leave old coordinates in place when a result is missing.
    for (auto& [attribute, text] : m_attributes)
        text.clear();
    IMGJOBS::BatchProgram* program =
        IMGJOBS::BatchProgramFactory::createBatchProgram("getImageProperties");
    if (program == nullptr)
    {
        setErrorMessage(UTXT("Bild '") + value +
                        UTXT("' kann nicht gelesen werden: das Programm 'getImageProperties' ist "
                             "nicht verfügbar."));
        return;
    }
    LineCollector reasons;
    program->setProtocol(new UTILITIES::ProtocolProxy(&reasons));
    if (!program->runProgram(
            {{"image", UTILITIES::wideToNarrow(value)}, {"extendedResult", "true"}}))
        setErrorMessage(UTXT("Bild '") + value + UTXT("' kann nicht gelesen werden: ") +
                        reasons.text());
    else
    {
        m_read = true;
        // The handler is used again for later records, so the message of an earlier failure has to
        // be removed.
        clearErrorMessage();
        const IMGJOBS::BatchProgram::ResultMap result = program->getResult();
        const auto text = [&result](const char* key)
        {
            const auto found = result.find(key);
            return found == result.end() ? String() : UTILITIES::narrowToWide(found->second);
        };
        m_attributes[UTXT("WIDTH")] = text("imageWidth");
        m_attributes[UTXT("HEIGHT")] = text("imageHeight");
        m_attributes[UTXT("BPP")] = text("imageBpp");
        m_attributes[UTXT("NBANDS")] = text("nLayers");
        m_attributes[UTXT("PROJECTION")] = text("projectionName");
        m_attributes[UTXT("MAP_UNIT")] = text("mapUnit");
        // Spreads one result over two attributes: 10#20 under mapUL gives 10 for ULX and 20 for
        // ULY. With any other number of pieces both stay empty.
        const auto pair = [&](const char* key, const String& x, const String& y)
        {
            StringList pieces;
            UTILITIES::split(text(key), pieces, UTXT("#"));
            if (pieces.size() == 2)
            {
                m_attributes[x] = pieces[0];
                m_attributes[y] = pieces[1];
            }
        };
        pair("mapUL", UTXT("ULX"), UTXT("ULY"));
        pair("mapUR", UTXT("URX"), UTXT("URY"));
        pair("mapLL", UTXT("LLX"), UTXT("LLY"));
        pair("mapLR", UTXT("LRX"), UTXT("LRY"));
        pair("pixelSize", UTXT("PIXEL_SIZE_X"), UTXT("PIXEL_SIZE_Y"));
    }
    // Reached after a failed run as well as after a successful one. The line collector is declared
    // in this function and must live until here, as the proxy given to the program holds its
    // address.
    IMGJOBS::BatchProgramFactory::deleteBatchProgram(&program);
}

String ExporterBatch::ImageHandler::getText(const StringList& parts)
{
    if (parts.size() < 3)
        return String();
    const auto found = m_attributes.find(parts[2]);
    return found == m_attributes.end() ? String() : found->second;
}

ExporterBatch::DirectoryHandler::DirectoryHandler() : m_registry(new HandlerRegistry()) {}

ExporterBatch::DirectoryHandler::~DirectoryHandler() = default;

String ExporterBatch::DirectoryHandler::joinParts(const StringList& parts)
{
    String joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i == 0 ? String() : String(UTXT("."))) + parts[i];
    return joined;
}

bool ExporterBatch::DirectoryHandler::parse(const StringList& parts)
{
    if (parts.size() < 2)
        return false;
    m_name = parts.front();
    // Without the element name the rest reads like a placeholder for the directory entry:
    // A.DIR.FILE.NAME leaves DIR.FILE.NAME, with FILE again as second and NAME as third word.
    // A.DIR alone leaves one word and goes to BASIC, which gives the entry itself.
    const StringList rest(parts.begin() + 1, parts.end());
    TYPEHandler* handler = nullptr;
    if (rest.size() > 1)
    {
        handler = m_registry->handlerFor(rest[1], rest);
        // An unknown type inside a directory placeholder takes the EMPTY handler, which setValues
        // does not fill with the entry.
        if (handler == nullptr)
            handler = m_registry->handlerFor(UTXT("EMPTY"), StringList());
    }
    else
        handler = m_registry->handlerFor(UTXT("BASIC"), rest);
    Placeholder nested;
    nested.parts = rest;
    nested.handler = handler;
    m_placeholders.push_back(nested);
    // getText finds the nested placeholder again by all its words. A repeated placeholder
    // overwrites the index with that of an equal entry, so both uses give the same text.
    m_keyIndex[joinParts(parts)] = static_cast<unsigned int>(m_placeholders.size() - 1);
    // One RDIR is enough: the directory placeholders of a command share this handler, so the
    // listing then becomes recursive for the DIR ones too.
    if (parts[1] == UTXT("RDIR"))
        m_recursive = true;
    return true;
}

String ExporterBatch::DirectoryHandler::getText(const StringList& parts)
{
    const auto found = m_keyIndex.find(joinParts(parts));
    if (found == m_keyIndex.end() || found->second >= m_placeholders.size())
        return String();
    const Placeholder& nested = m_placeholders[found->second];
    return nested.handler == nullptr ? String() : nested.handler->getText(nested.parts);
}

ExporterBatch::TYPEHandler* ExporterBatch::HandlerRegistry::handlerFor(const String& typeWord,
                                                                       const StringList& parts)
{
    const bool image = typeWord == UTXT("IMAGE") && imagineAvailable;
    const bool file = typeWord == UTXT("FILE");
    const bool basic = typeWord == UTXT("BASIC") && !parts.empty();
    // IMAGE, FILE and BASIC use an existing handler when one matches the words and otherwise
    // create one. The registry owns the handlers and gives out plain pointers, so these must not
    // be used after the registry is gone. IMAGE without IMAGINE falls through to the null at the
    // end, like an unknown type.
    if (image || file || basic)
    {
        for (const auto& handler : m_handlers)
            if (handler->matches(parts))
                return handler.get();
        std::unique_ptr<TYPEHandler> handler;
        if (image)
            handler = std::make_unique<ImageHandler>();
        else if (file)
            handler = std::make_unique<FileHandler>();
        else
            handler = std::make_unique<BasicHandler>();
        // Parsing comes before storing, so a handler that rejects the words is destroyed here and
        // does not receive values later.
        if (!handler->parse(parts))
            return nullptr;
        m_handlers.push_back(std::move(handler));
        return m_handlers.back().get();
    }
    if (typeWord == UTXT("DIR") || typeWord == UTXT("RDIR"))
    {
        if (!m_directory)
            m_directory = std::make_unique<DirectoryHandler>();
        if (m_directory->parse(parts))
            return m_directory.get();
        m_directory.reset();
        return nullptr;
    }
    if (typeWord == UTXT("EMPTY"))
    {
        // Kept outside m_handlers, so setValues does not reach it, and created without a call of
        // parse.
        if (!m_empty)
            m_empty = std::make_unique<BasicHandler>();
        return m_empty.get();
    }
    return nullptr;
}

void ExporterBatch::HandlerRegistry::setValues(const String& value)
{
    // exportDataSet calls this on the registry inside the directory handler, once per directory
    // entry. Directory and EMPTY handlers are not in this list and keep what they hold.
    for (const auto& handler : m_handlers)
        handler->setValue(value);
}

// ---------------------------------------------------------------------------------------------
// The exporter

ExporterBatch::ExporterBatch() : Exporter(TYPE_KEY, TYPE_KEY, &ExporterBatch::createInstance)
{
    // One row per setting, so the loop below can add them all in the same way. The key is a
    // reference to one of the static constants and not a copy.
    struct Item
    {
        const String& key;
        int id;
        const wchar_t* label;
        const wchar_t* defaultValue;
        const wchar_t* description;
        bool dependent;
    };
    const Item items[] = {
        {BATCHEXPORTER, 100, L"Batchexporter", L"ShowSettings",
         L"Geben Sie den auszuführenden Batchbefehl ein.", false},
        {BATCH_COMMAND, 101, L"Batchbefehl", L"", L"Geben Sie den auszuführenden Batchbefehl ein.",
         true},
        {BATCH_PARAMETERS, 102, L"Batchparameter", L"", L"Geben Sie die Batchparameter ein.", true},
        {BATCH_TYPE, 103, L"Batchtyp", L"", L"Geben Sie den Typ des Batchbefehls an.", true},
        {DIR_FILTER, 104, L"Verzeichnisfilter", L"",
         L"Geben Sie die Filter für das Verzeichnis an (Format: [<type>[,<type>]]), Example: "
         L"jpg,img,tif.",
         true},
        {BATCHCOMMAND_TITLE, 105, L"Titel des Komandos", L"",
         L"Geben Sie die Titel für das Batch-Komando an.", true},
    };
    UTILITIES::Settings& settings = getSettings();
    for (const Item& item : items)
        settings.addItem(item.key, item.id, item.label, item.defaultValue, item.description, false,
                         item.dependent, false,
                         UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, true, {}));
    // The settings named here must be the ones marked as dependent in the table above.
    settings.setDependencies(BATCHEXPORTER, {{SHOW_SETTINGS,
                                              {BATCH_COMMAND, BATCH_PARAMETERS, BATCH_TYPE,
                                               DIR_FILTER, BATCHCOMMAND_TITLE}}});
}

ExporterBatch::~ExporterBatch() = default;

Exporter* ExporterBatch::createInstance() { return new ExporterBatch(); }

StringList ExporterBatch::getBatchTypes()
{
    StringList types;
    // runCommandLine tests the same flag, so a type that is not offered here is not run there
    // either.
    if (imagineAvailable)
        types.push_back(TYPE_IMAGINE);
    types.push_back(TYPE_EXTERN);
    return types;
}

// The rewriter writes this name into the script and parsePlaceholders stores it for binding; index
// 3 gives _orvane_value_3. Both must use this method, or the script would read a variable that was
// not set.
String ExporterBatch::valueVariableName(std::size_t index)
{
    return UTXT("_orvane_value_") + UTILITIES::toString(static_cast<unsigned long long>(index));
}

void ExporterBatch::writeLine(const String& text) { getProtocol()->writeLine(text, 1); }

// Entry i of each list describes command i, so setSettings may index all lists with one counter
// only when this holds.
bool ExporterBatch::CommandLists::isConsistent() const
{
    const std::size_t n = titles.size();
    return commands.size() == n && parameters.size() == n && types.size() == n &&
           filters.size() == n;
}

ExporterBatch::CommandLists ExporterBatch::decodeCommandLists(UTILITIES::Settings& settings)
{
    CommandLists lists;
    UTILITIES::split(settings.getValue(BATCHCOMMAND_TITLE), lists.titles, LIST_SEPARATOR);
    const std::pair<const String*, StringList*> others[] = {{&BATCH_COMMAND, &lists.commands},
                                                            {&BATCH_PARAMETERS, &lists.parameters},
                                                            {&BATCH_TYPE, &lists.types},
                                                            {&DIR_FILTER, &lists.filters}};
    for (const auto& [key, list] : others)
    {
        UTILITIES::split(settings.getValue(*key), *list, LIST_SEPARATOR);
        // A single command may have an empty setting, for example no filter. One title would then
        // face an empty list, so an empty entry is added and the counts agree at 1.
        if (lists.titles.size() == 1 && list->empty())
            list->push_back(String());
    }
    return lists;
}

String ExporterBatch::joinCommandList(const StringList& entries)
{
    // Keeps the order of the entries, since the position is all that ties an entry to its command.
    String joined;
    for (std::size_t i = 0; i < entries.size(); ++i)
        joined += (i == 0 ? String() : LIST_SEPARATOR) + entries[i];
    return joined;
}

void ExporterBatch::setSettings(const UTILITIES::Settings& settings)
{
    // The base class has to take the settings first, because the lists are then read through
    // getSettings.
    Exporter::setSettings(settings);
    const CommandLists lists = decodeCommandLists(getSettings());
    const StringList& programs = lists.commands;
    const StringList& scripts = lists.parameters;
    const StringList& types = lists.types;
    const StringList& filters = lists.filters;

    // Must come before the check: reset sets m_settingsConsistent to true and would otherwise wipe
    // out a mismatch found here.
    reset();
    const std::size_t n = lists.titles.size();
    if (!lists.isConsistent())
    {
        // No command is created after a mismatch, and initExport refuses the run while this is
        // false.
        m_settingsConsistent = false;
        writeLine(COUNT_MISMATCH);
        return;
    }
    // The commands must exist before the next loop, as parsePlaceholders looks them up by index.
    for (std::size_t i = 0; i < n; ++i)
        m_commands.push_back(std::make_unique<BatchCommand>());
    for (std::size_t i = 0; i < n; ++i)
    {
        parsePlaceholders(scripts[i], i);
        BatchCommand& command = *m_commands[i];
        command.scriptTemplate = scripts[i];
        command.workingScript = scripts[i];
        command.program = programs[i];
        command.batchType = types[i];
        StringList patterns;
        UTILITIES::split(filters[i], patterns, UTXT(","));
        // The filter may be given with or without the leading characters: jpg becomes *.jpg, while
        // *.img stays as it is.
        for (String& pattern : patterns)
            if (pattern.compare(0, 2, UTXT("*.")) != 0)
                pattern = UTXT("*.") + pattern;
        command.filePatterns = patterns;
    }
    declareExportElements();
}

void ExporterBatch::reset()
{
    m_commands.clear();
    m_placeholderNames.clear();
    m_settingsConsistent = true;
    Exporter::reset();
}

void ExporterBatch::declareExportElements()
{
    // The map holds each name once, so an element used by several placeholders or commands is
    // declared a single time.
    for (const auto& [name, unused] : m_placeholderNames)
        declareExportElement(
            name, UTILITIES::createValidator(UTILITIES::Validator::STRING_TYPE, false, {}), false);
}

// Fills the pieces, placeholders and variable names of one command. It returns false when the
// template cannot be rewritten. An unknown type word still returns true but is recorded in
// parseErrors, which makes exportDataSet refuse the command.
bool ExporterBatch::parsePlaceholders(const String& scriptTemplate, std::size_t index)
{
    BatchCommand& command = *m_commands.at(index);
    command.placeholders.clear();
    command.pieces.clear();
    command.parseErrors.clear();
    command.variableNames.clear();
    command.scriptPrepared = false;

    StringList enclosed;
    // The extraction and the rewriter must both accept the template. The extracted texts serve
    // only this check; the placeholders come from the rewriter, which leaves out those in
    // comments.
    bool wellFormed = UTILITIES::extractEnclosed(scriptTemplate, enclosed, UTXT("${"), UTXT("}"));
    for (const String& inner : enclosed)
        wellFormed = wellFormed && !inner.empty();
    TemplateRewriter rewriter(scriptTemplate);
    if (!wellFormed || !rewriter.rewrite())
    {
        // Nothing of the script may run: its placeholders would reach the program as written.
        writeLine(PARSE_FAILED);
        command.parseErrors.push_back(PARSE_FAILED);
        ScriptPiece piece;
        piece.text = scriptTemplate;
        command.pieces.push_back(piece);
        return false;
    }
    command.pieces = rewriter.pieces;
    for (const String& inner : rewriter.innerTexts)
    {
        Placeholder placeholder;
        placeholder.text = UTXT("${") + inner + UTXT("}");
        UTILITIES::split(inner, placeholder.parts, UTXT("."));
        // The second word chooses the handler: A.FILE.NAME asks for FILE, while A alone goes to
        // BASIC.
        if (placeholder.parts.size() >= 2)
        {
            placeholder.handler =
                command.registry.handlerFor(placeholder.parts[1], placeholder.parts);
            if (placeholder.handler == nullptr)
            {
                const String message = UTXT("Unbekannter Datentyp '") + placeholder.parts[1] +
                                       UTXT("' für Parameter '") + placeholder.parts[0] + UTXT("'");
                writeLine(message);
                command.parseErrors.push_back(message);
                // Keeps the handler pointer non-null and the index intact; the recorded message
                // already prevents the command from running.
                placeholder.handler = command.registry.handlerFor(UTXT("EMPTY"), StringList());
            }
        }
        else
            placeholder.handler = command.registry.handlerFor(UTXT("BASIC"), placeholder.parts);
        // The first word names the element of the record, which exportDataSet later asks for under
        // the same name.
        m_placeholderNames[placeholder.parts.front()] = String();
        command.placeholders.push_back(placeholder);
        command.variableNames.push_back(
            UTILITIES::wideToNarrow(valueVariableName(command.placeholders.size() - 1)));
    }
    return true;
}

bool ExporterBatch::initExport(const StringList&)
{
    for (const auto& command : m_commands)
    {
        // With scriptPrepared cleared, the first entry of the run has its script built again from
        // the pieces.
        command->workingScript = command->scriptTemplate;
        command->scriptPrepared = false;
    }
    if (!m_settingsConsistent)
        writeLine(COUNT_MISMATCH);
    return m_settingsConsistent;
}

bool ExporterBatch::listDirectoryEntries(const BatchCommand& command, StringList& entries)
{
    entries.clear();
    DirectoryHandler* directory = command.registry.getDirectoryHandler();
    if (directory == nullptr)
    {
        // The single empty entry makes the loop in exportDataSet run the command once. The return
        // value false tells it that this entry is no file.
        entries.push_back(String());
        return false;
    }
    StringList found;
    if (directory->isRecursive())
        UTILITIES::listFilesRecursive(found, directory->getValue(), command.filePatterns);
    else
        UTILITIES::listFiles(found, directory->getValue(), command.filePatterns);
    for (const String& entry : found)
    {
        // Only the last part of the path is compared with the dot names; the entry itself is
        // passed on with its path.
        const std::size_t slash = entry.find_last_of(L'/');
        const String name = slash == String::npos ? entry : entry.substr(slash + 1);
        if (name != UTXT(".") && name != UTXT(".."))
            entries.push_back(entry);
    }
    return true;
}

bool ExporterBatch::runCommandLine(const BatchCommand& command, const String& line)
{
    writeLine(UTXT("Expandierter Batchbefehl: ") + command.program + UTXT(" ") + line);
    writeLine(UTXT("Batchtyp: ") + command.batchType);
    // When IMAGINE is not available, a stored IMAGINE type matches neither branch and ends in the
    // unknown type message below.
    if (command.batchType == TYPE_IMAGINE && imagineAvailable)
    {
        IMGJOBS::BatchProgram* program =
            IMGJOBS::BatchProgramFactory::createBatchProgram("runImagineBatch");
        bool ok = false;
        if (program != nullptr)
            ok = program->runProgram({{"program", UTILITIES::wideToNarrow(command.program)},
                                      {"parameters", UTILITIES::wideToNarrow(line)},
                                      {"createParameterFile", "false"},
                                      {"executeAsBatch", "true"}});
        if (!ok)
            getProtocol()->writeLine(std::string("Error executing IMAGINE program"), 1);
        IMGJOBS::BatchProgramFactory::deleteBatchProgram(&program);
        return ok;
    }
    if (command.batchType == TYPE_EXTERN)
    {
        UTILITIES::BatchJob job(-1);
        if (job.run(command.program, line))
            return true;
        writeLine(job.getErrorMessage());
        return false;
    }
    writeLine(UTXT("Unbekannter Batchtyp: ") + command.batchType);
    return false;
}

void ExporterBatch::prepareScript(BatchCommand& command, const StringList& texts)
{
    // A value outside literals is read as int or float when its text is a decimal number.
    std::vector<unsigned char> kinds(texts.size(), 0);
    // Expects one text per placeholder. Those inside literals keep kind 0, because a field of an
    // f-string inserts the text itself.
    for (const ScriptPiece& piece : command.pieces)
        if (piece.kind == ScriptPiece::EXPRESSION)
        {
            const String& text = texts[piece.placeholder];
            kinds[piece.placeholder] = isInteger(text) ? 1 : isDecimalFraction(text) ? 2 : 0;
        }
    // The values live in variables and not in the script, so new values alone need no new script.
    // Only a change of kind does, for example when 12 is followed by abc.
    if (command.scriptPrepared && kinds == command.valueKinds)
        return;
    String script;
    for (const ScriptPiece& piece : command.pieces)
    {
        // For x = ${N} the text 12 gives x = int(_orvane_value_0), 1.5 gives
        // float(_orvane_value_0) and abc gives the bare variable, a string. Python converts the
        // text at run time, so 007 becomes 7, whereas 007 written into the source would be a
        // syntax error.
        if (piece.kind == ScriptPiece::TEXT)
            script += piece.text;
        else if (piece.kind == ScriptPiece::FIELD)
            script += UTXT("{") + piece.text + UTXT("}");
        else if (kinds[piece.placeholder] == 1)
            script += UTXT("int(") + piece.text + UTXT(")");
        else if (kinds[piece.placeholder] == 2)
            script += UTXT("float(") + piece.text + UTXT(")");
        else
            script += piece.text;
    }
    command.workingScript = std::move(script);
    command.valueKinds = std::move(kinds);
    command.scriptPrepared = true;
}

bool ExporterBatch::exportDataSet(const StringList&, const Record& record)
{
    std::string loadError;
    // The objects of the script host are created only after it has been loaded; a failed load ends
    // the record here.
    if (!SCRIPTHOST::loadScriptHost(loadError))
    {
        writeLine(UTILITIES::narrowToWide(loadError));
        return false;
    }
    // The interpreter goes first, with the namespace that holds the other two.
    SCRIPTHOST::CommandLine commandLine;
    SCRIPTHOST::PythonProtocolProxy protocolProxy(getProtocol());
    SCRIPTHOST::PythonInterpreter interpreter;
    interpreter.addClassVariable("cmd", commandLine);
    interpreter.addClassVariable("prot", protocolProxy);

    bool result = true;
    for (const auto& commandPointer : m_commands)
    {
        // The first failed command ends the record, and later commands are not started.
        if (!result)
            break;
        BatchCommand& command = *commandPointer;
        // The settings may be read before the protocol of the run exists: the reasons are
        // repeated for every record they fail.
        if (!command.parseErrors.empty())
        {
            for (const String& message : command.parseErrors)
                writeLine(message);
            return false;
        }
        // Runs once per command and record. The values come from the record here; directory
        // entries reach the nested handlers later, in the entry loop.
        for (const Placeholder& placeholder : command.placeholders)
        {
            String value;
            if (!getValue(value, placeholder.parts.front(), record))
            {
                writeLine(UTXT("Exportelement '") + placeholder.parts.front() +
                          UTXT("' kann nicht gefunden werden"));
                return false;
            }
            placeholder.handler->setValue(value);
            if (!placeholder.handler->isValid())
            {
                writeLine(placeholder.handler->getErrorMessage());
                return false;
            }
        }

        StringList entries;
        const bool directoryMode = listDirectoryEntries(command, entries);
        if (directoryMode)
        {
            // Separates a missing folder from one without matching files. The latter leaves the
            // list empty, so no program starts and the command counts as successful.
            const String folder = command.registry.getDirectoryHandler()->getValue();
            if (!UTILITIES::directoryExists(folder))
            {
                writeLine(UTXT("Folder '") + folder + UTXT("' does not exist."));
                return false;
            }
        }
        for (const String& entry : entries)
        {
            // Must precede the getText calls below, since the nested handlers supply the texts of
            // the directory placeholders.
            if (directoryMode)
                command.registry.getDirectoryHandler()->getRegistry().setValues(entry);

            bool ok = true;
            StringList texts;
            texts.reserve(command.placeholders.size());
            for (const Placeholder& placeholder : command.placeholders)
                texts.push_back(placeholder.handler->getText(placeholder.parts));
            // Needs the texts of all placeholders first, because their kinds decide how the script
            // is written.
            prepareScript(command, texts);
            // The texts are bound as variables and not pasted into the source, so quotes or
            // backslashes in a file name do not alter the Python code. The first failure ends the
            // loop.
            for (std::size_t i = 0; i < texts.size() && ok; ++i)
                if (!interpreter.addTextVariable(command.variableNames[i], texts[i]))
                {
                    writeLine(interpreter.getErrorMessage());
                    ok = false;
                }

            // Drops the lines collected for the previous entry, which would otherwise run again.
            commandLine.clear();
            if (ok && interpreter.interprete(command.workingScript))
            {
                for (const std::wstring& line : commandLine.getCommands())
                {
                    // A failed line skips the remaining lines of this entry.
                    ok = runCommandLine(command, line);
                    if (!ok)
                        break;
                }
            }
            else if (ok)
            {
                // Reached only when the script itself failed; a variable that could not be bound
                // was reported above and has already set ok to false.
                writeLine(UTXT("Python-Fehlermeldung: ") + interpreter.getErrorMessage());
                ok = false;
            }
            // A failed entry fails the command; the remaining entries still run.
            result = result && ok;
        }
    }
    return result;
}
} // namespace ORVANE
