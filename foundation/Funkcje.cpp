/*
 * Formats floating values as fixed, shortest or general decimal text, reads named values out of
 * parameter strings, and provides replacing, splitting and small text helpers. FloatToStrRounded
 * rounds the scaled double half to even, while FloatToStrNoNegZero rounds on the digit string of
 * an 18-significant-digit text; both end in NoNegativeZero. GetParamValueEx locates items with
 * FindItem, checks nesting with DepthOf and cuts values with ValueFrom. SplitToStringList builds
 * on ReplaceAll.
 */
#include "foundation/Funkcje.h"

#include "foundation/Errors.h"

#include <charconv>
#include <cfenv>
#include <cmath>
#include <cstdlib>

bool IsBitSet(std::uint8_t value, std::uint8_t bit)
{
    // A bit number of 8 or more always reads as clear.
    return bit < 8 && ((value >> bit) & 1u) != 0;
}

int BoolToInt(bool value)
{
    return value ? 1 : 0;
}

namespace {

// The doubles nearest to 10^k for k = -20..20.
constexpr double kPow10[41] = {
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
    1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
    1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,
};

double Pow10(int k)
{
    return kPow10[k + 20];
}

// Drops a leading "-" when every digit of the text is 0.
std::string NoNegativeZero(std::string text)
{
    // Only '-', '0' and '.' may occur: "-0.00" loses its sign, while "-0.01" keeps it because '1'
    // is outside the set.
    if (!text.empty() && text[0] == '-' &&
        text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

// Sets round-to-nearest for its lifetime and restores the caller's rounding mode afterwards, so
// nearbyint rounds ties to even.
class TRoundToNearest {
public:
    TRoundToNearest() : saved_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~TRoundToNearest() { std::fesetround(saved_); }
    TRoundToNearest(const TRoundToNearest&) = delete;
    TRoundToNearest& operator=(const TRoundToNearest&) = delete;

private:
    int saved_;
};

double RoundDecimal(double value, int decimals)
{
    TRoundToNearest mode;
    // Example: with decimals 0, 2.5 becomes 2 and 3.5 becomes 4; with decimals -1, 25 scales to
    // 2.5, rounds to 2 and comes back as 20.
    double scaled = value * Pow10(decimals);
    if (std::fabs(scaled) < 18446744073709551616.0)
        scaled = std::nearbyint(scaled);
    return scaled * Pow10(-decimals);
}

} // namespace

std::string FloatToStrRounded(double value, int decimals)
{
    // The range keeps Pow10(decimals) and Pow10(-decimals) inside the -20..20 table.
    if (decimals < -20 || decimals > 20)
        throw EConvertError("Invalid argument");
    double rounded = RoundDecimal(value, decimals);
    // Negative decimals print no decimals at all: 1234 with -1 rounds to 1230 and prints "1230".
    int shown = decimals < 0 ? 0 : decimals;
    // Room for the 309 integer digits of the largest double plus sign, point and 20 decimals.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, shown);
    if (res.ec != std::errc())
        return std::string();
    return NoNegativeZero(std::string(buf, res.ptr));
}

std::string FloatToStrNoNegZero(long double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // Infinities and NaN are written in to_chars's own spelling, ignoring decimals.
    if (!std::isfinite(value)) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        return std::string(buf, res.ptr);
    }
    // signbit is also set for -0.0 and values rounding to zero; NoNegativeZero removes their "-".
    bool negative = std::signbit(value);
    long double magnitude = std::fabs(value);
    // 18 significant digits, then the decimal tie rounded away from zero.
    char buf[64];
    // Precision 17 in scientific form gives 18 significant digits: 1.25 becomes
    // "1.25000000000000000e+00".
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 17);
    std::string sci(buf, res.ptr);
    auto ePos = sci.find('e');
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);
    int exponent = 0;
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    const int n = static_cast<int>(digits.size());
    // value = digits * 10^(exponent - (n - 1)); scaled = value * 10^decimals.
    long shift = static_cast<long>(exponent) - (n - 1) + decimals;
    std::string scaled;
    if (shift >= 0) {
        scaled = digits + std::string(static_cast<size_t>(shift), '0');
    } else {
        long cut = -shift;
        // With more than 18 digits cut, the scaled value is below 0.1, so it rounds to zero.
        if (cut > n) {
            scaled = "0";
        } else {
            scaled = digits.substr(0, static_cast<size_t>(n - cut));
            bool up = digits[static_cast<size_t>(n - cut)] >= '5';
            // When every digit is cut, the first of them still decides: 0.6 with 0 decimals keeps
            // "" and becomes "1".
            if (scaled.empty())
                scaled = "0";
            if (up) {
                long i = static_cast<long>(scaled.size()) - 1;
                // The carry runs through trailing nines: "199" becomes "200", and "99" needs a new
                // leading digit to become "100".
                while (i >= 0 && scaled[static_cast<size_t>(i)] == '9') {
                    scaled[static_cast<size_t>(i)] = '0';
                    --i;
                }
                if (i < 0)
                    scaled.insert(scaled.begin(), '1');
                else
                    ++scaled[static_cast<size_t>(i)];
            }
        }
    }
    auto nz = scaled.find_first_not_of('0');
    scaled = nz == std::string::npos ? std::string("0") : scaled.substr(nz);
    // Pads to at least one integer digit: "5" with 2 decimals becomes "005" and is written "0.05".
    if (scaled.size() < static_cast<size_t>(decimals) + 1)
        scaled.insert(0, static_cast<size_t>(decimals) + 1 - scaled.size(), '0');
    std::string text = scaled.substr(0, scaled.size() - static_cast<size_t>(decimals));
    if (decimals > 0)
        text += "." + scaled.substr(scaled.size() - static_cast<size_t>(decimals));
    if (negative)
        text.insert(0, "-");
    return NoNegativeZero(text);
}

