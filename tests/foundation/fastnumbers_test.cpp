/*
 * Checks the fast number writers and readers against slower reference routines. Fast and
 * FastDouble drive the long double appender and the fixed-buffer double writer, and ExpectSameText
 * requires both to give the text of FloatToStrNoNegZero. Fixed awkward values, the doubles around
 * decimal ties and seeded random values all go through it. FixedTextIsStable is checked by moving
 * values by its tolerance and re-formatting them. The decimal parsers are compared bit for bit
 * with std::from_chars and with the tolerant reference parsers.
 */
#include "foundation/FastNumbers.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Fast(long double value, int decimals)
{
    // The non-empty prefix checks that AppendFloatNoNegZero appends to what is already there
    // instead of replacing it; substr(1) removes it again.
    std::string out = "|";
    AppendFloatNoNegZero(out, value, decimals);
    return out.substr(1);
}

// The double writer's text, or the reference's where it declines.
std::string FastDouble(double value, int decimals)
{
    char buf[kShortTextRoom];
    // WriteFloatNoNegZero returns the end of the written text, or nullptr when it declines, as it
    // does for 1e20 and infinity in the short-path test.
    if (char* end = WriteFloatNoNegZero(buf, value, decimals))
        return std::string(buf, end);
    return FloatToStrNoNegZero(value, decimals);
}

void ExpectSameText(long double value, int decimals)
{
    const std::string reference = FloatToStrNoNegZero(value, decimals);
    ASSERT_EQ(Fast(value, decimals), reference)
        << std::hexfloat << static_cast<double>(value) << " with " << decimals << " decimals";
    const double asDouble = static_cast<double>(value);
    // The double writer is only compared when narrowing keeps the value unchanged, or for NaN,
    // which never equals itself; otherwise the two writers would be formatting different numbers.
    if (static_cast<long double>(asDouble) == value || std::isnan(value)) {
        ASSERT_EQ(FastDouble(asDouble, decimals), reference)
            << std::hexfloat << asDouble << " with " << decimals << " decimals";
    }
}

// Doubles on both sides of every decimal tie k + 0.5 at d decimals, the
// tie itself when it is exact, and the neighbours near the guard.
std::vector<double> AroundTies(double base, int decimals)
{
    std::vector<double> values;
    // For base 12 at 1 decimal the tie is 12.5 / 10 = 1.25; the loop then gives 80 values: that
    // nearest double twice, then 39 single-ulp steps below it and 39 above.
    const double tie = (base + 0.5) / std::pow(10.0, decimals);
    double down = tie, up = tie;
    for (int i = 0; i < 40; ++i) {
        values.push_back(down);
        values.push_back(up);
        down = std::nextafter(down, -INFINITY);
        up = std::nextafter(up, INFINITY);
    }
    return values;
}

} // namespace

TEST(AppendFloatNoNegZero, MatchesTheReferenceOnAwkwardValues)
{
    const long double kFixed[] = {
        0.0L, -0.0L, 0.125L, 0.375L, 2.5L, -2.5L, 1234.5625L, 1234.5678L, -0.004L, -0.0004L,
        0.0005L, 1.005L, 5762899.7725L, 999.9995L, 9.9999999L, 0.1L, 1e15L, 9.999999999999998e15L,
        1e16L, 1.5e16L, 1e20L, 1e300L, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(), 1e-20L, 1e-18L, 5e-19L,
        std::numeric_limits<long double>::min(), 1.0L / 3, -2.0L / 3, 0.1L + 1e-19L,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()};
    // Decimal counts from -2 to 22 also compare negative counts and counts beyond a double's
    // precision.
    for (long double v : kFixed)
        for (int d = -2; d <= 22; ++d)
            ExpectSameText(v, d);
    // Ties and their neighbours at every decimal count.
    const double kBases[] = {0, 1, 4, 9, 12, 99, 12344, 576289977, 5762899772, 99999999999};
    for (int d = 0; d <= 19; ++d)
        for (double base : kBases)
            for (double v : AroundTies(base, d)) {
                ExpectSameText(v, d);
                // The negated values cover ties on the negative side, where rounding away from
                // zero goes down.
                ExpectSameText(-v, d);
            }
}

TEST(AppendFloatNoNegZero, TakesTheShortPathForOrdinaryValues)
{
    // The short path writes the same text; these also pin the text itself.
    EXPECT_EQ(Fast(5762899.77244, 3), "5762899.772");
    // -0.0001 at 3 decimals rounds to zero and loses its minus sign; -12.5 at 0 decimals rounds
    // away from zero to -13.
    EXPECT_EQ(Fast(-0.0001, 3), "0.000");
    EXPECT_EQ(Fast(-0.0, 0), "0");
    EXPECT_EQ(Fast(-12.5, 0), "-13");
    EXPECT_EQ(Fast(0.999, 2), "1.00");
    // A negative decimal count writes no fractional part: 7 at -3 decimals stays 7.
    EXPECT_EQ(Fast(7.0, -3), "7");
    // The caller provides kShortTextRoom bytes, the room the short writer works in.
    char buf[kShortTextRoom];
    const char* end = WriteFloatNoNegZero(buf, 5762899.77244, 3);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(buf), end), "5762899.772");
    end = WriteFloatNoNegZero(buf, -0.0001, 3);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(buf), end), "0.000");
    // Values too large for the short text and non-finite values make the writer decline, leaving
    // the caller to fall back as FastDouble does.
    EXPECT_EQ(WriteFloatNoNegZero(buf, 1e20, 3), nullptr);
    EXPECT_EQ(WriteFloatNoNegZero(buf, INFINITY, 3), nullptr);
}

