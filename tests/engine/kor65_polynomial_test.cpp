// The 1965 zone corrections.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/Kor65.h"
#include "foundation/FormatSettings.h"

namespace {

struct BranchConst {
  int dir, zone, degree;
  long double s, N0, E0, Xb, Yb, A00, A10, A01, B00, B10, B01;
};

const BranchConst kBranches[] = {
    {1, 1, 16, 0.00000316701285208058L, 5517488.50603L, 4598889.1111L, 5517488.53158L,
     4598889.14168L, 0.0193539931273024L, 315754.537279187L, -1.38993070640004L,
     0.358936079010725L, 0.168909843307879L, 315754.558771577L},
    {1, 2, 16, 0.00000366728860991941L, 5796241.28401L, 4559496.86327L, 5796241.21486L,
     4559496.99075L, -0.228710236388213L, 272681.097774881L, 0.835147508736656L,
     0.177893946875018L, -0.052373795085327L, 272681.317840819L},
    {1, 3, 16, 0.00000376506426727652L, 5970419.49328L, 3548547.30784L, 5970419.3611L,
     3548547.29359L, -0.0394883170273723L, 265600.133920747L, -0.264292175803163L,
     -0.158008214542041L, -0.384414331362868L, 265599.986656736L},
    {1, 4, 16, 0.00000338504778871894L, 5619707.60717L, 3751470.35185L, 5619707.74836L,
     3751470.26874L, -0.0204449835840226L, 295415.190942296L, -0.148996306207909L,
     0.0306879938048835L, -0.471530691472123L, 295416.483981288L},
    {1, 5, 12, 0.00000468604484483043L, 908669.91787L, 244104.09992L, 908670.18005L,
     244104.06678L, 0.230404078005761L, 213399.833419461L, -0.226763145801663L,
     0.063371115445086L, 0.368644940394128L, 213400.288972192L},
    {2, 1, 16, 0.00000316700906695084L, 5517488.53158L, 4598889.14168L, 5517488.50603L,
     4598889.1111L, -0.0193726745221114L, 315755.75275317L, 1.3903661936672L,
     -0.359050173874956L, -0.168964497118843L, 315755.725269754L},
    {2, 2, 16, 0.00000366728281183833L, 5796241.21486L, 4559496.99075L, 5796241.28401L,
     4559496.86327L, 0.228731583493221L, 272681.374403635L, -0.83507502512335L,
     -0.17790390278591L, 0.0538636572929119L, 272681.153975298L},
    {2, 3, 16, 0.00000376507921820784L, 5970419.3611L, 3548547.29359L, 5970419.49328L,
     3548547.30784L, 0.0394317490691277L, 265598.243625884L, 0.264694417207604L,
     0.158016496734093L, 0.385158902821457L, 265598.39076651L},
    {2, 4, 16, 0.00000338505646756076L, 5619707.74836L, 3751470.26874L, 5619707.60717L,
     3751470.35185L, 0.0204540343240172L, 295417.655245046L, 0.146476681163776L,
     -0.0304947711180302L, 0.473577860775177L, 295416.356978541L},
    {2, 5, 12, 0.0000046860488749539L, 908670.18005L, 244104.06678L, 908669.91787L,
     244104.09992L, -0.230398038123317L, 213399.142272135L, 0.226662587128039L,
     -0.0633650327433464L, -0.368705856503215L, 213398.686655655L},
};

// At the origin u = v = 0, so every term except the constant drops out. EXPECT_EQ compares long
// doubles exactly, so each branch must return exactly Xb + A00 and Yb + B00.
TEST(Kor65, CentreOfBranchGivesBasePlusConstant) {
  for (const BranchConst& c : kBranches) {
    SCOPED_TRACE("direction " + std::to_string(c.dir) + " zone " + std::to_string(c.zone));
    long double X, Y;
    Kor65Polynomial(c.N0, c.E0, X, Y, c.zone, c.dir);
    EXPECT_EQ(X, c.Xb + c.A00);
    EXPECT_EQ(Y, c.Yb + c.B00);
  }
  // the worked value: 0.0449 m in X and 0.3895 m in Y
  long double X, Y;
  // Traced for direction 1, zone 1: 5517488.53158 + 0.0193539931273024 gives 5517488.550934, and
  // 4598889.14168 + 0.358936079010725 gives 4598889.500616.
  Kor65Polynomial(5517488.50603L, 4598889.1111L, X, Y, 1, 1);
  EXPECT_NEAR(static_cast<double>(X), 5517488.550934, 1e-6);
  EXPECT_NEAR(static_cast<double>(Y), 4598889.500616, 1e-6);
}

// u comes from the northing and weights A(1,0), B(1,0); v from the easting.
TEST(Kor65, LinearTermsTakeTheirOwnAxis) {
  // Each pair is a (u, v) offset. The point is placed at N0 + u/s, E0 + v/s, so that s * (X - N0)
  // gives u back up to rounding.
  const long double uv[][2] = {{0.5L, 0}, {0, 0.25L}, {-0.125L, 0.375L}};
  for (const BranchConst& c : kBranches) {
    for (const auto& q : uv) {
      SCOPED_TRACE("direction " + std::to_string(c.dir) + " zone " + std::to_string(c.zone));
      const long double X = c.N0 + q[0] / c.s, Y = c.E0 + q[1] / c.s;
      // u and v are recomputed from the rounded point the same way the evaluator forms them, so
      // the expectation sees the same inputs. The expectation keeps only the constant and linear
      // terms, so it relies on every higher coefficient of these branches being zero.
      const long double u = c.s * (X - c.N0), v = c.s * (Y - c.E0);
      long double Xo, Yo;
      Kor65Polynomial(X, Y, Xo, Yo, c.zone, c.dir);
      EXPECT_NEAR(static_cast<double>(Xo - (c.Xb + c.A00 + c.A10 * u + c.A01 * v)), 0, 1e-8);
      EXPECT_NEAR(static_cast<double>(Yo - (c.Yb + c.B00 + c.B10 * u + c.B01 * v)), 0, 1e-8);
    }
  }
}

// Kor65Branch must find a row for every (zone, direction) pair in kBranches. Each coefficient must
// sit at its Kor65Index position in A or B.
TEST(Kor65, TableLayout) {
  for (const BranchConst& c : kBranches) {
    SCOPED_TRACE("direction " + std::to_string(c.dir) + " zone " + std::to_string(c.zone));
    const TKor65Branch* b = Kor65Branch(c.zone, c.dir);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Degree, c.degree);
    EXPECT_EQ(b->s, c.s);
    EXPECT_EQ(b->N0, c.N0);
    EXPECT_EQ(b->E0, c.E0);
    EXPECT_EQ(b->Xb, c.Xb);
    EXPECT_EQ(b->Yb, c.Yb);
    const int d = c.degree;
    EXPECT_EQ(b->A[Kor65Index(d, 0, 0)], c.A00);
    EXPECT_EQ(b->A[Kor65Index(d, 1, 0)], c.A10);
    EXPECT_EQ(b->A[Kor65Index(d, 0, 1)], c.A01);
    EXPECT_EQ(b->B[Kor65Index(d, 0, 0)], c.B00);
    EXPECT_EQ(b->B[Kor65Index(d, 1, 0)], c.B10);
    EXPECT_EQ(b->B[Kor65Index(d, 0, 1)], c.B01);
    // A and B each hold (d+1)(d+2)/2 coefficients
    EXPECT_EQ(Kor65Index(d, d, 0) + 1, (d + 1) * (d + 2) / 2);
    // B starts directly after A's triangle in the same storage, so the pointer difference is the
    // triangle size. For d = 16 that is 17 * 18 / 2 = 153.
    EXPECT_EQ(b->B - b->A, (d + 1) * (d + 2) / 2);
  }
  // These values fix the index order: j runs fastest within each i, and row i holds d + 1 - i
  // entries. For d = 12, (0, 12) is 12 and (1, 0) is 13. The last entry, (d, 0), is one less than
  // the triangle size: 90 for d = 12 and 152 for d = 16.
  EXPECT_EQ(Kor65Index(16, 16, 0), 152);
  EXPECT_EQ(Kor65Index(12, 0, 12), 12);
  EXPECT_EQ(Kor65Index(12, 1, 0), 13);
  EXPECT_EQ(Kor65Index(12, 12, 0), 90);
}