std::string FloatToStrShortest(double value)
{
    if (value == 0)
        return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

namespace {

// Net count of '(' minus ')' before end; above 0 means the position lies inside parentheses.
int DepthOf(const std::string& s, size_t end)
{
    int depth = 0;
    for (size_t i = 0; i < end && i < s.size(); ++i) {
        if (s[i] == '(')
            ++depth;
        else if (s[i] == ')')
            --depth;
    }
    return depth;
}

// The value starting at `from`: up to the first separator at depth 0 or
// the ")" that closes an enclosing group; empty when left unbalanced.
std::string ValueFrom(const std::string& s, size_t from, const std::string& sep)
{
    int depth = 0;
    for (size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
            if (depth < 0)
                return s.substr(from, i - from);
        } else if (depth == 0 && !sep.empty() && s.compare(i, sep.size(), sep) == 0) {
            return s.substr(from, i - from);
        }
    }
    return depth == 0 ? s.substr(from) : std::string();
}

// Position in `text` where `name` starts after `prefix`, searched as
// sep + text (prefix == sep) or in text itself; npos when absent.
size_t FindItem(const std::string& text, const std::string& sep, const std::string& name,
                const std::string& tail, bool parenthesis)
{
    if (parenthesis) {
        size_t p = text.find("(" + name + tail);
        return p == std::string::npos ? p : p + 1;
    }
    // The leading separator lets a name at the start of text match like one after a separator.
    std::string s = sep + text;
    size_t p = s.find(sep + name + tail);
    return p;  // name begins at p + sep.size() in s, which is p in text
}

} // namespace

