// Geocentric conversions, datum shifts and the system-to-system chain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/BuiltIn.h"
#include "engine/Kor65.h"

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Builds a transform whose source and destination are named built-in systems, with the same
// correction switch on both sides. EXPECT_TRUE rather than ASSERT_TRUE lets a bad name be reported
// while the caller still gets the transform back.
TBuiltInTransform Pair(const std::string& from, const std::string& to, bool kor65 = false) {
  TBuiltInTransform t;
  EXPECT_TRUE(t.SetSourceProjection(from, kor65));
  EXPECT_TRUE(t.SetDestProjection(to, kor65));
  return t;
}

// Geodetic -> geocentric -> geodetic on both ellipsoids; the latitude must
// be the converged one: stopping on the height limit alone leaves about
// 5e-11 rad (0.3 mm) in Poland.
TEST(BuiltInGeocentric, RoundTrip) {
  const char* systems[] = {"1992", "1942/18"};
  const long double heights[] = {0, -120, 450.5L, 2500, 1e5L};
  for (const char* s : systems) {
    const TBuiltInTransform t = Pair(s, s);
    // Steps of 0.75 and 1.5 are exact in binary, so the loops reach 55 and 24.5 exactly. That
    // gives 9 latitudes times 8 longitudes times 5 heights on each of the 2 systems, 720 round
    // trips.
    for (long double B = 49.0L; B <= 55.0L; B += 0.75L) {
      for (long double L = 14.0L; L <= 24.5L; L += 1.5L) {
        for (long double h : heights) {
          SCOPED_TRACE(std::string(s) + " B=" + std::to_string(static_cast<double>(B)) +
                       " h=" + std::to_string(static_cast<double>(h)));
          long double X, Y, Z, B2, L2, h2;
          t.GeodeticToGeocentric(X, Y, Z, B, L, h);
          t.GeocentricToGeodetic(B2, L2, h2, X, Y, Z);
          // 5e-12 rad is about 0.03 mm on the ground (5e-12 times roughly 6.4e6 m). That is ten
          // times tighter than the error left by stopping on the height limit, so a loop that
          // exits on height alone fails here.
          EXPECT_LT(std::fabs(static_cast<double>((B2 - B) * kPi / 180)), 5e-12);
          EXPECT_LT(std::fabs(static_cast<double>((L2 - L) * kPi / 180)), 1e-15);
          // Heights must come back to a micrometre, including the 100 km case far above the
          // ellipsoid.
          EXPECT_LT(std::fabs(static_cast<double>(h2 - h)), 1e-6);
        }
      }
    }
  }
}

TEST(BuiltInGeocentric, KnownPoint) {
  struct Case {
    const char* system;
    double X, Y, Z;  // of B = 52, L = 21, h = 0
  } cases[] = {
      {"1992", 3673602.0708, 1410163.7140, 5002803.3454},
      {"1942/21", 3673663.1776, 1410187.1707, 5002891.3892},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    const TBuiltInTransform t = Pair(c.system, c.system);
    long double X, Y, Z;
    t.GeodeticToGeocentric(X, Y, Z, 52, 21, 0);
    // The point goes in as degrees, and each ellipsoid's result must match its reference to 0.2
    // mm.
    EXPECT_NEAR(static_cast<double>(X), c.X, 2e-4);
    EXPECT_NEAR(static_cast<double>(Y), c.Y, 2e-4);
    EXPECT_NEAR(static_cast<double>(Z), c.Z, 2e-4);
  }
}

// Anywhere on the globe, against the formulas with the library's sine and
// cosine (every quadrant of both angles).
TEST(BuiltInGeocentric, EveryQuadrant) {
  const TBuiltInTransform t = Pair("1942/18", "1942/18");
  const TBuiltInParams& p = t.SourceParams();
  // 16 latitudes from -89.5 to 83 and 32 longitudes from -359 to 346.25 are fed in. Negative
  // longitudes and ones past 180 are both used, and the reference values take sine and cosine of
  // the raw angle with no reduction to a range.
  for (long double B = -89.5L; B <= 89.5L; B += 11.5L) {
    for (long double L = -359.0L; L <= 359.0L; L += 22.75L) {
      const long double h = 100;
      long double X, Y, Z;
      t.GeodeticToGeocentric(X, Y, Z, B, L, h);
      const long double phi = B * kPi / 180, lam = L * kPi / 180;
      const long double e2 = p.e * p.e;
      // N is the prime-vertical radius of curvature a / sqrt(1 - e² sin²φ). a and e come from
      // SourceParams, so the reference uses the same ellipsoid as the transform.
      const long double N = p.a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
      // 1e-8 m, ten nanometres on coordinates of millions of metres, leaves room only for
      // rounding.
      const double tol = 1e-8;
      EXPECT_NEAR(static_cast<double>(X), static_cast<double>((N + h) * std::cos(phi) * std::cos(lam)), tol) << B << " " << L;
      EXPECT_NEAR(static_cast<double>(Y), static_cast<double>((N + h) * std::cos(phi) * std::sin(lam)), tol) << B << " " << L;
      EXPECT_NEAR(static_cast<double>(Z), static_cast<double>((N * (1 - e2) + h) * std::sin(phi)), tol) << B << " " << L;
    }
  }
}

