#include "foundation/FastNumbers.h"

#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended precision expected");

using u128 = unsigned __int128;

constexpr std::uint64_t kPow10u[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

constexpr double kPow10d[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Scaled values from 1e16 on keep fewer than two digits below the cut of
// FloatToStrNoNegZero's 18 significant digits: they take that routine.
constexpr std::uint64_t kScaledLimit = 10000000000000000ull;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last n digits of r written before q, two at a time; r keeps the rest.
char* DigitsBefore(char* q, std::uint64_t& r, int n)
{
    for (; n >= 2; n -= 2) {
        const std::uint64_t rest = r / 100;
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (r - rest * 100), 2);
        r = rest;
    }
    if (n == 1) {
        *--q = static_cast<char>('0' + r % 10);
        r /= 10;
    }
    return q;
}

// The digits of the rounded scaled value r written at p: sign, integer
// part, point and `decimals` digits. Returns the end of the text.
char* WriteFixed(char* p, bool negative, std::uint64_t r, int decimals)
{
    // The digits of r: floor(log10(r)) + 1, from its bit width.
    const int guess = (std::bit_width(r) * 1233) >> 12;
    int digits = guess + (r >= kPow10u[guess] ? 1 : 0);
    if (digits < decimals + 1)
        digits = decimals + 1;
    if (negative && r != 0)
        *p++ = '-';
    char* const end = p + digits + (decimals > 0 ? 1 : 0);
    char* q = DigitsBefore(end, r, decimals);
    if (decimals > 0)
        *--q = '.';
    DigitsBefore(q, r, digits - decimals);
    return end;
}

// The scaled value |mant * 2^exp2| * 10^decimals rounded half up, when no
// 18-digit rounding can move it across the tie; false otherwise.
bool RoundScaled(std::uint64_t mant, int exp2, int decimals, std::uint64_t& rounded)
{
    if (decimals > 19)
        return false;
    if (mant == 0) {
        rounded = 0;
        return true;
    }
    // Below 2^127 for every 64-bit mantissa and 10^19.
    const u128 p = static_cast<u128>(mant) * kPow10u[decimals];
    if (exp2 >= 0) {
        if (exp2 > 60 || p >= kScaledLimit || (p << exp2) >= kScaledLimit)
            return false;
        rounded = static_cast<std::uint64_t>(p << exp2);
        return true;
    }
    const int t = -exp2;
    if (t > 126)
        return false;
    const u128 q = p >> t;
    if (q >= kScaledLimit)
        return false;
    const u128 unit = static_cast<u128>(1) << t;
    const u128 r2 = (p & (unit - 1)) << 1;
    // FloatToStrNoNegZero rounds to 18 significant digits first, which
    // moves the scaled value by at most 5e-18 of it: a fraction within
    // 2^-52 of the scaled value from one half is left to it.
    const u128 diff = r2 > unit ? r2 - unit : unit - r2;
    if (diff <= (p >> 51) + 1)
        return false;
    rounded = static_cast<std::uint64_t>(q) + (r2 > unit ? 1 : 0);
    return true;
}

// value = mant * 2^exp2 exactly; false for infinities and NaN.
bool Decompose(long double value, std::uint64_t& mant, int& exp2, bool& negative)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::memcpy(&mant, bytes, 8);
    const unsigned se = static_cast<unsigned>(bytes[8]) | (static_cast<unsigned>(bytes[9]) << 8);
    negative = (se & 0x8000u) != 0;
    const int biased = static_cast<int>(se & 0x7fffu);
    if (biased == 0x7fff)
        return false;
    exp2 = (biased == 0 ? 1 : biased) - 16383 - 63;
    return true;
}

bool Decompose(double value, std::uint64_t& mant, int& exp2, bool& negative)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff)
        return false;
    mant = bits & ((1ull << 52) - 1);
    if (biased != 0)
        mant |= 1ull << 52;
    exp2 = (biased == 0 ? 1 : biased) - 1023 - 52;
    return true;
}

