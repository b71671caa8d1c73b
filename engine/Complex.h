#pragma once
// Complex numbers of two doubles: the "localtrans" coefficients and the
// elements of TMatrix. Each routine computes in long double and stores doubles.
#include "foundation/Errors.h"
#include <string>

struct Tcomplex {
    double r = 0.0;   // real part
    double i = 0.0;   // imaginary part
};

// Floating-point errors of the engine's arithmetic.
class EMathError : public EDorvikError {
public:
    using EDorvikError::EDorvikError;
};

class EZeroDivide : public EMathError {
public:
    using EMathError::EMathError;
};

void ComplexAdd(const Tcomplex& a, const Tcomplex& b, Tcomplex& result);
void ComplexSub(const Tcomplex& a, const Tcomplex& b, Tcomplex& result);
void ComplexMul(const Tcomplex& a, const Tcomplex& b, Tcomplex& result);
// Raises EZeroDivide when b is zero.
void ComplexDiv(const Tcomplex& a, const Tcomplex& b, Tcomplex& result);
void ComplexNeg(const Tcomplex& a, Tcomplex& result);
double ComplexAbs(const Tcomplex& a);
// Both parts exactly 0.
bool ComplexIsZero(const Tcomplex& a);
void ComplexClear(Tcomplex& a);
void MakeComplex(Tcomplex& z, double r, double i);

// "3+4i", "3-4i", "4i", "3", "0"; the parts in general float text with the
// process-wide decimal separator.
std::string ComplexToStr(const Tcomplex& a);
// FloatToStrGeneral of foundation/Funkcje.h with the process-wide
// decimal separator.
std::string FloatToStrGeneral(double value);
