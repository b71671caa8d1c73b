// The built-in systems against PROJ as an independent implementation.
#include <gtest/gtest.h>
#include <proj.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/BuiltIn.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// This is the radius in metres, 180 km, around a stereographic zone's centre within which points
// are compared.
constexpr double kZoneRadius = 180000;

// Writes the value, narrowed to double, with 17 significant digits. That is enough to read back as
// the same double, so PROJ receives the parameters the built-in transform holds.
std::string Num(long double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v),
                         std::chars_format::general, 17);
  return std::string(buf, r.ptr);
}

// A seven-parameter Helmert in position-vector convention. The pipeline below applies it with
// +inv, so its forward direction takes Krassowski geocentric coordinates to GRS80.
const char* kKrassHelmert =
    "+proj=helmert +x=33.4297 +y=-146.5746 +z=-76.2865 +rx=-0.35867 +ry=-0.05283 "
    "+rz=0.84354 +s=-0.8407728 +convention=position_vector";

class BuiltInProj : public ::testing::Test {
protected:
  void SetUp() override { ctx = proj_context_create(); }
  // Every PJ made by Make is destroyed before the context it was created in.
  void TearDown() override {
    for (PJ* p : made) proj_destroy(p);
    proj_context_destroy(ctx);
  }
  // Creates a PJ in the fixture's context and records it for TearDown. A failed definition is
  // reported with its text and returns nullptr, which callers then ASSERT against.
  PJ* Make(const std::string& def) {
    PJ* p = proj_create(ctx, def.c_str());
    EXPECT_NE(p, nullptr) << def;
    if (p) made.push_back(p);
    return p;
  }
  // PROJ definition of the plane projection of a built-in system.
  std::string Plane(const std::string& name) {
    TBuiltInParams p;
    EXPECT_TRUE(GetBuiltInParams(name, p));
    // Every datum other than Krassowski, ETRF89 included, uses the GRS80 ellipsoid.
    const std::string ellps = p.Datum == bdKrassowski ? "krass" : "GRS80";
    const std::string common = " +lon_0=" + Num(p.lon0) + " +k=" + Num(p.k0) + " +x_0=" +
                               Num(p.FE) + " +y_0=" + Num(p.FN) + " +ellps=" + ellps;
    if (!p.Stereographic) return "+proj=tmerc +lat_0=0" + common;
    // The latitude whose Gauss-Krueger northing is X0, found by PROJ.
    PJ* tm = Make("+proj=tmerc +lat_0=0 +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=" + ellps);
    const PJ_COORD c = proj_trans(tm, PJ_INV, proj_coord(0, static_cast<double>(p.X0), 0, 0));
    return "+proj=sterea +lat_0=" + Num(proj_todeg(c.lp.phi)) + common;
  }
  PJ_CONTEXT* ctx = nullptr;
  std::vector<PJ*> made;
};

struct Geo {
  double B, L;
};

// A grid over Poland.
std::vector<Geo> Poland() {
  std::vector<Geo> pts;
  // This gives 17 latitudes (49 to 54.6) and 23 longitudes (14.1 to 24.0), 391 points. The last
  // steps fall well short of the bounds, so rounding in the accumulated steps cannot change the
  // count.
  for (double B = 49.0; B <= 54.85; B += 0.35)
    for (double L = 14.1; L <= 24.15; L += 0.45) pts.push_back({B, L});
  return pts;
}