template <class TFloat>
char* WriteShort(char* p, TFloat value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    std::uint64_t mant = 0, rounded = 0;
    int exp2 = 0;
    bool negative = false;
    if (!Decompose(value, mant, exp2, negative) || !RoundScaled(mant, exp2, decimals, rounded))
        return nullptr;
    return WriteFixed(p, negative, rounded, decimals);
}

} // namespace

void AppendFloatNoNegZero(std::string& out, long double value, int decimals)
{
    char buf[kShortTextRoom];
    if (char* end = WriteShort(buf, value, decimals))
        out.append(buf, static_cast<std::size_t>(end - buf));
    else
        out += FloatToStrNoNegZero(value, decimals);
}

char* WriteFloatNoNegZero(char* p, double value, int decimals)
{
    return WriteShort(p, value, decimals);
}

bool FixedTextIsStable(double value, int decimals, double tolerance)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 19 || !std::isfinite(value) || !(tolerance >= 0))
        return false;
    // The texts change only where |value| * 10^decimals crosses a half;
    // the scaled double is within 2^-53 of itself of the exact product,
    // and the 18-digit rounding moves the boundary by less than 1e-17 of it.
    const double s = std::fabs(value) * kPow10d[decimals];
    if (!(s < 4503599627370496.0))  // 2^52
        return false;
    const double frac = s - std::floor(s);
    const double reach = tolerance * kPow10d[decimals] * (1 + 0x1p-40) + s * 0x1p-49;
    return std::fabs(frac - 0.5) > reach;
}

namespace {

// The decimal at p: an optional "-", digits, and optionally a point (or,
// with commaToo, a comma) followed by digits; at least one digit, and
// with needPoint a point with digits on both sides. Returns where it
// stops, with the double std::from_chars gives for it; nullptr for
// another shape or where one division cannot be exact.
const char* ScanDecimal(const char* p, const char* end, bool commaToo, bool needPoint, double& value,
                        int& decimals)
{
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    auto isDigit = [&](const char* q) { return q != end && static_cast<unsigned>(*q - '0') < 10; };
    const char* const first = p;
    while (p != end && *p == '0')
        ++p;
    const char* significantFrom = p;
    std::uint64_t w = 0;
    for (; isDigit(p); ++p)
        w = w * 10 + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t significant = p - significantFrom;
    const bool whole = p != first;
    std::ptrdiff_t fraction = 0;
    if (p != end && (*p == '.' || (commaToo && *p == ','))) {
        const char* const point = ++p;
        // Zeros before the first significant digit do not count.
        if (w == 0)
            while (p != end && *p == '0')
                ++p;
        significantFrom = p;
        for (; isDigit(p); ++p)
            w = w * 10 + static_cast<std::uint64_t>(*p - '0');
        significant += p - significantFrom;
        fraction = p - point;
    } else if (needPoint) {
        return nullptr;
    }
    // w and 10^fraction are exact doubles: one division rounds correctly.
    if ((!whole && fraction == 0) || (needPoint && (!whole || fraction == 0)) || significant > 19 ||
        w > (1ull << 53) || fraction > 22)
        return nullptr;
    const double v = static_cast<double>(w) / kPow10d[fraction];
    value = negative ? -v : v;
    decimals = static_cast<int>(fraction);
    return p;
}

} // namespace

bool ParsePlainDecimal(std::string_view text, bool commaToo, double& value)
{
    const char* const end = text.data() + text.size();
    double v = 0;
    int decimals = 0;
    if (ScanDecimal(text.data(), end, commaToo, false, v, decimals) != end)
        return false;
    value = v;
    return true;
}

const char* ScanPointDecimal(const char* p, const char* end, double& value, int& decimals)
{
    return ScanDecimal(p, end, false, true, value, decimals);
}

double StrToFloatTolerantFast(std::string_view text)
{
    double v;
    if (ParsePlainDecimal(text, true, v))
        return v;
    return StrToFloatTolerant(std::string(text));
}

double StrToFloatPointFast(std::string_view text)
{
    std::string_view body = text;
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t'))
        body.remove_prefix(1);
    double v;
    if (ParsePlainDecimal(body, true, v))
        return v;
    return StrToFloatPoint(std::string(text));
}
