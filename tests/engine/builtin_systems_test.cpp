// Names, parameter sets and the correction switch of the built-in systems.
#include <gtest/gtest.h>

#include <string>

#include "engine/BuiltIn.h"

namespace {

// Values expected in p.a: kKrassA for bdKrassowski rows, and kGRS80a for bdGRS80 and bdETRF89 rows
// alike.
constexpr long double kGRS80a = 6378137, kKrassA = 6378245;

// True for a listed name once " ETRF89" is removed wherever it occurs. For example, "19 ETRF8992"
// becomes "1992", and "1992 ETRF89 ETRF89" loses both copies. Otherwise the comparison is exact,
// so case, extra spaces and unlisted zone numbers fail.
TEST(BuiltInNames, IsBuiltInProjection) {
  struct Case {
    const char* name;
    bool builtIn;
  } cases[] = {
      {"1965/1", true},        {"1965/2", true},        {"1965/3", true},
      {"1965/4", true},        {"1965/5", true},        {"GUGiK-80", true},
      {"2000/5", true},        {"2000/6", true},        {"2000/7", true},
      {"2000/8", true},        {"1992", true},          {"1942/15", true},
      {"1942/18", true},       {"1942/21", true},       {"1942/24", true},
      {"1942/15(6)", true},    {"1942/21(6)", true},    {"1992 ETRF89", true},
      {"2000/6 ETRF89", true},
      // the suffix is removed wherever it stands, from any name
      {"1965/1 ETRF89", true}, {"GUGiK-80 ETRF89", true}, {"19 ETRF8992", true},
      {"1992 ETRF89 ETRF89", true},
      // exact, case-sensitive
      {"gugik-80", false},     {"1992 ", false},        {" 1992", false},
      {"1992ETRF89", false},   {"1992 etrf89", false},  {"1965/6", false},
      {"2000/4", false},       {"1942/18(6)", false},   {"1942", false},
      {"", false},             {"EPSG:2180", false},    {"1992 ETRF8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBuiltInProjection(c.name), c.builtIn) << c.name;
}

// Rows are out of table order and GUGiK-80 repeats, so a lookup must not depend on the previous
// call. EXPECT_EQ compares long double values bit for bit, so each stored constant must equal the
// literal exactly as written.
TEST(BuiltInNames, GetBuiltInParamsRows) {
  struct Case {
    const char* name;
    TBuiltInDatum datum;
    long double lon0, FE, FN, k0;
    bool stereo;
    long double R, X0;
  } cases[] = {
      {"1965/1", bdKrassowski, 21 + 5 / 60.0L, 4637000, 5467000, 0.9998L, true,
       6382390.1649837L, 5610467.5770417L},
      {"2000/5", bdGRS80, 15, 5500000, 0, 0.999923L, false, 0, 0},
      {"1965/2", bdKrassowski, 21 + 30 / 60.0L + 10 / 3600.0L, 4603000, 5806000, 0.9998L, true,
       6384119.4273046L, 5874939.874115L},
      {"2000/6 ETRF89", bdETRF89, 18, 6500000, 0, 0.999923L, false, 0, 0},
      {"1965/3", bdKrassowski, 17 + 30 / 3600.0L, 3501000, 5999000, 0.9998L, true,
       6384536.7935655L, 5939644.7701117L},
      {"2000/7", bdGRS80, 21, 7500000, 0, 0.999923L, false, 0, 0},
      {"1965/4", bdKrassowski, 16 + 40 / 60.0L + 20 / 3600.0L, 3703000, 5627000, 0.9998L, true,
       6383155.1651299L, 5726819.6678288L},
      {"2000/8", bdGRS80, 24, 8500000, 0, 0.999923L, false, 0, 0},
      {"1965/5", bdKrassowski, 18.95833333L, 237000, -4700000, 0.999983L, false, 0, 0},
      {"GUGiK-80", bdKrassowski, 19 + 10 / 60.0L, 500000, 500000, 0.9997142857L, true,
       6383515.6754446L, 5781989.9020447L},
      {"1992", bdGRS80, 19, 500000, -5300000, 0.9993L, false, 0, 0},
      {"1942/15", bdKrassowski, 15, 5500000, 0, 1, false, 0, 0},
      {"GUGiK-80", bdKrassowski, 19 + 10 / 60.0L, 500000, 500000, 0.9997142857L, true,
       6383515.6754446L, 5781989.9020447L},
      {"1942/18", bdKrassowski, 18, 6500000, 0, 1, false, 0, 0},
      {"1992 ETRF89", bdETRF89, 19, 500000, -5300000, 0.9993L, false, 0, 0},
      {"1942/21", bdKrassowski, 21, 7500000, 0, 1, false, 0, 0},
      {"1942/24", bdKrassowski, 24, 8500000, 0, 1, false, 0, 0},
      {"1942/15(6)", bdKrassowski, 15, 3500000, 0, 1, false, 0, 0},
      {"1942/21(6)", bdKrassowski, 21, 4500000, 0, 1, false, 0, 0},
  };
  // One parameter set reused, so that nothing of an earlier row survives.
  TBuiltInParams p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(GetBuiltInParams(c.name, p));
    EXPECT_EQ(p.Datum, c.datum);
    EXPECT_EQ(p.lon0, c.lon0);
    EXPECT_EQ(p.FE, c.FE);
    EXPECT_EQ(p.FN, c.FN);
    EXPECT_EQ(p.k0, c.k0);
    EXPECT_EQ(p.Stereographic, c.stereo);
    if (c.stereo) {
      EXPECT_EQ(p.R, c.R);
      EXPECT_EQ(p.X0, c.X0);
    }
    // Ellipsoid constants follow the datum alone: bdETRF89 rows get the bdGRS80 values. One entry
    // of each series array is sampled.
    const bool krass = c.datum == bdKrassowski;
    EXPECT_EQ(p.a, krass ? kKrassA : kGRS80a);
    EXPECT_EQ(p.e, krass ? 0.0818133340169L : 0.0818191910428L);
    EXPECT_EQ(p.A, krass ? 6367558.49687L : 6367449.14577L);
    EXPECT_EQ(p.alpha[0], krass ? 0.0008376117571403L : 0.0008377318247344L);
    EXPECT_EQ(p.beta[3], krass ? -2.16649252299e-13L : -2.167737805597e-13L);
    EXPECT_EQ(p.delta[1], krass ? 0.000006569986331658L : 0.000006571873148459L);
  }
}

// The 1965/5 lon0 is stored as 18.95833333, about 3.333e-9 degrees below 18°57'30". The GUGiK-80
// k0 is stored as 0.9997142857 rather than 1 − 1/3500. Writing either as the exact expression
// would change results and fail here.
TEST(BuiltInNames, DecimalFormsAreKeptAsWritten) {
  TBuiltInParams p;
  ASSERT_TRUE(GetBuiltInParams("1965/5", p));
  EXPECT_NE(p.lon0, 18 + 57 / 60.0L + 30 / 3600.0L);
  EXPECT_NEAR(static_cast<double>(p.lon0 - (18 + 57 / 60.0L + 30 / 3600.0L)), -3.333e-9, 1e-12);
  ASSERT_TRUE(GetBuiltInParams("GUGiK-80", p));
  EXPECT_NE(p.k0, 1 - 1 / 3500.0L);
}

// GetBuiltInParams accepts the ETRF89 suffix only after a 1992 or 2000 name, though
// IsBuiltInProjection accepts "1965/1 ETRF89" and "GUGiK-80 ETRF89". Both transform setters refuse
// the same names even with the flag on.
TEST(BuiltInNames, UnknownNamesAreRefused) {
  const char* names[] = {"1965/1 ETRF89", "GUGiK-80 ETRF89", "1942/18 ETRF89",
                         "1992x",         "2000/9 ETRF89",   "",
                         "1965/6",        "2000/ ETRF89"};
  for (const char* n : names) {
    TBuiltInParams p;
    EXPECT_FALSE(GetBuiltInParams(n, p)) << n;
    TBuiltInTransform t;
    EXPECT_FALSE(t.SetSourceProjection(n, true)) << n;
    EXPECT_FALSE(t.SetDestProjection(n, true)) << n;
  }
}

// The correction flag ends up set only when enabled is true and the name is one of the listed 1965
// zones. GUGiK-80, 1992, 2000 and 1942 names leave it off. The stored name keeps any suffix
// exactly as given.
TEST(BuiltInNames, CorrectionFlagFollowsTheText1965) {
  struct Case {
    const char* name;
    bool enabled;
    bool flag;
  } cases[] = {
      {"1965/1", true, true},    {"1965/4", true, true},  {"1965/5", true, true},
      {"1965/3", false, false},  {"1965/5", false, false}, {"GUGiK-80", true, false},
      {"1992", true, false},     {"2000/7 ETRF89", true, false}, {"1942/18", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.enabled ? " on" : " off"));
    TBuiltInTransform t;
    ASSERT_TRUE(t.SetSourceProjection(c.name, c.enabled));
    ASSERT_TRUE(t.SetDestProjection(c.name, c.enabled));
    EXPECT_EQ(t.SourceCorrection(), c.flag);
    EXPECT_EQ(t.DestCorrection(), c.flag);
    EXPECT_EQ(t.SourceName(), c.name);
    EXPECT_EQ(t.DestName(), c.name);
  }
}

// Kor65Enabled is a module-wide switch read only when a projection is set. After
// SetKor65Enabled(false), the destination must be set again before DestCorrection changes. The
// switch is turned back on before BuiltInShutdown, which empties both names.
TEST(BuiltInNames, ModuleStateKeepsNamesUntilShutdown) {
  ASSERT_TRUE(SetSourceProjection("2000/7 ETRF89", Kor65Enabled()));
  ASSERT_TRUE(SetDestProjection("1965/2", Kor65Enabled()));
  EXPECT_EQ(BuiltIn().SourceName(), "2000/7 ETRF89");
  EXPECT_EQ(BuiltIn().SourceParams().Datum, bdETRF89);
  EXPECT_TRUE(BuiltIn().DestCorrection());
  SetKor65Enabled(false);
  ASSERT_TRUE(SetDestProjection("1965/2", Kor65Enabled()));
  EXPECT_FALSE(BuiltIn().DestCorrection());
  SetKor65Enabled(true);
  BuiltInShutdown();
  EXPECT_EQ(BuiltIn().SourceName(), "");
  EXPECT_EQ(BuiltIn().DestName(), "");
}

}  // namespace
