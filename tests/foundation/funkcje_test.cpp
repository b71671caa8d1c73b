/*
 * Pins the text conversions and string helpers of the foundation library. FloatToStrRounded rounds
 * half to even and refuses out-of-range decimal counts, FloatToStrNoNegZero rounds ties away from
 * zero, and FloatToStrShortest writes the shortest text that reads back; all three must ignore the
 * global locale and FloatToStrRounded also the rounding mode. GetParamValueEx and GetParamValue
 * find named items in parameter texts, and ReplaceAll, SplitToStringList and small helpers are
 * checked on tables of cases whose failure messages name the input.
 */
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <utility>
#include <locale>

namespace {

// One row: the value, the decimal count and the exact expected text.
struct RoundCase {
    double value;
    int decimals;
    const char* expected;
};

// Values whose binary form makes the scaled value an exact tie pin the
// half-to-even rule.
const RoundCase kRoundCases[] = {
    {-0.004, 2, "0.00"},
    {-0.0, 2, "0.00"},
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {-2.5, 0, "-2"},
    {0.125, 2, "0.12"},
    {0.375, 2, "0.38"},
    {1234.5625, 3, "1234.562"},
    {1234.5678, 3, "1234.568"},
    {25.0, -1, "20"},
    {35.0, -1, "40"},
    {123.0, 2, "123.00"},
    {0.0, 0, "0"},
    {1.0, 20, "1.00000000000000000000"},
    {15000000000000000000.0, 0, "15000000000000000000"},
};

TEST(FloatToStrRounded, RoundsHalfToEvenOnTheScaledValue)
{
    for (const auto& c : kRoundCases)
        EXPECT_EQ(FloatToStrRounded(c.value, c.decimals), c.expected)
            << c.value << " with " << c.decimals << " decimals";
}

TEST(FloatToStrRounded, DecimalsOutsideTheRangeAreRefused)
{
    // 21 and -21 are just outside the accepted range of -20 to 20; refusal is an EConvertError
    // whose message is "Invalid argument".
    for (int d : {21, -21, 1000}) {
        try {
            FloatToStrRounded(1.0, d);
            ADD_FAILURE() << d << " accepted";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument");
        }
    }
    EXPECT_NO_THROW(FloatToStrRounded(1.0, 20));
    EXPECT_NO_THROW(FloatToStrRounded(1.0, -20));
}

TEST(FloatToStrRounded, IgnoresAndRestoresTheCallersRoundingMode)
{
    const int saved = std::fegetround();
    // Under upward rounding 2.5 must still give 2 and -0.125 give -0.12, and the caller's mode
    // must be in force afterwards.
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(FloatToStrRounded(2.5, 0), "2");
    EXPECT_EQ(FloatToStrRounded(-0.125, 2), "-0.12");
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(saved);
}

struct NoNegZeroCase {
    long double value;
    int decimals;
    const char* expected;
};

const NoNegZeroCase kNoNegZeroCases[] = {
    {1234.5625L, 3, "1234.563"},
    {-1234.5625L, 3, "-1234.563"},
    {0.125L, 2, "0.13"},
    {2.5L, 0, "3"},
    {-0.5L, 0, "-1"},
    {999.9996L, 3, "1000.000"},
    {-0.0004L, 3, "0.000"},
    {-0.0L, 2, "0.00"},
    {1e-30L, 5, "0.00000"},
    {0.1L, 1, "0.1"},
    {123456789.0L, 2, "123456789.00"},
    {1e20L, 0, "100000000000000000000"},
    {5724512.123456789L, 8, "5724512.12345679"},
    {static_cast<long double>(1234.5678), 3, "1234.568"},
};

TEST(FloatToStrNoNegZero, RoundsADecimalTieAwayFromZero)
{
    for (const auto& c : kNoNegZeroCases)
        EXPECT_EQ(FloatToStrNoNegZero(c.value, c.decimals), c.expected)
            << static_cast<double>(c.value) << " with " << c.decimals << " decimals";
}

// The shortest text that reads back as the same double, never noise digits.
TEST(FloatToStrShortest, WritesTheShortestTextThatReadsBack)
{
    // 1e-7 shows that small values switch to exponent form with a two-digit exponent.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {2000.25, "2000.25"},
        {-1, "-1"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5791940.337, "5791940.337"},
        {1.0 / 3, "0.3333333333333333"},
        {1e-7, "1e-07"},
        {-0.77625 * 0.6442176872376911, "-0.5000739797182577"},
    };
    for (const auto& [value, expected] : cases) {
        const std::string text = FloatToStrShortest(value);
        EXPECT_EQ(text, expected);
        // Each text must read back to its value; negative zero is compared as plain zero since its
        // text is "0".
        EXPECT_EQ(std::stod(text), value == 0 ? 0.0 : value) << text;
    }
}

