#pragma once

#include "ErrorHandler.h"
#include "String.h"

#include <cstdint>

namespace UTILITIES
{
// The reversible scrambling with which the settings file stores the values of items flagged as
// encrypted. It hides a value from a casual look at the file; it is no protection against anyone
// who has this code.
class Encryption : public ErrorHandler
{
public:
    // The only method: every UTF-16 code unit moved by one 16-bit key (added to scramble,
    // subtracted to unscramble).
    static const String INTERNAL; // "INTERNAL"
    // The default key. Scrambled, every assigned Unicode character outside the private use area
    // stays a character that an XML file can hold: no unit becomes a surrogate, U+FFFE, U+FFFF or
    // a control character. Only characters of the unassigned U+0FDD..U+0FFE and the private-use
    // U+E7DF..U+EFDE would, and are refused.
    static constexpr std::uint16_t INTERNAL_KEY = 0xF021;

    // parameters: optionally the key as a decimal number 0..65535 (the program setting that holds
    // it defaults to INTERNAL_KEY); without it INTERNAL_KEY is used. False, with result unchanged,
    // for an unknown method, a key that is no such number, a text that is not valid Unicode, or a
    // scrambled text that an XML file could not hold.
    bool encrypt(const String& text, String& result, const String& method,
                 const StringList& parameters);
    // The reverse of encrypt with the same key. False, with result unchanged, for an unknown
    // method, a bad key, or a text that does not unscramble to valid Unicode.
    bool decrypt(const String& text, String& result, const String& method,
                 const StringList& parameters);

private:
    bool readKey(const String& method, const StringList& parameters, std::uint16_t& key);
    bool shift(const String& text, String& result, std::uint16_t amount, bool checkXml);
};
} // namespace UTILITIES
