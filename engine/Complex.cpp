#include "engine/Complex.h"

#include "foundation/FormatSettings.h"
#include "foundation/NvLang.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

void ComplexAdd(const Tcomplex& a, const Tcomplex& b, Tcomplex& result)
{
    const long double r = static_cast<long double>(a.r) + b.r;
    const long double i = static_cast<long double>(a.i) + b.i;
    result.r = static_cast<double>(r);
    result.i = static_cast<double>(i);
}

void ComplexSub(const Tcomplex& a, const Tcomplex& b, Tcomplex& result)
{
    const long double r = static_cast<long double>(a.r) - b.r;
    const long double i = static_cast<long double>(a.i) - b.i;
    result.r = static_cast<double>(r);
    result.i = static_cast<double>(i);
}

void ComplexMul(const Tcomplex& a, const Tcomplex& b, Tcomplex& result)
{
    const long double ar = a.r, ai = a.i, br = b.r, bi = b.i;
    const long double r = ar * br - ai * bi;
    const long double i = ar * bi + br * ai;
    result.r = static_cast<double>(r);
    result.i = static_cast<double>(i);
}

void ComplexDiv(const Tcomplex& a, const Tcomplex& b, Tcomplex& result)
{
    const long double ar = a.r, ai = a.i, br = b.r, bi = b.i;
    const long double d = br * br + bi * bi;
    if (d == 0.0L)
        throw EZeroDivide(FormatMessageText(
            "Evaluting Can't Complete Because Descriminant of %s Equal Zero", {ComplexToStr(b)}));
    const long double r = (br * ar + bi * ai) / d;
    const long double i = (ai * br - ar * bi) / d;
    result.r = static_cast<double>(r);
    result.i = static_cast<double>(i);
}

void ComplexNeg(const Tcomplex& a, Tcomplex& result)
{
    result.r = -a.r;
    result.i = -a.i;
}

double ComplexAbs(const Tcomplex& a)
{
    const long double r = a.r, i = a.i;
    return static_cast<double>(std::sqrt(r * r + i * i));
}

bool ComplexIsZero(const Tcomplex& a)
{
    return a.r == 0.0 && a.i == 0.0;
}

void ComplexClear(Tcomplex& a)
{
    a.r = 0.0;
    a.i = 0.0;
}

void MakeComplex(Tcomplex& z, double r, double i)
{
    z.r = r;
    z.i = i;
}

std::string FloatToStrGeneral(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0.0)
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
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char sep = DecimalSeparator();
    std::string out = sign;
    if (exponent >= 15 || exponent < -4) {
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

std::string ComplexToStr(const Tcomplex& a)
{
    std::string s;
    if (a.r != 0.0)
        s = FloatToStrGeneral(a.r);
    if (a.i > 0.0 && a.r != 0.0)
        s += '+';
    if (a.i != 0.0)
        s += FloatToStrGeneral(a.i) + "i";
    if (s.empty())
        s = "0";
    return s;
}