// A facet reporting a comma as the decimal point, installed globally to show the conversions do
// not follow it.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(NumberTexts, UseAPointWhateverTheGlobalLocale)
{
    // std::locale::global returns the previous locale, which is put back at the end.
    std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    EXPECT_EQ(FloatToStrRounded(1234.5678, 3), "1234.568");
    EXPECT_EQ(FloatToStrNoNegZero(1234.5625L, 3), "1234.563");
    EXPECT_EQ(FloatToStrShortest(1234.5625), "1234.5625");
    std::locale::global(saved);
}

// One row: the text, the name, the separator, whether items inside parentheses count, and the
// expected found flag, arguments and value.
struct ParamCase {
    const char* text;
    const char* name;
    const char* separator;
    bool acceptInParentheses;
    bool found;
    const char* args;
    const char* value;
};

// A parenthesised value is kept whole with its parentheses, "f(1,2)=5" gives arguments "1,2" and
// value 5, a separator inside the arguments or a missing "=" means not found, names match only
// whole and only with the same case, and an unclosed parenthesis gives an empty value.
const ParamCase kParamCases[] = {
    {"a=1;b=(x;y);c=3", "a", ";", true, true, "", "1"},
    {"a=1;b=(x;y);c=3", "b", ";", true, true, "", "(x;y)"},
    {"a=1;b=(x;y);c=3", "c", ";", true, true, "", "3"},
    {"f(1,2)=5;g=6", "f", ";", true, true, "1,2", "5"},
    {"f(1,(2))=5", "f", ";", true, true, "1,(2)", "5"},
    {"f(1;2)=5", "f", ";", true, false, "", ""},
    {"f(1,2)", "f", ";", true, false, "", ""},
    {"k=(x=7)", "x", ";", true, true, "", "7"},
    {"k=(x=7)", "x", ";", false, false, "", ""},
    {"+proj=tmerc;kor65=1", "kor65", ";", true, true, "", "1"},
    {"xkor65=1", "kor65", ";", true, false, "", ""},
    {"a=1", "A", ";", true, false, "", ""},
    {"a=(1;2", "a", ";", true, true, "", ""},
    {"", "a", ";", true, false, "", ""},
    {"a=1", "", ";", true, false, "", ""},
    {"+proj=tmerc +axis=neu +k=1", "+axis", " ", false, true, "", "neu"},
    {"+k=(a +axis=wsu) +axis=neu", "+axis", " ", false, true, "", "neu"},
};

TEST(GetParamValueEx, FindsItemsByTheirForm)
{
    for (const auto& c : kParamCases) {
        // found starts as the opposite of the expected answer so the call must set it; args and
        // value start stale and must be overwritten when found.
        bool found = !c.found;
        std::string args = "stale", value = "stale";
        GetParamValueEx(c.text, c.name, c.separator, c.acceptInParentheses, found, args, value);
        EXPECT_EQ(found, c.found) << c.text << " / " << c.name;
        if (c.found) {
            EXPECT_EQ(args, c.args) << c.text << " / " << c.name;
            EXPECT_EQ(value, c.value) << c.text << " / " << c.name;
        }
    }
}

