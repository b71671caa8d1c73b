/*
 * Tests the conversions between UTF-8 and the single-byte ANSI code page, and the detection,
 * decoding and encoding of text by its byte order mark. Each test pairs known byte strings with
 * their expected counterparts and checks both directions, so a change to either conversion table
 * or to the mark handling shows up here.
 */
#include "foundation/Encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Encoding, AnsiIsWindows1250)
{
    // Polish letters and the euro sign in Windows-1250.
    const std::string utf8 = "ĄąĆćĘęŁłŃńÓóŚśŹźŻż€";
    const std::string ansi = "\xA5\xB9\xC6\xE6\xCA\xEA\xA3\xB3\xD1\xF1\xD3\xF3\x8C\x9C\x8F\x9F\xAF\xBF\x80";
    // Both directions must give back exactly the other string, byte for byte.
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(AnsiToUtf8("plain"), "plain");
}

TEST(Encoding, UnmappableCharactersBecomeQuestionMarks)
{
    // Each unmappable or broken sequence becomes a single question mark, whatever its length in
    // bytes, so the text around it keeps its order.
    EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD" "b"), "a?b");       // a CJK character
    EXPECT_EQ(Utf8ToAnsi("x\xF0\x9F\x98\x80y"), "x?y");       // outside the BMP
    EXPECT_EQ(Utf8ToAnsi("bad\xC5"), "bad?");                 // cut sequence
    EXPECT_EQ(Utf8ToAnsi("\xFFz"), "?z");                     // invalid byte
    // A byte Windows-1250 leaves undefined still gives one character.
    EXPECT_EQ(AnsiToUtf8("a\x98" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Encoding, DetectsAndDropsByteOrderMarks)
{
    struct Case {
        std::string bytes;
        TTextEncoding encoding;
        std::string text;
    };
    // Each case names the raw bytes, the encoding detection must report and the UTF-8 text
    // decoding must give; text without a mark falls back to ANSI.
    const Case cases[] = {
        {"\xEF\xBB\xBFZa\xC5\xBC", TTextEncoding::Utf8Bom, "Za\xC5\xBC"},
        {std::string("\xFF\xFE" "A\0\x7C\x01", 6), TTextEncoding::Utf16LeBom, "A\xC5\xBC"},
        {std::string("\xFE\xFF\0A\x01\x7C", 6), TTextEncoding::Utf16BeBom, "A\xC5\xBC"},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), TTextEncoding::Utf16LeBom, "\xF0\x9F\x98\x80"},
        {"Za\xBF", TTextEncoding::Ansi, "Za\xC5\xBC"},
        {"", TTextEncoding::Ansi, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectTextEncoding(c.bytes), c.encoding);
        EXPECT_EQ(DecodeText(c.bytes), c.text);
        // Encoding the decoded text in the detected encoding and decoding it again must reproduce
        // it, so EncodeText must write the mark that DecodeText expects.
        EXPECT_EQ(DecodeText(EncodeText(c.text, c.encoding)), c.text);
    }
}

TEST(Encoding, EncodesWithTheMarkTheEncodingNeeds)
{
    // The explicit length is needed because these strings hold zero bytes that would otherwise end
    // a C string early.
    EXPECT_EQ(EncodeText("A", TTextEncoding::Utf16LeBom), std::string("\xFF\xFE" "A\0", 4));
    EXPECT_EQ(EncodeText("A", TTextEncoding::Utf16BeBom), std::string("\xFE\xFF\0A", 4));
    EXPECT_EQ(EncodeText("A", TTextEncoding::Utf8Bom), "\xEF\xBB\xBF" "A");
    EXPECT_EQ(EncodeText("\xC5\xBC", TTextEncoding::Ansi), "\xBF");
}

} // namespace
