#pragma once

#include "String.h"
#include "Translation.h"

#include <string>

namespace UTILITIES
{
// The run log: lines of text at an output level. A line with a message level is written when
// that level does not exceed the protocol's level; a line without one whenever the protocol's
// level is not 0. This base class discards every line and serves as the protocol of last resort.
// Narrow texts are UTF-8, so that the libraries built with narrow text can drive it too.
class Protocol
{
public:
    static constexpr unsigned int NO_OUTPUT = 0;
    static constexpr unsigned int NORMAL_OUTPUT = 1;
    static constexpr unsigned int EXTENDED_OUTPUT = 2;
    static constexpr unsigned int DEBUG_OUTPUT = 3;

    Protocol() = default;
    Protocol(const Protocol&) = default;
    Protocol& operator=(const Protocol&) = default;
    virtual ~Protocol() = default;

    virtual void open(const String& target);
    virtual void writeLine(const std::string& text);
    virtual void writeLine(const std::wstring& text);
    // Renders the format with the global locale (placeholders filled, numbers in the classic
    // form) and passes it on to the levelled writer of the program's text type.
    virtual void writeLine(const Format& format, unsigned int level);
    virtual void writeLine(const std::string& text, unsigned int level);
    virtual void writeLine(const std::wstring& text, unsigned int level);

    unsigned int getLevel() const { return m_level; }
    void setLevel(unsigned int level) { m_level = level; }

protected:
    unsigned int m_level = NORMAL_OUTPUT;
};

// The local time as the protocol stamps its lines: "%d.%m.%Y - %H:%M:%S".
String getTimeStamp();
} // namespace UTILITIES
