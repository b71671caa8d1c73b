// Gauss-Krueger projection with its stereographic zones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/BuiltIn.h"

namespace {

// Pi to long double precision; kPi / 180 turns degrees into radians in the direction sweep and in
// the direct formulas.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Configures one transform with the same named system on both sides and the correction flag off,
// so SourceParams and DestParams describe one system. An unknown name is recorded as a test
// failure, but the transform is still returned.
TBuiltInTransform Pair(const std::string& name) {
  TBuiltInTransform t;
  EXPECT_TRUE(t.SetSourceProjection(name, false));
  EXPECT_TRUE(t.SetDestProjection(name, false));
  return t;
}

// Each row gives latitude B and longitude L in degrees and the grid X and Y in metres. Forward
// must match to 0.05 mm. Inverting the computed X, Y must return B and L within 1e-7 arc seconds;
// the factor 3600 turns degrees into seconds. The first and last rows lie on their systems' lon0
// (21 and 19), so Y equals the FE of the system exactly.
TEST(BuiltInProjection, ForwardValuesAndInverse) {
  struct Case {
    const char* name;
    long double B, L, X, Y;
  } cases[] = {
      {"2000/7", 52, 21, 5762899.7724L, 7500000.0000L},
      {"2000/7", 52, 22.5L, 5763962.3928L, 7603006.2553L},
      {"1992", 52, 19, 459309.2094L, 500000.0000L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" L=") + std::to_string(static_cast<double>(c.L)));
    const TBuiltInTransform t = Pair(c.name);
    long double X, Y;
    t.GaussKrugerForward(X, Y, c.B, c.L);
    EXPECT_NEAR(static_cast<double>(X), static_cast<double>(c.X), 0.00005);
    EXPECT_NEAR(static_cast<double>(Y), static_cast<double>(c.Y), 0.00005);
    long double B, L;
    t.GaussKrugerInverse(B, L, X, Y);
    EXPECT_LT(std::fabs(static_cast<double>((B - c.B) * 3600)), 1e-7);
    EXPECT_LT(std::fabs(static_cast<double>((L - c.L) * 3600)), 1e-7);
  }
}

// 5467000 and 4637000 are the FN and FE of 1965/1, which the forward adds last. The inverse must
// therefore land where the stereographic output is zero: on lon0, 21°05', at 50°37'30". The tight
// bounds on L and Y expect that meridian to come out almost exact, while B and X carry the series
// error.
TEST(BuiltInProjection, CentreOf1965Zone1) {
  const TBuiltInTransform t = Pair("1965/1");
  long double B, L;
  t.GaussKrugerInverse(B, L, 5467000, 4637000);
  EXPECT_NEAR(static_cast<double>((B - (50 + 37 / 60.0L + 30 / 3600.0L)) * 3600), 0, 1e-5);
  EXPECT_NEAR(static_cast<double>((L - (21 + 5 / 60.0L)) * 3600), 0, 1e-9);
  long double X, Y;
  t.GaussKrugerForward(X, Y, 50 + 37 / 60.0L + 30 / 3600.0L, 21 + 5 / 60.0L);
  EXPECT_NEAR(static_cast<double>(X), 5467000, 1e-3);
  EXPECT_NEAR(static_cast<double>(Y), 4637000, 1e-9);
}