TEST(BuiltInGeocentric, NonFinitePointDoesNotHang) {
  const TBuiltInTransform t = Pair("1992", "1942/18");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double points[][2] = {{nan, 500000}, {459309, nan}, {inf, 500000}, {459309, -inf}};
  for (const auto& pt : points) {
    double X = 0, Y = 0;
    // A NaN or infinite coordinate must still let TransformBuiltIn return, and it reports success.
    // Only one output is required to be non-finite, not any particular value.
    EXPECT_TRUE(t.TransformBuiltIn(X, Y, pt[0], pt[1]));
    EXPECT_FALSE(std::isfinite(X) && std::isfinite(Y));
  }
}

TEST(BuiltInShifts, SevenParameterPairAreMutualInverses) {
  const long double pts[][3] = {{3669953.79, 1408771.73, 5002803.35},
                                {3950000.0, 1050000.0, 4800000.0},
                                {3500000.0, 1600000.0, 5150000.0}};
  // Each geocentric point, in metres, must come back within a micrometre after the pair of shifts.
  for (const auto& p : pts) {
    long double x, y, z, x2, y2, z2;
    // The forward shift comes first and is checked to move the point over 100 m, so an identity
    // pair cannot pass as mutual inverses.
    KrassowskiToGRS80(x, y, z, p[0], p[1], p[2]);
    // the shift itself is about 160 m
    EXPECT_GT(std::hypot(static_cast<double>(x - p[0]), static_cast<double>(y - p[1]),
                         static_cast<double>(z - p[2])),
              100);
    GRS80ToKrassowski(x2, y2, z2, x, y, z);
    EXPECT_NEAR(static_cast<double>(x2), static_cast<double>(p[0]), 1e-6);
    EXPECT_NEAR(static_cast<double>(y2), static_cast<double>(p[1]), 1e-6);
    EXPECT_NEAR(static_cast<double>(z2), static_cast<double>(p[2]), 1e-6);
  }
}

TEST(BuiltInShifts, EtrfShiftsAllowSameVariables) {
  const long double X = 3669953.79L, Y = 1408771.73L, Z = 5002803.35L;
  long double a = X, b = Y, c = Z;
  // Inputs and outputs are the same variables here. The results must equal the separate-output
  // call bit for bit, so the shift has to read all three inputs before writing any output.
  ShiftFromETRF89(a, b, c, a, b, c);
  long double ra, rb, rc;
  ShiftFromETRF89(X, Y, Z, ra, rb, rc);
  EXPECT_EQ(a, ra);
  EXPECT_EQ(b, rb);
  EXPECT_EQ(c, rc);
  // centimetres, and back
  EXPECT_NEAR(static_cast<double>(a - X), -0.0322, 0.02);
  EXPECT_NEAR(static_cast<double>(c - Z), -0.0507, 0.02);
  // The inverse shift, also in place, must restore the start to a micrometre.
  ShiftToETRF89(a, b, c, a, b, c);
  EXPECT_NEAR(static_cast<double>(a), static_cast<double>(X), 1e-6);
  EXPECT_NEAR(static_cast<double>(b), static_cast<double>(Y), 1e-6);
  EXPECT_NEAR(static_cast<double>(c), static_cast<double>(Z), 1e-6);
}

TEST(BuiltInTransformChain, EtrfVariantMovesByCentimetresAndBack) {
  struct Case {
    const char* name;
    double x, y;
    double minMove, maxMove;  // horizontal effect of the ETRF89 shift [m]
  } cases[] = {
      {"2000/7", 5762899.7724, 7500000, 0.01, 0.10},
      {"2000/7", 5763962.3928, 7603006.2553, 0.01, 0.10},
      {"2000/7", 6000000, 7420000, 0.01, 0.10},
      {"2000/5", 5600000, 5560000, 0.001, 0.10},
      {"2000/6", 6050000, 6450000, 0.001, 0.10},
      {"2000/8", 5650000, 8450000, 0.001, 0.10},
      {"1992", 459309.2094, 500000, 0.001, 0.10},
      {"1992", 150000, 700000, 0.001, 0.10},
  };
  for (const Case& c : cases) {
    // The ETRF89 variant is named by appending " ETRF89" to the plain system name.
    const std::string etrf = std::string(c.name) + " ETRF89";
    SCOPED_TRACE(etrf + " " + std::to_string(c.x) + " " + std::to_string(c.y));
    const TBuiltInTransform there = Pair(etrf, c.name), back = Pair(c.name, etrf);
    double X, Y, X2, Y2;
    there.TransformBuiltIn(X, Y, c.x, c.y);
    // This is the plane distance between input and output. For 2000/7 it must fall between 1 and
    // 10 cm, and elsewhere between 1 mm and 10 cm.
    const double moved = std::hypot(X - c.x, Y - c.y);
    EXPECT_GT(moved, c.minMove);
    EXPECT_LT(moved, c.maxMove);
    back.TransformBuiltIn(X2, Y2, X, Y);
    // The return trip must land within 10 micrometres of the start.
    EXPECT_NEAR(X2, c.x, 1e-5);
    EXPECT_NEAR(Y2, c.y, 1e-5);
  }
}

