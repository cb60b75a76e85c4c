/*
 * Checks the INTERNAL method, which shifts characters by a numeric key, and the errors of
 * encrypt() and decrypt(). Results must stay valid XML text, so input that would leave that range
 * is refused and the caller's result string keeps its old value. Test texts are written as code
 * points and converted by fromCodePoints() and toCodePoints(), which lets the same cases run
 * whether String is narrow UTF-8 or wide.
 */
#include "utilities/Encryption.h"

#include "utilities/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace UTILITIES;

namespace
{
String fromCodePoints(const std::u32string& codePoints)
{
    // One wchar_t per code point, which needs a 32-bit wchar_t for characters above U+FFFF such as
    // the emoji.
    std::wstring wide(codePoints.begin(), codePoints.end());
#ifdef UTILITIES_NARROW_STRING
    std::string narrow;
    EXPECT_TRUE(encodeUtf8(wide, narrow));
    return narrow;
#else
    return wide;
#endif
}

std::u32string toCodePoints(const String& text)
{
#ifdef UTILITIES_NARROW_STRING
    const std::wstring wide = decodeUtf8(text);
#else
    const std::wstring& wide = text;
#endif
    return std::u32string(wide.begin(), wide.end());
}

// The character range of XML 1.0: tab, line feed and carriage return are the only control
// characters below 0x20, and surrogates, U+FFFE and U+FFFF are excluded.
bool isXmlText(const String& text)
{
    for (char32_t c : toCodePoints(text))
        if (!(c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
              (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF)))
            return false;
    return true;
}

std::u32string printableAscii()
{
    std::u32string text;
    for (char32_t c = 0x20; c <= 0x7E; ++c)
        text += c;
    return text;
}
} // namespace

