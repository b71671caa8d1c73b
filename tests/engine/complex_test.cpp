/*
 * Tests the complex-number helpers: the arithmetic routines against std::complex, and ComplexToStr
 * and FloatToStrGeneral against fixed text under a chosen decimal separator. Each routine writes
 * into an out-parameter that may alias an operand. Division by an exact zero throws EZeroDivide
 * and leaves the result as it was.
 */
#include "engine/Complex.h"
#include "foundation/FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// Sets the global decimal separator for its scope and restores the previous one on destruction,
// even when an assertion fails, so no test leaks its separator into another.
class SeparatorGuard {
public:
    explicit SeparatorGuard(char sep) : saved_(DecimalSeparator()) { SetDecimalSeparator(sep); }
    ~SeparatorGuard() { SetDecimalSeparator(saved_); }

private:
    char saved_;
};

struct TextCase {
    double r, i;
    char separator;
    const char* text;
};

TEST(ComplexToStr, SignsZeroPartsAndSeparator)
{
    // A zero part is left out, and a negative imaginary part replaces the plus sign. Negative zero
    // in both parts prints as "0", and ',' replaces the point in every number.
    const TextCase cases[] = {
        {3, 4, '.', "3+4i"},
        {3, -4, '.', "3-4i"},
        {0, 4, '.', "4i"},
        {3, 0, '.', "3"},
        {0, 0, '.', "0"},
        {0, -2, '.', "-2i"},
        {-1.5, 0.25, '.', "-1.5+0.25i"},
        {-1.5, 0.25, ',', "-1,5+0,25i"},
        {-0.0, -0.0, '.', "0"},
    };
    for (const auto& c : cases) {
        SeparatorGuard guard(c.separator);
        EXPECT_EQ(ComplexToStr(Tcomplex{c.r, c.i}), c.text) << c.r << " " << c.i;
    }
}

struct GeneralCase {
    double value;
    const char* text;
};

TEST(FloatToStrGeneral, FixedAndScientificRanges)
{
    // Fixed notation runs from 1e-5 up to 15 integer digits; beyond that, E form is used with no
    // plus sign or padded exponent. At most 15 significant digits are printed, so 2/3·1e6 rounds
    // to 666666.666666667.
    const GeneralCase cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.5, "-2.5"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {5800000.125, "5800000.125"},
        {2.0 / 3.0 * 1e6, "666666.666666667"},
    };
    SeparatorGuard guard('.');
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrGeneral(c.value), c.text) << c.text;
}

TEST(ComplexArithmetic, AgreesWithStdComplex)
{
    // Add and subtract must match bit for bit; multiply and divide must match within 1e-12
    // relative to the result's magnitude.
    const std::complex<double> pairs[][2] = {
        {{3, 4}, {1, -2}},
        {{-0.5, 7.25}, {2, 0}},
        {{0, 1}, {0, 1}},
        {{1e6, -3e-3}, {-4.5, 1e-2}},
    };
    for (const auto& p : pairs) {
        const Tcomplex a{p[0].real(), p[0].imag()}, b{p[1].real(), p[1].imag()};
        Tcomplex r;
        ComplexAdd(a, b, r);
        EXPECT_EQ(std::complex<double>(r.r, r.i), p[0] + p[1]);
        ComplexSub(a, b, r);
        EXPECT_EQ(std::complex<double>(r.r, r.i), p[0] - p[1]);
        ComplexMul(a, b, r);
        EXPECT_NEAR(r.r, (p[0] * p[1]).real(), 1e-12 * std::abs(p[0] * p[1]));
        EXPECT_NEAR(r.i, (p[0] * p[1]).imag(), 1e-12 * std::abs(p[0] * p[1]));
        ComplexDiv(a, b, r);
        EXPECT_NEAR(r.r, (p[0] / p[1]).real(), 1e-12 * std::abs(p[0] / p[1]));
        EXPECT_NEAR(r.i, (p[0] / p[1]).imag(), 1e-12 * std::abs(p[0] / p[1]));
        EXPECT_DOUBLE_EQ(ComplexAbs(a), std::abs(p[0]));
    }
}

// Exact results here require each routine to read both operands before it writes the result.
TEST(ComplexArithmetic, ResultMayAliasAnOperand)
{
    Tcomplex z{1, 2};
    ComplexMul(z, z, z);   // (1+2i)^2 = -3+4i
    EXPECT_EQ(z.r, -3);
    EXPECT_EQ(z.i, 4);
    ComplexDiv(z, z, z);
    EXPECT_EQ(z.r, 1);
    EXPECT_EQ(z.i, 0);
}

TEST(ComplexDiv, ByZeroRaisesWithTheDivisorInTheMessage)
{
    const Tcomplex a{1, 1};
    Tcomplex r{7, 7};
    try {
        ComplexDiv(a, Tcomplex{0, 0}, r);
        FAIL() << "no exception";
    } catch (const EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "Evaluting Can't Complete Because Descriminant of 0 Equal Zero");
    }
    EXPECT_EQ(r.r, 7);
    // A tiny divisor is not zero in extended precision.
    ComplexDiv(Tcomplex{1e-200, 0}, Tcomplex{1e-200, 0}, r);
    EXPECT_DOUBLE_EQ(r.r, 1.0);
}

TEST(ComplexHelpers, ZeroTestClearNegMake)
{
    Tcomplex z;
    MakeComplex(z, -0.0, 0.0);
    EXPECT_TRUE(ComplexIsZero(z));
    MakeComplex(z, 0.0, 1e-300);
    EXPECT_FALSE(ComplexIsZero(z));
    ComplexNeg(Tcomplex{2, -3}, z);
    EXPECT_EQ(z.r, -2);
    EXPECT_EQ(z.i, 3);
    ComplexClear(z);
    EXPECT_TRUE(ComplexIsZero(z));
}

}  // namespace