TEST(GetParamValue, UsesSemicolonsAndParentheses)
{
    bool found = false;
    std::string value;
    // GetParamValue splits at semicolons and also finds items inside parentheses, as the gridshift
    // case shows.
    GetParamValue("+proj=tmerc;kor65=1", "kor65", found, value);
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "1");
    GetParamValue("+towgs84=0;x=(gridshift=a.gsb)", "gridshift", found, value);
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "a.gsb");
    GetParamValue("xkor65=1", "kor65", found, value);
    EXPECT_FALSE(found);
}

struct ReplaceCase {
    const char* s;
    const char* find;
    const char* repl;
    const char* expected;
};

// Occurrences formed by a replacement are replaced too: "aab" becomes "ab" and then "b", and
// "abab" ends as "bbaa"; a replacement containing the search text still ends, as "banana" shows,
// and an empty search text changes nothing.
const ReplaceCase kReplaceCases[] = {
    {"banana", "a", "aa", "baanaanaa"},
    {"aab", "ab", "b", "b"},
    {"abab", "ab", "ba", "bbaa"},
    {"x;y;z", ";", " ", "x y z"},
    {"abc", "", "z", "abc"},
    {"aaa", "a", "", ""},
    {"hello", "l", "L", "heLLo"},
    {"", "a", "b", ""},
    {"1,5", ",", ".", "1.5"},
};

TEST(ReplaceAll, ReplacesUntilNoOccurrenceIsLeft)
{
    for (const auto& c : kReplaceCases) {
        std::string s = c.s;
        ReplaceAll(s, c.find, c.repl);
        EXPECT_EQ(s, c.expected) << c.s << " / " << c.find << " / " << c.repl;
    }
}

TEST(ReplaceAll, HandlesLongTexts)
{
    // 200000 separators check that a long text completes and every occurrence is replaced.
    std::string s(200000, ';');
    ReplaceAll(s, ";", " ");
    EXPECT_EQ(s, std::string(200000, ' '));
}

struct SplitListCase {
    const char* text;
    const char* separator;
    std::vector<std::string> expected;
};

TEST(SplitToStringList, SplitsAtSeparatorsAndLineBreaks)
{
    // A trailing separator adds no empty item but an inner empty one is kept; CR LF and LF also
    // split, an empty separator splits only at line breaks, and a separator may be longer than one
    // character.
    const SplitListCase cases[] = {
        {"a;b;c", ";", {"a", "b", "c"}},
        {"a;b;", ";", {"a", "b"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"", ";", {}},
        {"a\r\nb;c", ";", {"a", "b", "c"}},
        {"a\nb", "", {"a", "b"}},
        {"one, two", ", ", {"one", "two"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitToStringList(c.text, c.separator), c.expected) << c.text;
}

TEST(TextHelpers, SmallRoutines)
{
    // Only space characters are removed; the tab stays.
    std::string s = " a b\tc ";
    RemoveSpaces(s);
    EXPECT_EQ(s, "ab\tc");

    EXPECT_EQ(LastChar(""), "");
    EXPECT_EQ(LastChar("abc"), "c");
    // LastChar returns the whole last UTF-8 character, two or three bytes here, not just its last
    // byte.
    EXPECT_EQ(LastChar("a\xC5\xBC"), "\xC5\xBC");
    EXPECT_EQ(LastChar("\xE2\x82\xAC"), "\xE2\x82\xAC");

    EXPECT_TRUE(IsBitSet(5, 0));
    EXPECT_FALSE(IsBitSet(5, 1));
    EXPECT_TRUE(IsBitSet(5, 2));
    EXPECT_TRUE(IsBitSet(128, 7));
    // Bit 8 lies above the eight bits of 255, so it is not set.
    EXPECT_FALSE(IsBitSet(255, 8));
    EXPECT_EQ(BoolToInt(true), 1);
    EXPECT_EQ(BoolToInt(false), 0);
}

} // namespace
