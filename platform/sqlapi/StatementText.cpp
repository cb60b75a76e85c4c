/*
 * Scans an SQL text once, from left to right, and cuts it at its parameters so that it can be
 * written again with a driver's own placeholders. The constructor does the scanning: the skip
 * helpers return the position after a literal, quoted name or block comment, and that stretch is
 * copied without looking for parameters in it. A parameter closes a piece, which holds the text
 * before it and an index into the distinct names. render joins the pieces again, and sameName
 * decides when two spellings are one parameter.
 */
#include "sqlapi/StatementText.h"

namespace
{
// Bytes from 0x80 up count as letters, so a name with UTF-8 characters is seen as one word. The
// cast is needed because char may be signed, and such bytes would then be negative.
bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Unlike isNameChar, this refuses bytes from 0x80 up, so they end a parameter name.
bool isParameterChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
}

// End of a quoted text starting at pos (the opening quote); doubled quotes stay inside, and with
// backslashEscapes a backslash escapes the next character. Unterminated: the end of the text.
std::size_t skipQuoted(const std::string& sql, std::size_t pos, char quote, bool backslashEscapes)
{
    std::size_t i = pos + 1;
    while (i < sql.size())
    {
        if (backslashEscapes && sql[i] == '\\')
        {
            i += 2;
            continue;
        }
        if (sql[i] == quote)
        {
            if (i + 1 < sql.size() && sql[i + 1] == quote)
            {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// Block comments nest in PostgreSQL.
std::size_t skipBlockComment(const std::string& sql, std::size_t pos)
{
    int depth = 0;
    std::size_t i = pos;
    while (i < sql.size())
    {
        if (sql.compare(i, 2, "/*") == 0)
        {
            ++depth;
            i += 2;
        }
        else if (sql.compare(i, 2, "*/") == 0)
        {
            i += 2;
            if (--depth == 0)
                return i;
        }
        else
            ++i;
    }
    return sql.size();
}

// The tag of a dollar quote ("$$" or "$tag$") at pos, or false.
bool dollarTag(const std::string& sql, std::size_t pos, std::string& tag)
{
    std::size_t i = pos + 1;
    // A tag cannot begin with a digit, so "$1" is refused here. "$$" passes with nothing between
    // the signs.
    if (i < sql.size() && sql[i] != '$' && !isNameStart(sql[i]))
        return false;
    while (i < sql.size() && sql[i] != '$')
    {
        if (!isNameChar(sql[i]))
            return false;
        ++i;
    }
    if (i >= sql.size())
        return false;
    tag = sql.substr(pos, i + 1 - pos);
    return true;
}
} // namespace

namespace SQLAPI
{
StatementText::StatementText(const std::string& sql)
{
    std::string current;
    std::size_t i = 0;
    bool statementEnded = false;
    // Copies from i up to end and moves i there, so each branch must pass an end beyond i or the
    // loop would not advance.
    auto copyTo = [&](std::size_t end)
    {
        current.append(sql, i, end - i);
        i = end;
    };
    while (i < sql.size())
    {
        const char c = sql[i];
        const char previous = i > 0 ? sql[i - 1] : '\0';
        const bool comment = (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') ||
                             (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*');
        // A ";" inside a literal or comment does not get here, as those are copied whole. "SELECT
        // 1;;" still counts as one statement, while "SELECT 1; x" sets the flag at the x.
        if (c == ';')
            statementEnded = true;
        else if (statementEnded && !comment && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            m_severalStatements = true;

        if (c == '\'')
        {
            // Backslashes escape only in E'...' texts. The character before the E is checked too,
            // so that a longer word ending in E is not taken for the prefix.
            const bool escapes =
                (previous == 'E' || previous == 'e') && (i < 2 || !isNameChar(sql[i - 2]));
            copyTo(skipQuoted(sql, i, '\'', escapes));
        }
        else if (c == '"')
            copyTo(skipQuoted(sql, i, '"', false));
        else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-')
        {
            const std::size_t end = sql.find('\n', i);
            copyTo(end == std::string::npos ? sql.size() : end);
        }
        else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*')
            copyTo(skipBlockComment(sql, i));
        else if (c == '$' && !isNameChar(previous))
        {
            std::string tag;
            if (dollarTag(sql, i, tag))
            {
                const std::size_t close = sql.find(tag, i + tag.size());
                copyTo(close == std::string::npos ? sql.size() : close + tag.size());
            }
            else
                copyTo(i + 1);
        }
        else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':')
        {
            // The whole run of colons is consumed. Otherwise the second colon of "a::int" would
            // start a parameter named "int".
            std::size_t end = i;
            while (end < sql.size() && sql[end] == ':')
                ++end;
            copyTo(end);
        }
        else if (c == ':' && i + 1 < sql.size() && isParameterChar(sql[i + 1]) &&
                 !isNameChar(previous) && previous != '[')
        {
            std::size_t end = i + 1;
            while (end < sql.size() && isParameterChar(sql[end]))
                ++end;
            const std::string name = sql.substr(i + 1, end - i - 1);
            // "a = :x AND b = :X" gives one name, x, the pieces "a = " and " AND b = " both with
            // index 0, and the occurrences 0, 0.
            int index = find(name);
            if (index < 0)
            {
                index = static_cast<int>(m_names.size());
                m_names.push_back(name);
            }
            m_pieces.push_back({current, index});
            m_occurrences.push_back(static_cast<std::size_t>(index));
            current.clear();
            i = end;
        }
        else
            copyTo(i + 1);
    }
    // The trailing piece is added even when its text is empty.
    m_pieces.push_back({current, -1});
}

int StatementText::find(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (sameName(m_names[i], name))
            return static_cast<int>(i);
    return -1;
}

bool StatementText::sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::string StatementText::render(Placeholders placeholders) const
{
    std::string sql;
    for (const Piece& piece : m_pieces)
    {
        sql += piece.text;
        if (piece.parameter < 0)
            continue;
        // Indexes start at 0 but libpq counts from $1. With "?" a repeated name yields several
        // placeholders, so values must be bound in the order of occurrences().
        if (placeholders == Placeholders::Numbered)
            sql += "$" + std::to_string(piece.parameter + 1);
        else
            sql += "?";
    }
    return sql;
}
} // namespace SQLAPI
