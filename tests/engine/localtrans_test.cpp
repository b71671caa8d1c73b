/*
 * The tests check ApplyLocalTrans, which forms z = Scale * (x - X0, y - Y0) and writes back w +
 * (XOffset, YOffset). Here w = c0 + c1 z + c2 z^2 + c3 z^4 and so on, each power being the square
 * of the one before. MakeBlock fixes the origin and offsets, and Expected recomputes w in long
 * double. Further tests cover a Count larger than the coefficient array and the global source and
 * destination blocks.
 */
#include "engine/LocalTrans.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace {

using cplx = std::complex<long double>;

// The coefficients are narrowed to double when they are stored in the block's Tcomplex array.
TLocalTrans MakeBlock(const std::vector<cplx>& coefs)
{
    TLocalTrans b;
    b.Count = static_cast<int>(coefs.size());
    b.Scale = 0.001;
    b.X0 = 5800000;
    b.Y0 = 7500000;
    b.XOffset = 5790000;
    b.YOffset = 7510000;
    for (std::size_t k = 0; k < coefs.size(); ++k)
        b.Coef[k] = Tcomplex{static_cast<double>(coefs[k].real()), static_cast<double>(coefs[k].imag())};
    return b;
}

// c0 + c1 z + c2 z^2 + c3 z^4 + c4 z^8: each power the square of the one before.
cplx Expected(const std::vector<cplx>& c, cplx z)
{
    cplx w = c[0];
    cplx p = z;
    for (std::size_t k = 1; k < c.size(); ++k) {
        w += c[k] * p;
        p = p * p;
    }
    return w;
}

TEST(LocalTrans, PowersAreRepeatedSquares)
{
    const std::vector<cplx> all = {{10, -20}, {1000.5, 0.25}, {-3, 2}, {0.5, -0.75}, {0.01, 0.02}};
    const double X = 5801234.5, Y = 7498765.25;
    // With these inputs z = (1.2345, -1.23475).
    const cplx z(0.001L * (X - 5800000), 0.001L * (Y - 7500000));
    // Growing n from 1 to 5 checks each added power on its own.
    for (std::size_t n = 1; n <= all.size(); ++n) {
        const std::vector<cplx> coefs(all.begin(), all.begin() + n);
        const TLocalTrans block = MakeBlock(coefs);
        double x = X, y = Y;
        ApplyLocalTrans(block, x, y);
        const cplx w = Expected(coefs, z);
        EXPECT_NEAR(x, static_cast<double>(w.real()) + 5790000, 1e-6) << "n=" << n;
        EXPECT_NEAR(y, static_cast<double>(w.imag()) + 7510000, 1e-6) << "n=" << n;
    }
}

TEST(LocalTrans, FourCoefficientsSkipTheCube)
{
    // With z = 2 only the real parts move: 1 + 1*2 + 1*4 + 1*16 = 23 (not 15 with z^3).
    TLocalTrans b;
    b.Count = 4;
    b.Scale = 1;
    for (int k = 0; k < 4; ++k)
        b.Coef[k] = Tcomplex{1, 0};
    double x = 2, y = 0;
    ApplyLocalTrans(b, x, y);
    EXPECT_DOUBLE_EQ(x, 23);
    EXPECT_DOUBLE_EQ(y, 0);
}

TEST(LocalTrans, CountBeyondTheRoomStaysInside)
{
    TLocalTrans b;
    b.Count = 1000;
    b.Scale = 1e-9;
    b.Coef[0] = Tcomplex{1, 1};
    double x = 1, y = 1;
    ApplyLocalTrans(b, x, y);   // reads no coefficient past the 100th
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
}

TEST(LocalTrans, EachSideUsesItsOwnBlock)
{
    // With one coefficient the result is that constant plus the offsets: 1 + 5790000 and 2 +
    // 7510000, whatever the input point.
    SourceLocalTrans = MakeBlock({{1, 2}});
    DestLocalTrans = MakeBlock({{3, 4}});
    double x = 0, y = 0;
    LocalTransSource(x, y);
    EXPECT_DOUBLE_EQ(x, 5790001);
    EXPECT_DOUBLE_EQ(y, 7510002);
    LocalTransDest(x, y);
    EXPECT_DOUBLE_EQ(x, 5790003);
    EXPECT_DOUBLE_EQ(y, 7510004);
    // The globals are reset so that later tests start from default blocks.
    SourceLocalTrans = TLocalTrans{};
    DestLocalTrans = TLocalTrans{};
}

}  // namespace
