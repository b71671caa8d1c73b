#include "foundation/FastNumbers.h"

#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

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

// The digits of the rounded scaled value r: sign, integer part, point and
// `decimals` digits. Returns the end of the text.
char* WriteFixed(char* p, bool negative, std::uint64_t r, int decimals)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + r % 10);
        r /= 10;
    } while (r != 0);
    bool zero = n == 1 && digits[0] == '0';
    while (n < decimals + 1)
        digits[n++] = '0';
    if (negative && !zero)
        *p++ = '-';
    for (int i = n - 1; i >= decimals; --i)
        *p++ = digits[i];
    if (decimals > 0) {
        *p++ = '.';
        for (int i = decimals - 1; i >= 0; --i)
            *p++ = digits[i];
    }
    return p;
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

// The scaled value |value| * 10^decimals rounded half up, when no
// 18-digit rounding can move it across the tie; false otherwise.
bool RoundScaled(long double value, int decimals, bool& negative, std::uint64_t& rounded)
{
    std::uint64_t mant;
    int exp2;
    if (decimals > 19 || !Decompose(value, mant, exp2, negative))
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

} // namespace

void AppendFloatNoNegZero(std::string& out, long double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    bool negative = false;
    std::uint64_t rounded = 0;
    if (!RoundScaled(value, decimals, negative, rounded)) {
        out += FloatToStrNoNegZero(value, decimals);
        return;
    }
    char buf[48];
    char* end = WriteFixed(buf, negative, rounded, decimals);
    out.append(buf, static_cast<std::size_t>(end - buf));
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

bool ParsePlainDecimal(std::string_view text, bool commaToo, double& value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t w = 0;
    int significant = 0, fraction = 0;
    bool any = false;
    auto digits = [&](bool counting) {
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            any = true;
            if (counting)
                ++fraction;
            if (w == 0 && *p == '0')
                continue;
            if (++significant > 19)
                return;
            w = w * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    };
    digits(false);
    if (p != end && (*p == '.' || (commaToo && *p == ','))) {
        ++p;
        digits(true);
    }
    // w and 10^fraction are exact doubles: one division rounds correctly.
    if (p != end || !any || significant > 19 || w > (1ull << 53) || fraction > 22)
        return false;
    const double v = static_cast<double>(w) / kPow10d[fraction];
    value = negative ? -v : v;
    return true;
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