// Equal datums: exactly the inverse of the source then the forward of the
// destination, with no geocentric round trip in between.
TEST(BuiltInTransformChain, SameDatumSkipsGeocentricStep) {
  struct Case {
    const char* from;
    const char* to;
    double x, y;
  } cases[] = {
      {"1965/3", "1942/18", 5999000, 3501000},
      {"1965/3", "1942/18", 5920000, 3455000},
      {"1992", "2000/6", 550000, 480000},
      {"2000/7 ETRF89", "1992 ETRF89", 5762899.7724, 7603006.2553},
      {"GUGiK-80", "1965/4", 420000, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const TBuiltInTransform t = Pair(c.from, c.to);
    long double B, L, X, Y;
    // The same path is done by hand: the inverse of the source plane to latitude and longitude,
    // then the forward onto the destination plane, both in long double. The test relies on these
    // calls using the source and the destination parameters respectively.
    t.GaussKrugerInverse(B, L, c.x, c.y);
    t.GaussKrugerForward(X, Y, B, L);
    double Xo, Yo;
    t.TransformBuiltIn(Xo, Yo, c.x, c.y);
    // This is EXPECT_EQ, not EXPECT_NEAR. Any extra step in the chain, even a converged geocentric
    // round trip, could change the last bits and fail.
    EXPECT_EQ(Xo, static_cast<double>(X));
    EXPECT_EQ(Yo, static_cast<double>(Y));
  }
}

// The chain across datums gives what its named steps give one by one.
TEST(BuiltInTransformChain, DatumChainMatchesItsSteps) {
  struct Case {
    const char* from;
    const char* to;
    double x, y;
  } cases[] = {
      {"1942/21", "1992", 5650000, 7500000},     {"1992", "1942/15", 600000, 250000},
      {"1992", "1965/1", 250000, 660000},        {"1965/4", "2000/6 ETRF89", 5627000, 3703000},
      {"2000/8 ETRF89", "2000/8", 5600000, 8420000}, {"1992 ETRF89", "GUGiK-80", 480000, 510000},
      {"2000/5", "1942/24", 5900000, 5450000},   {"1942/15(6)", "1992 ETRF89", 5700000, 3450000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const TBuiltInTransform t = Pair(c.from, c.to);
    // These are the datum codes of each side. They must differ, so the chain has to pass through
    // geocentric coordinates.
    const int from = t.SourceParams().Datum, to = t.DestParams().Datum;
    ASSERT_NE(from, to);
    long double B, L, X, Y, Z, h;
    t.GaussKrugerInverse(B, L, c.x, c.y);
    // Height is taken as 0 going in, and the h recovered at the end is dropped.
    t.GeodeticToGeocentric(X, Y, Z, B, L, 0);
    // Order matters. The source is first taken out of ETRF89 or off Krassowski into the frame that
    // ShiftToETRF89 and GRS80ToKrassowski take as input, and only then is the destination shift
    // applied.
    if (from == bdETRF89) ShiftFromETRF89(X, Y, Z, X, Y, Z);
    if (from == bdKrassowski) KrassowskiToGRS80(X, Y, Z, X, Y, Z);
    if (to == bdETRF89) ShiftToETRF89(X, Y, Z, X, Y, Z);
    if (to == bdKrassowski) GRS80ToKrassowski(X, Y, Z, X, Y, Z);
    // Back to geodetic, relying on GeocentricToGeodetic working with the destination ellipsoid.
    t.GeocentricToGeodetic(B, L, h, X, Y, Z);
    long double x, y;
    t.GaussKrugerForward(x, y, B, L);
    double xo, yo;
    t.TransformBuiltIn(xo, yo, c.x, c.y);
    // The tolerance is 10 nanometres, so the chain has to run these same steps in this order.
    EXPECT_NEAR(xo, static_cast<double>(x), 1e-8);
    EXPECT_NEAR(yo, static_cast<double>(y), 1e-8);
  }
}

// Every pair of datums goes there and back. Between the ellipsoids the
// height dropped on each side (tens of metres along different normals) leaves
// about a millimetre; the ETRF89 shift alone leaves nothing measurable.
TEST(BuiltInTransformChain, AllDatumPairsRoundTrip) {
  struct Case {
    const char* a;
    const char* b;
    double x, y;
    double minMove;  // the datum change really happens
    double tol;
  } cases[] = {
      {"2000/7 ETRF89", "2000/7", 5762899.7724, 7500000, 0.01, 1e-5},
      {"1992", "1992 ETRF89", 300000, 700000, 0.001, 1e-5},
      {"2000/7 ETRF89", "1942/21", 5762899.7724, 7500000, 50, 2e-3},
      {"1992", "1942/18", 459309.2094, 500000, 50, 2e-3},
      {"1942/24", "2000/8 ETRF89", 5600000, 8520000, 50, 2e-3},
      {"1942/15(6)", "2000/5", 5700000, 3450000, 50, 2e-3},
      {"1965/1", "2000/7", 5467000, 4637000, 50, 2e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " <-> " + c.b);
    const TBuiltInTransform there = Pair(c.a, c.b), back = Pair(c.b, c.a);
    double X, Y, X2, Y2;
    there.TransformBuiltIn(X, Y, c.x, c.y);
    back.TransformBuiltIn(X2, Y2, X, Y);
    // The plane displacement measures the datum change only when both systems share the false
    // easting. Otherwise the coordinates lie on different planes and no minimum is checked.
    if (there.SourceParams().FE == there.DestParams().FE) {
      EXPECT_GT(std::hypot(X - c.x, Y - c.y), c.minMove);
    }
    // 1e-5 m applies where only the ETRF89 shift acts, and 2e-3 m where the ellipsoid changes and
    // the dropped heights leave about a millimetre.
    EXPECT_NEAR(X2, c.x, c.tol);
    EXPECT_NEAR(Y2, c.y, c.tol);
  }
}

// The correction runs where the name holds "1965" and the switch is on:
// inverse branch of the source zone before the projection, forward branch
// of the destination zone after it.
TEST(BuiltInTransformChain, CorrectionFollowsNameAndSwitch) {
  // Direction 2 of zone 3 maps its centre onto its base plus the constant terms.
  const double srcX = 5970419.3611, srcY = 3548547.29359;
  // The test asserts only that correcting the source equals feeding this point with the correction
  // off.
  const double corrX = 5970419.49328 + 0.0394317490691277;
  const double corrY = 3548547.30784 + 0.158016496734093;
  double on[2], off[2];
  // The same source point with the switch on must land where the switch-off chain takes the
  // corrected point.
  Pair("1965/3", "2000/6", true).TransformBuiltIn(on[0], on[1], srcX, srcY);
  Pair("1965/3", "2000/6", false).TransformBuiltIn(off[0], off[1], corrX, corrY);
  EXPECT_NEAR(on[0], off[0], 1e-6);
  EXPECT_NEAR(on[1], off[1], 1e-6);
  double plain[2];
  Pair("1965/3", "2000/6", false).TransformBuiltIn(plain[0], plain[1], srcX, srcY);
  // Switching the correction off must move the result by more than 10 cm, so the correction really
  // acts.
  EXPECT_GT(std::hypot(on[0] - plain[0], on[1] - plain[1]), 0.1);

  // Destination side, zone 5 included: the result is the projection's point
  // corrected by the forward branch of the zone named by the sixth character.
  struct Case {
    const char* to;
    int zone;
    double x, y;  // 1992 source
  } cases[] = {
      {"1965/5", 5, 487000, 637000}, {"1965/1", 1, 250000, 660000},
      {"1965/2", 2, 560000, 700000}, {"1965/4", 4, 390000, 330000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    double X, Y, Xp, Yp;
    // The same 1992 point is taken with and without the correction.
    Pair("1992", c.to, true).TransformBuiltIn(X, Y, c.x, c.y);
    Pair("1992", c.to, false).TransformBuiltIn(Xp, Yp, c.x, c.y);
    long double Xc, Yc;
    // The uncorrected destination point, run through Kor65Polynomial for the zone, must equal the
    // corrected chain result.
    Kor65Polynomial(Xp, Yp, Xc, Yc, c.zone, 1);
    EXPECT_NEAR(X, static_cast<double>(Xc), 1e-6);
    EXPECT_NEAR(Y, static_cast<double>(Yc), 1e-6);
    // The correction must exceed 1 cm, so one that does nothing fails.
    EXPECT_GT(std::hypot(X - Xp, Y - Yp), 0.01);
  }
}

}  // namespace