// Projection alone: forward, and our inverse of PROJ's plane point.
void CompareProjection(const TBuiltInTransform& t, PJ* pj, const std::vector<Geo>& pts,
                       double tol) {
  // With no points, both worst values would stay 0 and the test would pass without comparing
  // anything.
  ASSERT_FALSE(pts.empty());
  double worstF = 0, worstI = 0;
  for (const Geo& g : pts) {
    // PROJ works in radians, with easting as x and northing as y. The built-in X is northing and Y
    // is easting, hence the swapped members below.
    const PJ_COORD o = proj_trans(pj, PJ_FWD, proj_coord(proj_torad(g.L), proj_torad(g.B), 0, 0));
    long double X, Y;
    t.GaussKrugerForward(X, Y, g.B, g.L);
    worstF = std::fmax(worstF, std::hypot(static_cast<double>(X) - o.xy.y,
                                          static_cast<double>(Y) - o.xy.x));
    long double B, L;
    t.GaussKrugerInverse(B, L, o.xy.y, o.xy.x);
    // Latitude and longitude errors in degrees become metres at about 111.3 km per degree, with
    // the east one shortened by cos B.
    const double dn = static_cast<double>(B - g.B) * 111300;
    const double de = static_cast<double>(L - g.L) * 111300 * std::cos(g.B * kPi / 180);
    worstI = std::fmax(worstI, std::hypot(dn, de));
  }
  EXPECT_LT(worstF, tol);
  EXPECT_LT(worstI, tol);
}

