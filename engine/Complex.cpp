/*
 * Implements complex arithmetic on pairs of doubles. Each operation widens its operands to long
 * double, computes, and rounds back to double only when storing the result. ComplexDiv raises
 * EZeroDivide, and its message uses ComplexToStr to show the divisor. ComplexToStr formats each
 * part through the double overload of FloatToStrGeneral, which adds the process-wide decimal
 * separator.
 */
#include "engine/Complex.h"

#include "foundation/Funkcje.h"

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
    // d is the squared modulus of b, and the quotient is a times the conjugate of b, divided by d.
    // For example, (1+2i)/(3+4i) gives d=25, r=(3+8)/25=0.44 and i=(6-4)/25=0.08.
    const long double d = br * br + bi * bi;
    // Only a divisor with both parts exactly zero raises the error.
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
    return FloatToStrGeneral(static_cast<long double>(value), DecimalSeparator());
}

std::string ComplexToStr(const Tcomplex& a)
{
    std::string s;
    if (a.r != 0.0)
        s = FloatToStrGeneral(a.r);
    // The '+' is added only between a nonzero real part and a positive imaginary part; a negative
    // imaginary part is written with its own sign.
    if (a.i > 0.0 && a.r != 0.0)
        s += '+';
    if (a.i != 0.0)
        s += FloatToStrGeneral(a.i) + "i";
    // When both parts are zero nothing has been appended, so the literal "0" is returned.
    if (s.empty())
        s = "0";
    return s;
}