// 60000 rounds in four cases of their own, each from its own seed.
class AppendFloatRandom : public ::testing::TestWithParam<int> {};

// Range(0, 4) gives the parameters 0 to 3, each run as a separate test case.
INSTANTIATE_TEST_SUITE_P(Seeds, AppendFloatRandom, ::testing::Range(0, 4));

TEST_P(AppendFloatRandom, MatchesTheReferenceOnRandomValues)
{
    // The parameter shifts the seed, so each case draws a different but repeatable sequence.
    std::mt19937_64 rng(20261216 + GetParam());
    std::uniform_int_distribution<int> decimals(0, 12);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> magnitude(-8, 17);
    for (int i = 0; i < 15000; ++i) {
        // Any bit pattern of a finite double, then a value of a chosen size.
        double raw = std::bit_cast<double>(rng());
        if (std::isfinite(raw))
            ExpectSameText(raw, decimals(rng));
        // unit - 0.3 spans -0.3 to 0.7, scaled by 10^-8 to 10^17, so about three values in ten are
        // negative.
        const double v = (unit(rng) - 0.3) * std::pow(10.0, magnitude(rng));
        ExpectSameText(v, decimals(rng));
        // Coordinates with a few decimals, as the transformers write them.
        const double c = 4000000 + unit(rng) * 4000000;
        ExpectSameText(c, 3);
        ExpectSameText(c, 6);
        // The relative nudge of up to 1e-6 is made in long double, so the result usually does not
        // narrow to a double and only the long double writer is compared.
        ExpectSameText(static_cast<long double>(c) * (1 + unit(rng) * 1e-6L), 6);
    }
}

TEST(FixedTextIsStable, HoldsOnlyWhereNoDoubleInReachChangesTheText)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 20000; ++i) {
        const int d = static_cast<int>(rng() % 9);
        // The tolerance is a power of two from 2^-20 down to 2^-39.
        const double tol = std::ldexp(1.0, -static_cast<int>(20 + rng() % 20));
        // Half of the values close to a tie, half anywhere.
        double v = 100000 + unit(rng) * 7000000;
        // Even rounds move v onto the tie at d decimals and then shift it by up to two tolerances
        // either way, so many values are close enough to a tie that stability must be refused.
        if (i % 2 == 0)
            v = (std::floor(v * std::pow(10.0, d)) + 0.5) / std::pow(10.0, d) +
                (unit(rng) - 0.5) * 4 * tol;
        // Only values reported stable are checked; the fixed cases below make sure it does not
        // refuse everything.
        if (!FixedTextIsStable(v, d, tol))
            continue;
        const std::string text = FloatToStrNoNegZero(v, d);
        EXPECT_EQ(FloatToStrNoNegZero(v - tol, d), text) << std::hexfloat << v;
        EXPECT_EQ(FloatToStrNoNegZero(v + tol, d), text) << std::hexfloat << v;
    }
    EXPECT_TRUE(FixedTextIsStable(5762899.7724, 3, 1e-8));
    // 5762899.7725 at 3 decimals sits on a tie, so a 1e-8 shift changes its text; a tolerance of
    // 0.001 around 1.0 at 3 decimals reaches the next step; infinity and 1e17 are refused even
    // with zero tolerance.
    EXPECT_FALSE(FixedTextIsStable(5762899.7725, 3, 1e-8));
    EXPECT_FALSE(FixedTextIsStable(1.0, 3, 0.001));
    EXPECT_FALSE(FixedTextIsStable(INFINITY, 3, 0));
    EXPECT_FALSE(FixedTextIsStable(1e17, 0, 0));
}

