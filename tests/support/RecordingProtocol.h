/*
 * Gives tests a protocol that stores its lines in memory instead of sending them elsewhere. The
 * writeLine overloads all end in keep, which filters by the level held in the base class; wide
 * text is converted to UTF-8 on the way. The query methods scan the stored lines in the order they
 * were written.
 */
#pragma once

#include "utilities/Protocol.h"
#include "utilities/StringHelpers.h"

#include <string>
#include <vector>

namespace TESTING
{
// Keeps every line that the protocol's level lets through, as UTF-8, with its message level
// (0 for lines written without one).
class RecordingProtocol : public UTILITIES::Protocol
{
public:
    struct Line
    {
        std::string text;
        unsigned int level;
    };

    using Protocol::writeLine;
    void writeLine(const std::string& text) override { keep(text, 0); }
    void writeLine(const std::wstring& text) override { keep(narrow(text), 0); }
    void writeLine(const std::string& text, unsigned int level) override { keep(text, level); }
    void writeLine(const std::wstring& text, unsigned int level) override
    {
        keep(narrow(text), level);
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const Line& line : lines)
            result.push_back(line.text);
        return result;
    }
    // The texts that begin with start, in the order written.
    std::vector<std::string> textsStartingWith(const std::string& start) const
    {
        std::vector<std::string> result;
        for (const Line& line : lines)
            if (line.text.compare(0, start.size(), start) == 0)
                result.push_back(line.text);
        return result;
    }
    // Matches a whole line exactly; a mere part of a line does not count.
    bool contains(const std::string& text) const
    {
        for (const Line& line : lines)
            if (line.text == text)
                return true;
        return false;
    }

    std::vector<Line> lines;

private:
    static std::string narrow(const std::wstring& text)
    {
        std::string out;
        UTILITIES::encodeUtf8(text, out);
        return out;
    }
    void keep(const std::string& text, unsigned int level)
    {
        // With m_level 2, levels 1 and 2 are kept and 3 is dropped. Text without a level passes at
        // any m_level except 0, which drops everything.
        const bool pass = level == 0 ? m_level != 0 : level <= m_level;
        if (pass)
            lines.push_back({text, level});
    }
};
} // namespace TESTING