TEST(Encryption, InternalRoundTripGivesTheTextBack)
{
    struct Case
    {
        const char* name;
        std::u32string text;
    };
    const Case cases[] = {
        {"empty", U""},
        {"umlauts", U"äöüÄÖÜß"},
        {"every printable ASCII character", printableAscii()},
        {"password with controls, CJK and an emoji", U"Pa\tss\nwört 日本 \U0001F600"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const String plain = fromCodePoints(c.text);
        Encryption encryption;
        String scrambled;
        ASSERT_TRUE(encryption.encrypt(plain, scrambled, Encryption::INTERNAL, {}));
        // Empty text is no error and stays empty; other text must come out changed.
        EXPECT_EQ(plain.empty(), scrambled.empty());
        if (!plain.empty())
        {
            EXPECT_NE(scrambled, plain);
        }
        EXPECT_TRUE(isXmlText(scrambled));
        // Starts with other content so that the empty case proves decrypt() overwrites the result.
        String back = UTXT("old");
        ASSERT_TRUE(encryption.decrypt(scrambled, back, Encryption::INTERNAL, {}));
        EXPECT_EQ(back, plain);
    }
}

// Pins the default key 0xF021, because text scrambled with it could not be read back after a
// change: 'A' is 0x41 and gives 0xF062, 'ä' is 0xE4 and gives 0xF105.
TEST(Encryption, DefaultKeyStaysAsStoredFilesExpectIt)
{
    Encryption encryption;
    String scrambled;
    ASSERT_TRUE(encryption.encrypt(fromCodePoints(U"Aä"), scrambled, Encryption::INTERNAL, {}));
    EXPECT_EQ(toCodePoints(scrambled), std::u32string(U"\uF062\uF105"));
    EXPECT_EQ(Encryption::INTERNAL, UTXT("INTERNAL"));
}

TEST(Encryption, EveryAssignedCharacterScramblesToXmlText)
{
    std::u32string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
    {
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        // Adding 0xF021 modulo 0x10000 takes 0x0FDD to 0xFFFE and 0x0FFE to 0x1F, so the first
        // range ends up on noncharacters and control characters. The second lands exactly on the
        // surrogates: 0xE7DF gives 0xD800 and 0xEFDE gives 0xDFFF. The neighbours 0x0FDC and
        // 0x0FFF give 0xFFFD and 0x20, which are allowed.
        const bool refused = (c >= 0x0FDD && c <= 0x0FFE) || (c >= 0xE7DF && c <= 0xEFDE);
        if (!surrogate && !refused)
            all += c;
    }
    const String plain = fromCodePoints(all);
    Encryption encryption;
    String scrambled;
    ASSERT_TRUE(encryption.encrypt(plain, scrambled, Encryption::INTERNAL, {}));
    EXPECT_TRUE(isXmlText(scrambled));
    String back;
    ASSERT_TRUE(encryption.decrypt(scrambled, back, Encryption::INTERNAL, {}));
    // Not EXPECT_EQ, which would print more than a million characters on a mismatch.
    EXPECT_TRUE(back == plain);
}

TEST(Encryption, RefusesTextThatWouldNotStayXmlText)
{
    struct Case
    {
        const char* name;
        std::u32string text;
    };
    // With the default key, U+E800 becomes 0xD821 and U+0FE0 becomes 0x01. One such character is
    // enough to refuse the whole text, wherever it stands.
    const Case cases[] = {
        {"becomes a surrogate", U"a\uE800"},
        {"becomes U+FFFE", U"\u0FDD"},
        {"becomes a control character", U"\u0FE0b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Encryption encryption;
        String result = UTXT("unchanged");
        EXPECT_FALSE(encryption.encrypt(fromCodePoints(c.text), result, Encryption::INTERNAL, {}));
        EXPECT_EQ(result, UTXT("unchanged"));
        EXPECT_EQ(encryption.getErrorMessage(),
                  UTXT("Der Text kann mit der Methode INTERNAL nicht verschlüsselt werden."));
    }
}

// Input can be malformed before the shift, as a stray byte or lone surrogate, or become so by it:
// 0xC821 minus 0xF021 wraps round to 0xD800. Both directions must refuse it and leave the result
// alone.
TEST(Encryption, RefusesTextThatIsNoUnicode)
{
    Encryption encryption;
    String result = UTXT("unchanged");
#ifdef UTILITIES_NARROW_STRING
    const String broken = "a\xFF";
#else
    const String broken = String(L"a") + static_cast<wchar_t>(0xD800);
#endif
    EXPECT_FALSE(encryption.encrypt(broken, result, Encryption::INTERNAL, {}));
    EXPECT_FALSE(encryption.decrypt(broken, result, Encryption::INTERNAL, {}));
    // Unscrambles to a lone high surrogate.
    EXPECT_FALSE(encryption.decrypt(fromCodePoints(U"\uC821"), result, Encryption::INTERNAL, {}));
    EXPECT_EQ(result, UTXT("unchanged"));
    EXPECT_EQ(encryption.getErrorMessage(),
              UTXT("Der Text kann mit der Methode INTERNAL nicht entschlüsselt werden."));
}

TEST(Encryption, KeyComesFromTheFirstParameter)
{
    Encryption encryption;
    String scrambled;
    ASSERT_TRUE(encryption.encrypt(UTXT("HAL"), scrambled, Encryption::INTERNAL, {UTXT("1")}));
    EXPECT_EQ(scrambled, UTXT("IBM"));
    String back;
    ASSERT_TRUE(encryption.decrypt(scrambled, back, Encryption::INTERNAL, {UTXT("1")}));
    EXPECT_EQ(back, UTXT("HAL"));
    // Key 0 shifts nothing, so the scrambled text comes back as it is.
    ASSERT_TRUE(encryption.decrypt(scrambled, back, Encryption::INTERNAL, {UTXT("0")}));
    EXPECT_EQ(back, UTXT("IBM"));
    // The key is given in decimal; naming the default explicitly must give the same result as
    // passing no parameter.
    const std::u32string defaultKey = U"61473"; // 0xF021
    ASSERT_TRUE(encryption.encrypt(UTXT("A"), scrambled, Encryption::INTERNAL,
                                   {fromCodePoints(defaultKey)}));
    EXPECT_EQ(toCodePoints(scrambled), std::u32string(U"\uF062"));
}

TEST(Encryption, RejectsUnknownMethodsAndBadKeys)
{
    struct Case
    {
        const char* name;
        String method;
        StringList parameters;
        String message;
    };
    // Keys run from 0 to 65535, so 65536 and -1 are the nearest values outside. The message
    // repeats the key as it was given.
    const Case cases[] = {
        {"unknown method", UTXT("AES"), {}, UTXT("Unbekannte Verschlüsselungsmethode.")},
        {"method names are exact",
         UTXT("internal"),
         {},
         UTXT("Unbekannte Verschlüsselungsmethode.")},
        {"key no number",
         UTXT("INTERNAL"),
         {UTXT("x")},
         UTXT("Ungültiger Schlüssel 'x' für die Verschlüsselungsmethode INTERNAL.")},
        {"key too large",
         UTXT("INTERNAL"),
         {UTXT("65536")},
         UTXT("Ungültiger Schlüssel '65536' für die Verschlüsselungsmethode INTERNAL.")},
        {"negative key",
         UTXT("INTERNAL"),
         {UTXT("-1")},
         UTXT("Ungültiger Schlüssel '-1' für die Verschlüsselungsmethode INTERNAL.")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Encryption encryption;
        String result = UTXT("unchanged");
        EXPECT_FALSE(encryption.encrypt(UTXT("text"), result, c.method, c.parameters));
        EXPECT_EQ(encryption.getErrorMessage(), c.message);
        // A fresh object, so that the message cannot be left over from encrypt().
        Encryption other;
        EXPECT_FALSE(other.decrypt(UTXT("text"), result, c.method, c.parameters));
        EXPECT_EQ(other.getErrorMessage(), c.message);
        EXPECT_EQ(result, UTXT("unchanged"));
    }
}