// A small branch with every coefficient set, at powers of two so that the
// sums are exact: catches swapped indices and a wrong triangle.
TEST(Kor65, EvaluatesTheWholeTriangle) {
  // For d = 3 the triangle has 4 * 5 / 2 = 10 entries, which matches the array sizes.
  constexpr int d = 3;
  // A(i, j) = 10 i + j + 1, B(i, j) = -(i + 1) * (j + 2)
  long double A[10], B[10];
  for (int i = 0; i <= d; ++i)
    for (int j = 0; i + j <= d; ++j) {
      A[Kor65Index(d, i, j)] = 10 * i + j + 1;
      B[Kor65Index(d, i, j)] = -(i + 1) * (j + 2);
    }
  // The branch is built with degree 3, s = 0.5, origin (1000, 2000), base (7, -3) and the two
  // local arrays, which must outlive br.
  const TKor65Branch br{1, 1, d, 0.5L, 1000, 2000, 7, -3, A, B};
  // With s = 0.5 these points give (u, v) of (0, 0), (0.5, 0), (0, 0.5), (0.5, -1) and (-2, 1.5).
  const long double pts[][2] = {{1000, 2000}, {1001, 2000}, {1000, 2001}, {1001, 1998}, {996, 2003}};
  for (const auto& p : pts) {
    const long double u = 0.5L * (p[0] - 1000), v = 0.5L * (p[1] - 2000);
    long double ex = 7, ey = -3;
    for (int i = 0; i <= d; ++i)
      for (int j = 0; i + j <= d; ++j) {
        // The reference sums every (i, j) with i + j <= d directly. The first input coordinate
        // feeds u, which takes the power i, and the second feeds v, which takes the power j.
        ex += (10 * i + j + 1) * std::pow(u, i) * std::pow(v, j);
        ey += -(i + 1) * (j + 2) * std::pow(u, i) * std::pow(v, j);
      }
    long double X, Y;
    Kor65Evaluate(br, p[0], p[1], X, Y);
    EXPECT_EQ(X, ex) << "u=" << static_cast<double>(u) << " v=" << static_cast<double>(v);
    EXPECT_EQ(Y, ey) << "u=" << static_cast<double>(u) << " v=" << static_cast<double>(v);
  }
}