TEST_F(BuiltInProj, TransverseMercatorSystems) {
  struct Case {
    const char* name;
    double halfWidth;  // degrees of longitude either side of the meridian
    double tol;
  } cases[] = {
      {"2000/5", 1.5, 1e-4},    {"2000/6", 1.5, 1e-4},     {"2000/7", 1.5, 1e-4},
      {"2000/8", 1.5, 1e-4},    {"1992", 5.5, 1e-4},       {"2000/6 ETRF89", 1.5, 1e-4},
      {"1942/15", 1.5, 1e-4},   {"1942/18", 1.5, 1e-4},    {"1942/21", 1.5, 1e-4},
      {"1942/24", 1.5, 1e-4},   {"1942/15(6)", 3, 1e-4},   {"1942/21(6)", 3, 1e-4},
      {"1965/5", 1.5, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBuiltInTransform t;
    ASSERT_TRUE(t.SetSourceProjection(c.name, false));
    ASSERT_TRUE(t.SetDestProjection(c.name, false));
    std::vector<Geo> pts;
    for (const Geo& g : Poland())
      if (std::fabs(g.L - static_cast<double>(t.DestParams().lon0)) <= c.halfWidth)
        pts.push_back(g);
    PJ* pj = Make(Plane(c.name));
    ASSERT_NE(pj, nullptr);
    CompareProjection(t, pj, pts, c.tol);
  }
}

// The stereographic zones within kZoneRadius of their centres (the two
// methods part by about 1 cm at 300 km).
TEST_F(BuiltInProj, StereographicZones) {
  const char* names[] = {"1965/1", "1965/2", "1965/3", "1965/4", "GUGiK-80"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TBuiltInTransform t;
    ASSERT_TRUE(t.SetSourceProjection(name, false));
    ASSERT_TRUE(t.SetDestProjection(name, false));
    PJ* pj = Make(Plane(name));
    ASSERT_NE(pj, nullptr);
    const TBuiltInParams& p = t.DestParams();
    std::vector<Geo> pts;
    for (const Geo& g : Poland()) {
      const PJ_COORD o =
          proj_trans(pj, PJ_FWD, proj_coord(proj_torad(g.L), proj_torad(g.B), 0, 0));
      // This is the distance from the plane point to (FN, FE), the false origin given to PROJ as
      // y_0 and x_0.
      if (std::hypot(o.xy.y - static_cast<double>(p.FN), o.xy.x - static_cast<double>(p.FE)) <=
          kZoneRadius)
        pts.push_back(g);
    }
    // Requires more than 20 points so the comparison covers a real area of the zone.
    EXPECT_GT(pts.size(), 20u);
    // 5 mm fits the two methods parting by about 1 cm at 300 km.
    CompareProjection(t, pj, pts, 5e-3);
  }
}

// From 1992 to the Krassowski systems and back, through the full datum
// shift, against PROJ's pipeline with the same seven parameters.
TEST_F(BuiltInProj, KrassowskiSystemsFrom1992) {
  struct Case {
    const char* name;
    double halfWidth;  // degrees of longitude, or 0 for kZoneRadius around the centre
    double tol;
  } cases[] = {
      {"1942/15", 1.5, 1e-3},  {"1942/18", 1.5, 1e-3},    {"1942/21", 1.5, 1e-3},
      {"1942/24", 1.5, 1e-3},  {"1942/15(6)", 3, 1e-3},   {"1942/21(6)", 3, 1e-3},
      {"1965/5", 1.5, 1e-3},   {"1965/1", 0, 5e-3},       {"1965/3", 0, 5e-3},
      {"GUGiK-80", 0, 5e-3},
  };
  PJ* g92 = Make(Plane("1992"));
  ASSERT_NE(g92, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dst = Plane(c.name);
    // The reference chain runs the inverse 1992 plane, then GRS80 geocentric, then the inverse
    // Helmert onto Krassowski, then back to geodetic on krass, then the destination plane.
    PJ* pipe = Make("+proj=pipeline +step +inv " + Plane("1992") +
                    " +step +proj=cart +ellps=GRS80 +step +inv " + kKrassHelmert +
                    " +step +inv +proj=cart +ellps=krass +step " + dst);
    // Used only to pick stereographic points by their distance from the zone centre.
    PJ* plane = Make(dst);
    ASSERT_NE(pipe, nullptr);
    TBuiltInTransform there, back;
    ASSERT_TRUE(there.SetSourceProjection("1992", false));
    ASSERT_TRUE(there.SetDestProjection(c.name, false));
    ASSERT_TRUE(back.SetSourceProjection(c.name, false));
    ASSERT_TRUE(back.SetDestProjection("1992", false));
    const TBuiltInParams& p = there.DestParams();
    double worst = 0, worstBack = 0;
    int n = 0;
    for (const Geo& g : Poland()) {
      const PJ_COORD lp = proj_coord(proj_torad(g.L), proj_torad(g.B), 0, 0);
      if (c.halfWidth > 0) {
        // A positive halfWidth selects points by longitude; 0 selects them by kZoneRadius on the
        // destination plane.
        if (std::fabs(g.L - static_cast<double>(p.lon0)) > c.halfWidth) continue;
      } else {
        const PJ_COORD o = proj_trans(plane, PJ_FWD, lp);
        if (std::hypot(o.xy.y - static_cast<double>(p.FN), o.xy.x - static_cast<double>(p.FE)) >
            kZoneRadius)
          continue;
      }
      ++n;
      // PROJ makes the source points from the grid, so both implementations start from identical
      // 1992 coordinates.
      const PJ_COORD src = proj_trans(g92, PJ_FWD, lp);  // (E, N) in 1992
      const PJ_COORD ref = proj_trans(pipe, PJ_FWD, src);
      double X, Y;
      // The built-in takes northing first, so PROJ's y and x are passed in that order.
      there.TransformBuiltIn(X, Y, src.xy.y, src.xy.x);
      worst = std::fmax(worst, std::hypot(X - ref.xy.y, Y - ref.xy.x));
      // back from the Krassowski plane with height 0, as the built-in chain takes it
      const PJ_COORD refBack = proj_trans(pipe, PJ_INV, proj_coord(ref.xy.x, ref.xy.y, 0, 0));
      double X2, Y2;
      // Back to 1992 from the reference Krassowski point, compared with PROJ's inverse pipeline.
      back.TransformBuiltIn(X2, Y2, ref.xy.y, ref.xy.x);
      worstBack = std::fmax(worstBack, std::hypot(X2 - refBack.xy.y, Y2 - refBack.xy.x));
    }
    // More than 10 points must pass the filter for the worst values to mean anything.
    EXPECT_GT(n, 10);
    EXPECT_LT(worst, c.tol);
    EXPECT_LT(worstBack, c.tol);
  }
}

}  // namespace