void GetParamValueEx(const std::string& text, const std::string& name,
                     const std::string& separator, bool acceptInParentheses, bool& found,
                     std::string& args, std::string& value)
{
    found = false;
    args.clear();
    value.clear();
    if (name.empty())
        return;
    std::string work = text;
    for (;;) {
        // Example: in "x=1;y=(2;3);z=4" the name "y" is found after ";", and ValueFrom returns
        // "(2;3)" because that ';' is at depth 1.
        size_t at = FindItem(work, separator, name, "=", false);
        if (at == std::string::npos && acceptInParentheses)
            at = FindItem(work, separator, name, "=", true);
        if (at != std::string::npos) {
            // A nested match is overwritten with '^', keeping positions, and the search repeats:
            // in "f(a;y=1);y=2" the second y is taken.
            if (!acceptInParentheses && DepthOf(work, at) != 0) {
                for (size_t i = 0; i < name.size(); ++i)
                    work[at + i] = '^';
                continue;
            }
            found = true;
            value = ValueFrom(work, at + name.size() + 1, separator);
            return;
        }
        break;
    }
    // With no "name=" match, the "name(args)=value" form is tried, in text and then after a '('.
    size_t at = FindItem(work, separator, name, "(", false);
    if (at == std::string::npos)
        at = FindItem(work, separator, name, "(", true);
    if (at == std::string::npos)
        return;
    int depth = 1;
    for (size_t i = at + name.size() + 1; i < work.size(); ++i) {
        char c = work[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (!separator.empty() && work.compare(i, separator.size(), separator) == 0) {
            args.clear();
            return;
        }
        // The closing ')' is not copied; "y(a,b)=5" gives args "a,b" and value "5", and without
        // '=' found stays false.
        if (depth == 0) {
            if (i + 1 < work.size() && work[i + 1] == '=') {
                found = true;
                value = ValueFrom(work, i + 2, separator);
            }
            return;
        }
        args += c;
    }
}

void GetParamValue(const std::string& text, const std::string& name, bool& found,
                   std::string& value)
{
    std::string args;
    GetParamValueEx(text, name, ";", true, found, args, value);
}

namespace {

// Leftmost replacement, rescanning the replacement with its left
// neighbours: the processed part never contains `find`, so each match
// found at its end is the first one of the whole text.
std::string ReplaceRescanning(const std::string& s, const std::string& find,
                              const std::string& repl)
{
    std::string out;
    out.reserve(s.size());
    std::string pending;  // reversed: characters still to scan before s[i]
    size_t i = 0;
    const size_t n = find.size();
    while (!pending.empty() || i < s.size()) {
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else {
            c = s[i++];
        }
        out += c;
        // The last character is compared first; a matched replacement is fed back through the
        // scan, so "aab" with find "ab" and repl "b" ends as "b".
        if (out.size() >= n && c == find.back() && out.compare(out.size() - n, n, find) == 0) {
            out.resize(out.size() - n);
            pending.append(repl.rbegin(), repl.rend());
        }
    }
    return out;
}

} // namespace

void ReplaceAll(std::string& s, const std::string& find, const std::string& repl)
{
    if (find.empty())
        return;
    // A replacement containing find would be found again on rescanning without end, so a
    // placeholder goes in between.
    if (repl.find(find) != std::string::npos) {
        static const std::string kPlaceholder = "!@##$#@#$#$#@";
        s = ReplaceRescanning(s, find, kPlaceholder);
        s = ReplaceRescanning(s, kPlaceholder, repl);
        return;
    }
    s = ReplaceRescanning(s, find, repl);
}

std::vector<std::string> SplitToStringList(const std::string& text, const std::string& separator)
{
    std::string t = text;
    // The separator becomes a line break, so "\r", "\n" and "\r\n" already in the text also split
    // items.
    ReplaceAll(t, separator, "\r\n");
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t e = t.find_first_of("\r\n", pos);
        if (e == std::string::npos) {
            lines.push_back(t.substr(pos));
            break;
        }
        lines.push_back(t.substr(pos, e - pos));
        pos = e + 1;
        // A "\r\n" pair is one break; a lone "\r" or "\n" is a break of its own.
        if (t[e] == '\r' && pos < t.size() && t[pos] == '\n')
            ++pos;
    }
    return lines;
}

void RemoveSpaces(std::string& s)
{
    std::erase(s, ' ');
}

std::string LastChar(const std::string& s)
{
    if (s.empty())
        return std::string();
    size_t i = s.size() - 1;
    // Steps back over up to three continuation bytes to a lead byte: "aé" (61 C3 A9) gives "é".
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4)
        --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        i = s.size() - 1;
    return s.substr(i);
}

std::string FloatToStrGeneral(long double value, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";

    // 15 significant digits: d.dddddddddddddde[+-]xx
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string text(buf, res.ptr);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const auto ePos = text.find('e');
    int exponent = std::atoi(text.c_str() + ePos + 1);
    std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
    // Trailing zeros are cut: 1.5 keeps "15", 100 keeps "1".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char sep = decimalSeparator;
    std::string out = sign;
    // Example: 1.5e-7 gives "1.5E-7" and 1e15 gives "1E15", while 0.00001 (exponent -5) stays
    // fixed.
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += sep;
            out += digits.substr(1);
        }
        out += 'E';
        if (exponent < 0)
            out += '-';
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        out += '0';
        out += sep;
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
        // 1200 (digits "12", exponent 3) is zero-padded; 12.5 (digits "125") splits into "12" and
        // "5".
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits);
            out += sep;
            out += digits.substr(intDigits);
        }
    }
    return out;
}
