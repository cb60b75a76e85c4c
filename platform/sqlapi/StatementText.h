#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace SQLAPI
{
// A statement text split at its parameters: ":NAME" (letters, digits, underscores) and ":1".
// A colon inside a string literal, a quoted name, a dollar-quoted text or a comment is no
// parameter, nor is the cast "::", a colon directly after a name or number ("a:b", "[1:2]") or
// after "[". Parameter names are matched without regard to ASCII letter case; the same name may
// occur several times. The text is meant to hold one statement; whether it holds more is told.
class StatementText
{
public:
    enum class Placeholders
    {
        Numbered,    // $1, $2, ... by parameter (libpq)
        QuestionMark // ? at every occurrence (ODBC)
    };

    StatementText() = default;
    explicit StatementText(const std::string& sql);

    // Distinct parameter names in the order of their first occurrence.
    const std::vector<std::string>& parameterNames() const { return m_names; }
    // For every occurrence in the text, in order, the index of its parameter in parameterNames.
    const std::vector<std::size_t>& occurrences() const { return m_occurrences; }
    // The index of a name, or -1.
    int find(const std::string& name) const;
    // Parameter and field names match without regard to ASCII letter case.
    static bool sameName(const std::string& a, const std::string& b);
    // True when anything but blanks and comments follows a ";" that ends a statement.
    bool hasSeveralStatements() const { return m_severalStatements; }

    std::string render(Placeholders placeholders) const;

private:
    struct Piece
    {
        std::string text;   // SQL text before the parameter
        int parameter = -1; // -1 for the trailing text
    };

    std::vector<Piece> m_pieces;
    std::vector<std::string> m_names;
    std::vector<std::size_t> m_occurrences;
    bool m_severalStatements = false;
};
} // namespace SQLAPI