namespace {

// from_chars over the whole text with commas read as points; false when
// it does not take the whole text.
bool FromChars(std::string text, double& value)
{
    // Commas become points because the comma mode of ParsePlainDecimal takes a comma as the
    // separator, and from_chars only knows the point.
    for (char& c : text)
        if (c == ',')
            c = '.';
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Success alone is not enough: a partial read such as "1-" counts as a failure.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The scan of a number with a point takes exactly the plain texts with
// digits on both sides of a point, with the same double.
void ExpectPointScanAgrees(const std::string& text)
{
    const char* const end = text.data() + text.size();
    double plain = 12345, scanned = 12345;
    int decimals = -1;
    const bool isPlain = ParsePlainDecimal(text, false, plain);
    const std::size_t point = text.find('.');
    // The point form needs a point that is not the last character and has a digit right before it,
    // so "5." and ".5" must not scan whole even when the plain parse takes them.
    const bool hasPointForm = point != std::string::npos && point + 1 < text.size() && point > 0 &&
                              text[point - 1] >= '0' && text[point - 1] <= '9';
    // ScanPointDecimal returns where it stopped and sets the count of digits after the point;
    // stopping at end means it took the whole text.
    const char* stop = ScanPointDecimal(text.data(), end, scanned, decimals);
    if (isPlain && hasPointForm) {
        ASSERT_EQ(stop, end) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scanned), std::bit_cast<std::uint64_t>(plain)) << text;
        // For "123.456" the point is at index 3 of 7 characters, so 7 - 3 - 1 = 3 decimals.
        EXPECT_EQ(decimals, static_cast<int>(text.size() - point - 1)) << text;
    } else if (stop == end) {
        // A full scan of any text outside that form is a failure, whatever double it gives.
        ADD_FAILURE() << "scanned a text that is no plain number with a point: " << text;
    }
}

void ExpectPlainIdentity(const std::string& text, bool commaToo)
{
    // The point scan has no comma mode, so it is only compared in the point-only pass.
    if (!commaToo)
        ExpectPointScanAgrees(text);
    double fast = 12345;
    if (!ParsePlainDecimal(text, commaToo, fast)) {
        // A refused text must leave the output untouched, which the 12345 sentinel shows.
        EXPECT_EQ(fast, 12345) << text;
        return;
    }
    double ref = 0;
    // Every text the fast parse takes must be taken whole by from_chars too, and the bits must
    // match, so 0 and -0 are told apart.
    ASSERT_TRUE(FromChars(text, ref)) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(ref)) << text;
}

void ExpectSameAsReference(const std::string& text)
{
    // Comparing bits tells signed zeros apart and lets a NaN result, if any, compare equal to
    // itself.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(StrToFloatTolerantFast(text)),
              std::bit_cast<std::uint64_t>(StrToFloatTolerant(text)))
        << "'" << text << "'";
    EXPECT_EQ(std::bit_cast<std::uint64_t>(StrToFloatPointFast(text)),
              std::bit_cast<std::uint64_t>(StrToFloatPoint(text)))
        << "'" << text << "'";
}

} // namespace

TEST(ParsePlainDecimal, GivesTheDoublesOfFromChars)
{
    // The texts cover valid forms, values at the edge of double precision such as 2^53 and 2^53 +
    // 1, more than 19 digits, and malformed input with missing digits, signs, exponents, spaces
    // and repeated separators.
    const char* kTexts[] = {
        "0", "-0", "-0.0", "7", "123.456", "0.1", "0.3", "5762899.7724", "-0.001",
        "12345678.12345678", "9007199254740992", "9007199254740993", "0.9007199254740993",
        "1.7976931348623157", "00000000000000000000000001.5", "0.0000000000000000000001",
        "0.00000000000000000000001", "1.0000000000000000000000", "1234567890123456789",
        "12345678901234567890", ".5", "5.", "-.5", "", "-", ".", "-.", "1e5", "+1", "1,5",
        "1.2.3", "1,2,3", "--1", "1-", " 1", "1 ", "2.2250738585072014e-308", "4.9e-324",
        "0.30000000000000004", "3.14159265358979323846"};
    for (const char* t : kTexts) {
        ExpectPlainIdentity(t, false);
        ExpectPlainIdentity(t, true);
        ExpectSameAsReference(t);
    }
    double v = 0;
    // With the comma mode on, a single comma is read as the point.
    for (const char* t : {"5762899.7724", "-0.001", "12345678.12345678", "7", "1,5"})
        EXPECT_TRUE(ParsePlainDecimal(t, true, v)) << t;
    EXPECT_FALSE(ParsePlainDecimal("1,5", false, v));
}

TEST(ParsePlainDecimal, MatchesOnRandomTexts)
{
    std::mt19937_64 rng(42);
    // Digits repeat in the alphabet, so each digit is four times as likely as any other character.
    const std::string kChars = "0123456789012345678901234567890123456789.,-eE+ /x";
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        // Texts of 0 to 25 characters.
        const int n = static_cast<int>(rng() % 26);
        // Even rounds build digit-only texts, then put one point or comma at a random position
        // and, one time in three, a leading minus that may overwrite it; odd rounds draw from the
        // mixed alphabet.
        const bool digitsOnly = i % 2 == 0;
        for (int k = 0; k < n; ++k)
            text += digitsOnly ? static_cast<char>('0' + rng() % 10) : kChars[rng() % kChars.size()];
        if (digitsOnly && n > 1) {
            text[rng() % static_cast<std::size_t>(n)] = rng() % 2 ? '.' : ',';
            if (rng() % 3 == 0)
                text[0] = '-';
        }
        ExpectPlainIdentity(text, false);
        ExpectPlainIdentity(text, true);
        ExpectSameAsReference(text);
    }
}