// Zones outside 1..5 and directions outside 1..2 have no branch. Both the long double and the
// double entry points must then return the point unchanged.
TEST(Kor65, NoBranchLeavesThePointUnchanged) {
  const int cases[][2] = {{0, 1}, {6, 1}, {-1, 2}, {1, 0}, {3, 3}, {5, -1}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Kor65Branch(c[0], c[1]), nullptr);
    long double X, Y;
    Kor65Polynomial(5517488.5L, 4598889.1L, X, Y, c[0], c[1]);
    EXPECT_EQ(X, 5517488.5L);
    EXPECT_EQ(Y, 4598889.1L);
    double x = 5517488.5, y = 4598889.1;
    Kor65Correct(x, y, c[0], c[1]);
    EXPECT_EQ(x, 5517488.5);
    EXPECT_EQ(y, 4598889.1);
  }
}

// Kor65Correct on doubles must equal the long double result of Kor65Polynomial rounded to double
// once. The point is moved away from the branch origin so that the linear terms contribute.
TEST(Kor65, CorrectRoundsTheExtendedResult) {
  for (const BranchConst& c : kBranches) {
    const double x0 = static_cast<double>(c.N0) + 12345.678, y0 = static_cast<double>(c.E0) - 2345.5;
    long double X, Y;
    Kor65Polynomial(x0, y0, X, Y, c.zone, c.dir);
    double x = x0, y = y0;
    Kor65Correct(x, y, c.zone, c.dir);
    EXPECT_EQ(x, static_cast<double>(X));
    EXPECT_EQ(y, static_cast<double>(Y));
  }
}

// Forward then inverse in zone 1 comes back. The shipped table holds the
// constant and linear terms only, which agree to a few millimetres at
// u = v = 0.5 (the complete table to 0.1 mm).
TEST(Kor65, ForwardThenInverseReturns) {
  // Direction 1 followed by direction 2 in zone 1 should bring each point back to where it
  // started.
  const BranchConst& f = kBranches[0];
  const long double uv[][2] = {{0.5L, 0.5L}, {-0.3L, 0.2L}, {0.1L, -0.4L}};
  for (const auto& q : uv) {
    const long double X = f.N0 + q[0] / f.s, Y = f.E0 + q[1] / f.s;
    long double X1, Y1, X2, Y2;
    Kor65Polynomial(X, Y, X1, Y1, 1, 1);
    Kor65Polynomial(X1, Y1, X2, Y2, 1, 2);
    // The forward step must move the point by more than 1 cm, so that an identity mapping cannot
    // pass. The return is then allowed 3 mm per axis.
    EXPECT_GT(std::hypot(static_cast<double>(X1 - X), static_cast<double>(Y1 - Y)), 0.01);
    EXPECT_NEAR(static_cast<double>(X2 - X), 0, 3e-3);
    EXPECT_NEAR(static_cast<double>(Y2 - Y), 0, 3e-3);
  }
}

// Each call must leave the decimal separator at '.', even after it was set to ','. This includes
// zone 9, which has no branch.
TEST(Kor65, EveryCallSetsThePointSeparator) {
  struct Case {
    int zone, dir;
  } cases[] = {{1, 1}, {5, 2}, {9, 1}};
  for (const Case& c : cases) {
    SetDecimalSeparator(',');
    ASSERT_EQ(DecimalSeparator(), ',');
    double x = 5500000, y = 4500000;
    Kor65Correct(x, y, c.zone, c.dir);
    EXPECT_EQ(DecimalSeparator(), '.');
  }
}

}  // namespace