// The inverse series of the stereographic zones stops at the third order in
// the northing, so the round trip loses northing with the distance.
TEST(BuiltInProjection, StereographicRoundTripErrorGrowth) {
  // Each distance is probed in 16 directions around the zone centre. Easting must survive the
  // inverse-then-forward trip to 0.1 mm, and the worst northing error must fall inside [northMin,
  // northMax] for every zone.
  struct Case {
    double distance;   // from the centre [m]
    double northMax;   // largest northing error over all directions [m]
    double northMin;   // the truncation is really there
  } cases[] = {
      {50000, 2e-5, 0},
      {100000, 1.2e-4, 2e-5},
      {150000, 0.7e-3, 0.4e-3},
      {210000, 3.5e-3, 2.5e-3},
  };
  // Only the zones with Stereographic set; 1965/5 has it false and is left out.
  const char* zones[] = {"1965/1", "1965/2", "1965/3", "1965/4", "GUGiK-80"};
  for (const char* zone : zones) {
    const TBuiltInTransform t = Pair(zone);
    // The sweep circles FN, FE, the grid point where the inverse puts the zone centre.
    const TBuiltInParams& p = t.SourceParams();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + " at " + std::to_string(c.distance));
      double worstN = 0;
      for (int k = 0; k < 16; ++k) {
        // Steps of pi/8 (22.5 degrees): k = 0 moves along growing x, and k = 4 along growing y.
        const double a = k * static_cast<double>(kPi) / 8;
        const long double x = p.FN + c.distance * std::cos(a);
        const long double y = p.FE + c.distance * std::sin(a);
        long double B, L, X, Y;
        // Starting from exact grid coordinates, the inverse carries the series error and the
        // forward turns it into a grid difference.
        t.GaussKrugerInverse(B, L, x, y);
        t.GaussKrugerForward(X, Y, B, L);
        EXPECT_LT(std::fabs(static_cast<double>(Y - y)), 1e-4);
        worstN = std::fmax(worstN, std::fabs(static_cast<double>(X - x)));
      }
      EXPECT_LE(worstN, c.northMax);
      EXPECT_GE(worstN, c.northMin);
    }
  }
}

// The Part's formulas written out directly: plain multiple angles and the
// arctangent forms of the conformal latitude.
void DirectForward(const TBuiltInParams& p, long double B, long double L, long double& X,
                   long double& Y) {
  // dl is the longitude from lon0, in radians.
  const long double phi = B * kPi / 180, dl = L * kPi / 180 - p.lon0 * kPi / 180;
  const long double es = p.e * std::sin(phi);
  const long double chi =
      2 * std::atan(std::tan(phi / 2 + kPi / 4) * std::pow((1 - es) / (1 + es), p.e / 2)) -
      kPi / 2;
  // xi and eta are the spherical transverse Mercator coordinates of chi and dl; the log form is an
  // inverse hyperbolic tangent.
  const long double xi = std::atan(std::sin(chi) / (std::cos(chi) * std::cos(dl)));
  const long double eta = 0.5L * std::log((1 + std::cos(chi) * std::sin(dl)) /
                                          (1 - std::cos(chi) * std::sin(dl)));
  long double N = xi, E = eta;
  // Four-term series with p.alpha, then both results are multiplied by p.A before any further
  // step.
  for (int j = 1; j <= 4; ++j) {
    N += p.alpha[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
    E += p.alpha[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
  }
  N *= p.A;
  E *= p.A;
  // Stereographic zones remap the plane as 2R·tan(w/2) with w = (N − X0 + iE)/R, written in real
  // functions. At N = X0, E = 0 both outputs are 0, so that point lands on FN, FE.
  if (p.Stereographic) {
    const long double u = (N - p.X0) / p.R, v = E / p.R;
    N = 2 * p.R * std::sin(u) / (std::cos(u) + std::cosh(v));
    E = 2 * p.R * std::sinh(v) / (std::cos(u) + std::cosh(v));
  }
  X = p.k0 * N + p.FN;
  Y = p.k0 * E + p.FE;
}

void DirectInverse(const TBuiltInParams& p, long double X, long double Y, long double& B,
                   long double& L) {
  // Undoes the forward's last step first: the offsets are removed, then the division by k0 is
  // made.
  long double x = (X - p.FN) / p.k0, y = (Y - p.FE) / p.k0;
  if (p.Stereographic) {
    const long double R = p.R;
    // A truncated series inverse of the tan map: xn stops at cubic terms, while yn runs to sixth
    // order. This matches the northing loss the round-trip test measures in the engine.
    const long double xn = x + p.X0 - std::pow(x, 3) / (12 * R * R) + x * y * y / (4 * R * R);
    const long double yn = y - x * x * y / (4 * R * R) + std::pow(y, 3) / (12 * R * R) +
                           std::pow(x, 4) * y / (16 * std::pow(R, 4)) -
                           x * x * std::pow(y, 3) / (8 * std::pow(R, 4)) +
                           std::pow(y, 5) / (80 * std::pow(R, 4)) -
                           std::pow(x, 6) * y / (64 * std::pow(R, 6));
    x = xn;
    y = yn;
  }
  // The p.beta series leads back to the sphere. g is the Gudermannian of eta1, chi is asin(cos g ·
  // sin xi1) written with atan2, and the p.delta series turns chi into latitude.
  const long double xi = x / p.A, eta = y / p.A;
  long double xi1 = xi, eta1 = eta;
  for (int j = 1; j <= 4; ++j) {
    xi1 += p.beta[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
    eta1 += p.beta[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
  }
  const long double g = 2 * std::atan(std::exp(eta1)) - kPi / 2;
  const long double s = std::cos(g) * std::sin(xi1);
  const long double chi = std::atan2(s, std::sqrt(1 - s * s));
  long double phi = chi;
  for (int j = 1; j <= 4; ++j) phi += p.delta[j - 1] * std::sin(2 * j * chi);
  const long double dl = std::atan(std::tan(g) / std::cos(xi1));
  B = phi * 180 / kPi;
  L = dl * 180 / kPi + p.lon0;
}

// The fast evaluation stays within 1e-9 m of the direct one over Poland and
// well beyond the zones (up to 9 degrees from the meridian), for every
// system, in both directions.
TEST(BuiltInProjection, MatchesDirectFormulas) {
  // All 17 built-in names without the ETRF89 suffix.
  const char* names[] = {"1965/1",  "1965/2",  "1965/3",  "1965/4",     "1965/5",
                         "GUGiK-80", "2000/5", "2000/6",  "2000/7",     "2000/8",
                         "1992",    "1942/15", "1942/18", "1942/21",    "1942/24",
                         "1942/15(6)", "1942/21(6)"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const TBuiltInTransform t = Pair(name);
    const TBuiltInParams& p = t.DestParams();
    double worstF = 0, worstI = 0;
    // 14 latitudes (49 to 54.85) times 37 offsets from lon0 (−9 to 9 in half degrees), well beyond
    // each zone.
    for (long double B = 49.0L; B <= 54.9L; B += 0.45L) {
      for (long double dL = -9.0L; dL <= 9.0L; dL += 0.5L) {
        const long double L = p.lon0 + dL;
        long double X, Y, Xd, Yd;
        t.GaussKrugerForward(X, Y, B, L);
        DirectForward(p, B, L, Xd, Yd);
        worstF = std::fmax(worstF, std::hypot(static_cast<double>(X - Xd),
                                              static_cast<double>(Y - Yd)));
        long double Bi, Li, Bd, Ld;
        // Both inverses start from the fast forward result, so only the inverse paths are
        // compared.
        t.GaussKrugerInverse(Bi, Li, X, Y);
        DirectInverse(p, X, Y, Bd, Ld);
        // degrees to metres on the ground
        const double dn = static_cast<double>((Bi - Bd) * 111000);
        // About 111 km per degree; longitude differences shrink by cos B.
        const double de = static_cast<double>((Li - Ld) * 111000 * std::cos(B * kPi / 180));
        worstI = std::fmax(worstI, std::hypot(dn, de));
      }
    }
    EXPECT_LT(worstF, 1e-9);
    EXPECT_LT(worstI, 1e-9);
  }
}

// The free functions drive one module-wide transform: forward uses the destination system and
// inverse the source, so one pair of calls checks two systems. The expected numbers are rows of
// ForwardValuesAndInverse. BuiltInShutdown clears the state for later tests.
TEST(BuiltInProjection, FreeRoutinesUseTheModuleState) {
  ASSERT_TRUE(SetSourceProjection("1992", true));
  ASSERT_TRUE(SetDestProjection("2000/7", true));
  long double X, Y, B, L;
  GaussKrugerForward(X, Y, 52, 22.5L);  // destination: 2000/7
  EXPECT_NEAR(static_cast<double>(Y), 7603006.2553, 1e-4);
  GaussKrugerInverse(B, L, 459309.2094L, 500000);  // source: 1992
  EXPECT_NEAR(static_cast<double>(B), 52, 1e-8);
  EXPECT_NEAR(static_cast<double>(L), 19, 1e-12);
  BuiltInShutdown();
}

}  // namespace
