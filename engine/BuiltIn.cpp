#include "engine/BuiltIn.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/Kor65.h"
#include "foundation/FormatSettings.h"

namespace {

// The series and the rounding trick below are written for the 80-bit format.
static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended precision expected");

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kDeg = kPi / 180.0L;
constexpr const char* kEtrf = " ETRF89";

constexpr long double Dms(long double d, long double m, long double s) {
  return d + m / 60.0L + s / 3600.0L;
}

struct TEllipsoid {
  long double alpha[4], beta[4], delta[4], e, A, a;
};

constexpr TEllipsoid kGRS80 = {
    {0.0008377318247344L, 7.608527788826e-7L, 1.197638019173e-9L, 2.44337624251e-12L},
    {-0.0008377321681641L, -5.905869626083e-8L, -1.673488904988e-10L, -2.167737805597e-13L},
    {0.003356551485597L, 0.000006571873148459L, 1.764656426454e-8L, 5.40048218776e-11L},
    0.0818191910428L, 6367449.14577L, 6378137.0L};

constexpr TEllipsoid kKrassowski = {
    {0.0008376117571403L, 7.606346141534e-7L, 1.197122824063e-9L, 2.441972616146e-12L},
    {-0.0008376121004223L, -5.904168570212e-8L, -1.672768339465e-10L, -2.16649252299e-13L},
    {0.003356069601754L, 0.000006569986331658L, 1.763896519657e-8L, 5.39737981693e-11L},
    0.0818133340169L, 6367558.49687L, 6378245.0L};

struct TSystemRow {
  const char* name;
  bool krassowski;  // datum 2; otherwise the datum comes from the suffix
  long double lon0, FE, FN, k0;
  bool stereographic;
  long double R, X0;
};

// In the order the names are compared.
constexpr TSystemRow kSystems[] = {
    {"1992", false, 19, 500000, -5300000, 0.9993L, false, 0, 0},
    {"2000/5", false, 15, 5500000, 0, 0.999923L, false, 0, 0},
    {"2000/6", false, 18, 6500000, 0, 0.999923L, false, 0, 0},
    {"2000/7", false, 21, 7500000, 0, 0.999923L, false, 0, 0},
    {"2000/8", false, 24, 8500000, 0, 0.999923L, false, 0, 0},
    {"1965/5", true, 18.95833333L, 237000, -4700000, 0.999983L, false, 0, 0},
    {"1965/1", true, Dms(21, 5, 0), 4637000, 5467000, 0.9998L, true, 6382390.1649837L,
     5610467.5770417L},
    {"1965/2", true, Dms(21, 30, 10), 4603000, 5806000, 0.9998L, true, 6384119.4273046L,
     5874939.874115L},
    {"1965/3", true, Dms(17, 0, 30), 3501000, 5999000, 0.9998L, true, 6384536.7935655L,
     5939644.7701117L},
    {"1965/4", true, Dms(16, 40, 20), 3703000, 5627000, 0.9998L, true, 6383155.1651299L,
     5726819.6678288L},
    {"GUGiK-80", true, Dms(19, 10, 0), 500000, 500000, 0.9997142857L, true, 6383515.6754446L,
     5781989.9020447L},
    {"1942/15", true, 15, 5500000, 0, 1, false, 0, 0},
    {"1942/18", true, 18, 6500000, 0, 1, false, 0, 0},
    {"1942/21", true, 21, 7500000, 0, 1, false, 0, 0},
    {"1942/24", true, 24, 8500000, 0, 1, false, 0, 0},
    {"1942/15(6)", true, 15, 3500000, 0, 1, false, 0, 0},
    {"1942/21(6)", true, 21, 4500000, 0, 1, false, 0, 0},
};

std::string WithoutEtrf(std::string s) {
  const std::size_t n = std::strlen(kEtrf);
  for (std::size_t p; (p = s.find(kEtrf)) != std::string::npos;) s.erase(p, n);
  return s;
}

const TSystemRow* FindSystem(const std::string& name) {
  for (const TSystemRow& row : kSystems)
    if (name == row.name) return &row;
  return nullptr;
}

// sinh and cosh from one exponential.
template <class T>
inline void SinhCosh(T x, T& sh, T& ch) {
  const T t = std::exp(x);
  const T r = T(1) / t;
  sh = T(0.5) * (t - r);
  ch = T(0.5) * (t + r);
}

// 1/n! for the Taylor series below.
struct TInvFact {
  long double v[26];
  constexpr TInvFact() : v() {
    v[0] = 1;
    for (int n = 1; n < 26; ++n) v[n] = v[n - 1] / n;
  }
};
constexpr TInvFact kInvFact;

// 1/n for the artanh and arctan series.
struct TInv {
  long double v[24];
  constexpr TInv() : v() {
    for (int n = 1; n < 24; ++n) v[n] = 1.0L / n;
  }
};
constexpr TInv kInv;

// sin and cos together in extended precision: reduction by pi/2 in three
// parts (exact products for |k| < 2^16), then Taylor series on |r| <= pi/4
// to r^21 and r^22, whose truncation stays below 1e-25. Large or non-finite
// arguments go to the library.
inline void SinCos(long double x, long double& s, long double& c) {
  if (!(std::fabs(x) < 1e5L)) {
    s = std::sin(x);
    c = std::cos(x);
    return;
  }
  constexpr long double P1 = 0x1921fb54442dp-44L;
  constexpr long double P2 = 0xc234c4c6628bp-95L;
  constexpr long double P3 = 0x101b839a252049c1p-156L;
  // round to the nearest integer by the 64-bit mantissa (round-to-nearest mode)
  constexpr long double kRound = 0x1.8p63L;
  const long double shifted = x * (2 / kPi) + kRound;
  const long double k = shifted - kRound;
  // the low mantissa bits of the shifted value are k itself
  std::uint64_t mant;
  std::memcpy(&mant, &shifted, sizeof mant);
  const long double r = ((x - k * P1) - k * P2) - k * P3;
  const long double r2 = r * r;
  long double ps = kInvFact.v[21], pc = kInvFact.v[22];
  for (int n = 19; n >= 1; n -= 2) {
    ps = kInvFact.v[n] - r2 * ps;
    pc = kInvFact.v[n + 1] - r2 * pc;
  }
  const long double sr = r * ps;
  const long double cr = 1 - r2 * pc;
  switch (mant & 3) {
    case 0: s = sr; c = cr; break;
    case 1: s = cr; c = -sr; break;
    case 2: s = -sr; c = -cr; break;
    default: s = -cr; c = sr; break;
  }
}

// artanh, arctan and exp with short series near 0 (truncation below 1e-21
// relative), the library elsewhere.
template <class T>
inline T Atanh(T w) {
  if (!(std::fabs(w) < T(0.1L))) return T(0.5L) * std::log((1 + w) / (1 - w));
  const T w2 = w * w;
  T s = T(kInv.v[19]);
  for (int n = 17; n >= 1; n -= 2) s = T(kInv.v[n]) + w2 * s;
  return w * s;
}

template <class T>
inline T Atan(T t) {
  if (!(std::fabs(t) < T(0.1L))) return std::atan(t);
  const T t2 = t * t;
  T s = T(kInv.v[19]);
  for (int n = 17; n >= 1; n -= 2) s = T(kInv.v[n]) - t2 * s;
  return t * s;
}

template <class T>
inline T Exp(T t) {
  if (!(std::fabs(t) < T(0.01L))) return std::exp(t);
  T ex = T(kInvFact.v[9]);
  for (int n = 8; n >= 0; --n) ex = T(kInvFact.v[n]) + t * ex;
  return ex;
}

// The library's sine and cosine in double precision.
inline void SinCos(double x, double& s, double& c) {
  s = std::sin(x);
  c = std::cos(x);
}

// Clenshaw's sum of c[j-1] sin(2j zeta), j = 1..4, for zeta = xi + i eta,
// given sin 2xi, cos 2xi, sinh 2eta, cosh 2eta:
// re = sum c sin(2j xi) cosh(2j eta), im = sum c cos(2j xi) sinh(2j eta).
template <class T>
inline void KrugerSeries(const T c[4], T s2, T c2, T sh2, T ch2, T& re, T& im) {
  // cos(2 zeta) and sin(2 zeta)
  const T cr = c2 * ch2, ci = -s2 * sh2;
  const T sr = s2 * ch2, si = c2 * sh2;
  const T tr = 2 * cr, ti = 2 * ci;
  T b1r = 0, b1i = 0, b2r = 0, b2i = 0;
  for (int k = 3; k >= 0; --k) {
    const T nr = c[k] + tr * b1r - ti * b1i - b2r;
    const T ni = tr * b1i + ti * b1r - b2i;
    b2r = b1r;
    b2i = b1i;
    b1r = nr;
    b1i = ni;
  }
  re = b1r * sr - b1i * si;
  im = b1r * si + b1i * sr;
}

// exp(psi) of the isometric latitude for sin(phi) = s:
// sqrt((1+s)/(1-s)) * exp(-e artanh(e s)), |e s| < 0.082 so both series are short.
template <class T>
inline T ExpIsometric(T s, T e) {
  const T z = e * s, z2 = z * z;
  T at = T(kInv.v[23]);
  for (int n = 21; n >= 1; n -= 2) at = T(kInv.v[n]) + z2 * at;
  const T t = -e * z * at;  // |t| < 0.007: t^10/10! < 1e-27
  T ex = T(kInvFact.v[9]);
  for (int n = 8; n >= 0; --n) ex = T(kInvFact.v[n]) + t * ex;
  return std::sqrt((1 + s) / (1 - s)) * ex;
}

}  // namespace

bool IsBuiltInProjection(const std::string& Name) {
  return FindSystem(WithoutEtrf(Name)) != nullptr;
}

bool GetBuiltInParams(const std::string& Name, TBuiltInParams& Params) {
  Params.FN = 0;
  std::string name = Name;
  TBuiltInDatum datum = bdKrassowski;
  const bool grs = name.rfind("2000/", 0) == 0 || name.rfind("1992", 0) == 0;
  if (grs) {
    if (name.find(kEtrf) != std::string::npos) {
      datum = bdETRF89;
      name = WithoutEtrf(name);
    } else {
      datum = bdGRS80;
    }
  }
  const TSystemRow* row = FindSystem(name);
  if (!row) return false;
  if (row->krassowski) datum = bdKrassowski;
  Params.lon0 = row->lon0;
  Params.FE = row->FE;
  Params.FN = row->FN;
  Params.k0 = row->k0;
  Params.Stereographic = row->stereographic;
  Params.R = row->R;
  Params.X0 = row->X0;
  Params.Datum = datum;
  const TEllipsoid& el = datum == bdKrassowski ? kKrassowski : kGRS80;
  for (int j = 0; j < 4; ++j) {
    Params.alpha[j] = el.alpha[j];
    Params.beta[j] = el.beta[j];
    Params.delta[j] = el.delta[j];
  }
  Params.e = el.e;
  Params.A = el.A;
  Params.a = el.a;
  return true;
}

namespace {

template <class T>
void KrToGrs(T& X2, T& Y2, T& Z2, T X, T Y, T Z) {
  const T x = X + T(33.4297L), y = Y - T(146.5746L), z = Z - T(76.2865L);
  X2 = x - T(8.4078048e-7L) * x - T(4.08959962e-6L) * y - T(2.5614575e-7L) * z;
  Y2 = y + T(4.08960007e-6L) * x - T(8.4078196e-7L) * y + T(1.73888389e-6L) * z;
  Z2 = z + T(2.5613864e-7L) * x - T(1.73888494e-6L) * y - T(8.4077363e-7L) * z;
}

template <class T>
void GrsToKr(T& X2, T& Y2, T& Z2, T X, T Y, T Z) {
  const T x = X + T(8.407644e-7L) * X + T(4.08960694e-6L) * Y + T(2.5613907e-7L) * Z -
              T(33.4297L);
  const T y = Y - T(4.0896065e-6L) * X + T(8.4076292e-7L) * Y - T(1.73888787e-6L) * Z +
              T(146.5746L);
  const T z = Z - T(2.5614618e-7L) * X + T(1.73888682e-6L) * Y + T(8.4077125e-7L) * Z +
              T(76.2865L);
  X2 = x;
  Y2 = y;
  Z2 = z;
}

template <class T>
void FromEtrf(T X, T Y, T Z, T& X2, T& Y2, T& Z2) {
  const T dx = X - T(3696570.6591L), dy = Y - T(1297521.5905L), dz = Z - T(5011111.1273L);
  const T x = X - T(0.0322L) - T(5.102e-8L) * dx - T(7.46e-9L) * dy + T(4.804e-8L) * dz;
  const T y = Y - T(0.0347L) + T(7.46e-9L) * dx - T(5.102e-8L) * dy + T(6.152e-8L) * dz;
  const T z = Z - T(0.0507L) - T(4.804e-8L) * dx - T(6.152e-8L) * dy - T(5.102e-8L) * dz;
  X2 = x;
  Y2 = y;
  Z2 = z;
}

template <class T>
void ToEtrf(T X, T Y, T Z, T& X2, T& Y2, T& Z2) {
  const T dx = X - T(3696570.6268L), dy = Y - T(1297521.5559L), dz = Z - T(5011111.0767L);
  const T x = X + T(0.0322L) + T(5.102e-8L) * dx + T(7.46e-9L) * dy - T(4.804e-8L) * dz;
  const T y = Y + T(0.0347L) - T(7.46e-9L) * dx + T(5.102e-8L) * dy - T(6.152e-8L) * dz;
  const T z = Z + T(0.0507L) + T(4.804e-8L) * dx + T(6.152e-8L) * dy + T(5.102e-8L) * dz;
  X2 = x;
  Y2 = y;
  Z2 = z;
}

}  // namespace

void KrassowskiToGRS80(long double& X2, long double& Y2, long double& Z2, long double X,
                       long double Y, long double Z) {
  KrToGrs(X2, Y2, Z2, X, Y, Z);
}

void GRS80ToKrassowski(long double& X2, long double& Y2, long double& Z2, long double X,
                       long double Y, long double Z) {
  GrsToKr(X2, Y2, Z2, X, Y, Z);
}

void ShiftFromETRF89(long double X, long double Y, long double Z, long double& X2,
                     long double& Y2, long double& Z2) {
  FromEtrf(X, Y, Z, X2, Y2, Z2);
}

void ShiftToETRF89(long double X, long double Y, long double Z, long double& X2,
                   long double& Y2, long double& Z2) {
  ToEtrf(X, Y, Z, X2, Y2, Z2);
}

TFastParams::TFastParams(const TBuiltInParams& p)
    : e(static_cast<double>(p.e)),
      A(static_cast<double>(p.A)),
      a(static_cast<double>(p.a)),
      FE(static_cast<double>(p.FE)),
      FN(static_cast<double>(p.FN)),
      k0(static_cast<double>(p.k0)),
      lon0(static_cast<double>(p.lon0)),
      R(static_cast<double>(p.R)),
      X0(static_cast<double>(p.X0)),
      Stereographic(p.Stereographic),
      Datum(p.Datum) {
  for (int j = 0; j < 4; ++j) {
    alpha[j] = static_cast<double>(p.alpha[j]);
    beta[j] = static_cast<double>(p.beta[j]);
    delta[j] = static_cast<double>(p.delta[j]);
  }
}

namespace {

// The forward projection from sin(phi) and the sine and cosine of the
// longitude from the central meridian.
template <class P, class T>
void ForwardCore(const P& p, T& X, T& Y, T sphi, T sdl, T cdl) {
  // Isometric latitude psi: tan(chi) = sinh(psi), cos(chi) = 1 / cosh(psi).
  T shp, chp;
  if (std::fabs(sphi) < 1) {
    const T ep = ExpIsometric(sphi, p.e), rp = 1 / ep;
    shp = T(0.5) * (ep - rp);
    chp = T(0.5) * (ep + rp);
  } else {
    SinhCosh(T(std::atanh(sphi) - p.e * std::atanh(p.e * sphi)), shp, chp);
  }
  // xi' = arctan(tan(chi) / cos(dl)), eta' = artanh(cos(chi) sin(dl)), and
  // the double angles straight from their tangents.
  const T xi = std::atan(shp / cdl);
  const T w = sdl / chp;
  const T eta = Atanh(w);
  const T r2 = 1 / (shp * shp + cdl * cdl), w2 = 1 / (1 - w * w);
  T re, im;
  KrugerSeries(p.alpha, 2 * shp * cdl * r2, (cdl * cdl - shp * shp) * r2, 2 * w * w2,
               (1 + w * w) * w2, re, im);
  T N = p.A * (xi + re);
  T E = p.A * (eta + im);
  if (p.Stereographic) {
    const T u = (N - p.X0) / p.R, v = E / p.R;
    T su, cu, shv, chv;
    SinCos(u, su, cu);
    SinhCosh(v, shv, chv);
    const T d = cu + chv;
    N = 2 * p.R * su / d;
    E = 2 * p.R * shv / d;
  }
  X = p.k0 * N + p.FN;
  Y = p.k0 * E + p.FE;
}

// The inverse projection up to the conformal sphere: sin xi', cos xi',
// sinh eta', and q = sqrt(cos^2 xi' + sinh^2 eta'), so that chi = atan2(sx, q).
// Also the delta series' correction d with phi = chi + d.
template <class P, class T>
void InverseCore(const P& p, T X, T Y, T& sx, T& cx, T& she, T& q, T& d) {
  T x = (X - p.FN) / p.k0;
  T y = (Y - p.FE) / p.k0;
  if (p.Stereographic) {
    const T R2 = p.R * p.R, R4 = R2 * R2, R6 = R4 * R2;
    const T x2 = x * x, y2 = y * y;
    const T xn = x + p.X0 - x2 * x / (12 * R2) + x * y2 / (4 * R2);
    const T yn = y - x2 * y / (4 * R2) + y2 * y / (12 * R2) + x2 * x2 * y / (16 * R4) -
                 x2 * y2 * y / (8 * R4) + y2 * y2 * y / (80 * R4) -
                 x2 * x2 * x2 * y / (64 * R6);
    x = xn;
    y = yn;
  }
  const T xi = x / p.A, eta = y / p.A;
  T sx0, cx0, sh0, ch0;
  SinCos(xi, sx0, cx0);
  SinhCosh(eta, sh0, ch0);
  T re, im;
  KrugerSeries(p.beta, 2 * sx0 * cx0, cx0 * cx0 - sx0 * sx0, 2 * sh0 * ch0,
               ch0 * ch0 + sh0 * sh0, re, im);
  const T xi1 = xi + re;
  // g = gd(eta'): cos g = 1 / cosh eta', tan g = sinh eta'.
  // exp(eta') = exp(eta) exp(im), the second factor close to 1
  const T ee = (sh0 + ch0) * Exp(im), re1 = 1 / ee;
  she = T(0.5) * (ee - re1);
  SinCos(xi1, sx, cx);
  // chi = arcsin(sin xi' / cosh eta')
  q = std::sqrt(cx * cx + she * she);
  // phi = chi + sum delta_j sin(2 j chi), from sin 2chi and cos 2chi
  const T r2 = 1 / (sx * sx + q * q);
  const T s2 = 2 * sx * q * r2, c2 = (q * q - sx * sx) * r2;
  T b1 = 0, b2 = 0;
  for (int k = 3; k >= 0; --k) {
    const T n = p.delta[k] + 2 * c2 * b1 - b2;
    b2 = b1;
    b1 = n;
  }
  d = b1 * s2;
}

// GeocentricToGeodetic with the latitude and longitude as sines and
// cosines (destination ellipsoid). With nearLimit, a stop test whose
// values came close to its limits sets it.
template <class P, class T>
void GeocentricCore(const P& p, T& SinPhi, T& CosPhi, T& SinLam, T& CosLam, T& h, T X, T Y, T Z,
                    bool* nearLimit) {
  const T e2 = p.e * p.e;
  const T pp = std::sqrt(X * X + Y * Y);
  if (pp > 0) {
    SinLam = Y / pp;
    CosLam = X / pp;
  } else {
    SinLam = 0;
    CosLam = 1;
  }
  // phi is carried by its sine and cosine, straight from the arctangent's
  // arguments (num, p); p / cos(phi) is then their radius r.
  T r = std::sqrt(Z * Z + pp * pp);
  T sp = Z / r, cp = pp / r;
  // N of the latitude at hand, made once per latitude
  T N = p.a / std::sqrt(1 - e2 * sp * sp);
  T hh = r - N;
  // The limit on the rounds only stops a point that never settles (NaN).
  for (int round = 0; round < 100; ++round) {
    const T sPrev = sp, cPrev = cp, hPrev = hh;
    const T num = Z + e2 * N * sp;
    r = std::sqrt(num * num + pp * pp);
    const T ir = 1 / r;
    sp = num * ir;
    cp = pp * ir;
    hh = r - N;
    // sine and cosine of the change of phi
    const T sd = sp * cPrev - cp * sPrev, cd = cp * cPrev + sp * sPrev;
    if (nearLimit) {
      const T asd = std::fabs(sd), adh = std::fabs(hh - hPrev);
      // Far above the rounding errors of either precision (about 1e-16
      // in the sine, 1e-8 m in the height), so both take the same rounds.
      if (std::fabs(asd - T(1e-8L)) < T(1e-12L) || std::fabs(adh - T(1e-4L)) < T(1e-6L) ||
          !(cd > 0))
        *nearLimit = true;
    }
    if (cd > 0 && std::fabs(sd) < T(1e-8L) && std::fabs(hh - hPrev) < T(1e-4L)) break;
    N = p.a / std::sqrt(1 - e2 * sp * sp);
  }
  SinPhi = sp;
  CosPhi = cp;
  h = hh;
}

// The central meridian's sine and cosine, and the compiled 1965
// correction of a side (nullptr when off), beside its parameters.
template <class P>
struct TSideView {
  const P& p;
  decltype(P::e) SinLon0, CosLon0;
  const TKor65Compiled* Kor65;
};

// Largest |longitude from the central meridian| and latitude range of the
// area on which the double path's bound was shown.
constexpr double kFastMaxDl = 6.5 * 3.14159265358979323846 / 180;
constexpr double kFastMinLat = 48 * 3.14159265358979323846 / 180;
constexpr double kFastMaxLat = 56 * 3.14159265358979323846 / 180;

// One point from system to system. With `fast` (the double path) false
// when the point lies outside the shown area or the geocentric iteration
// stopped close to its limits.
template <class P, class T>
bool PointCore(const TSideView<P>& src, const TSideView<P>& dst, T X, T Y, T& x, T& y, bool fast) {
  if (src.Kor65) {
    T cx, cy;
    Kor65EvaluateCompiled(*src.Kor65, X, Y, cx, cy);
    X = static_cast<T>(static_cast<double>(cx));
    Y = static_cast<T>(static_cast<double>(cy));
  }
  const int from = src.p.Datum, to = dst.p.Datum;
  if (from != to) {
    // GaussKrugerInverse and GeodeticToGeocentric (h = 0) with the angles
    // kept as sines and cosines
    T sx, cx, she, q, d;
    InverseCore(src.p, X, Y, sx, cx, she, q, d);
    const T rho = 1 / std::sqrt(sx * sx + q * q);
    const T schi = sx * rho, cchi = q * rho;
    T sd, cd;
    SinCos(d, sd, cd);
    const T sphi = schi * cd + cchi * sd, cphi = cchi * cd - schi * sd;
    // plain arctangent of t: cos > 0
    const T t = she / cx;
    const T cdl0 = 1 / std::sqrt(1 + t * t), sdl0 = t * cdl0;
    if (fast && !(cdl0 >= std::cos(kFastMaxDl) && sphi >= std::sin(kFastMinLat) &&
                  sphi <= std::sin(kFastMaxLat)))
      return false;
    const T slam = src.SinLon0 * cdl0 + src.CosLon0 * sdl0;
    const T clam = src.CosLon0 * cdl0 - src.SinLon0 * sdl0;
    const T e2 = src.p.e * src.p.e;
    const T N = src.p.a / std::sqrt(1 - e2 * sphi * sphi);
    T gx = N * cphi * clam, gy = N * cphi * slam, gz = N * (1 - e2) * sphi;
    if (from == bdETRF89) FromEtrf(gx, gy, gz, gx, gy, gz);
    if (from == bdKrassowski) KrToGrs(gx, gy, gz, gx, gy, gz);
    if (to == bdETRF89) ToEtrf(gx, gy, gz, gx, gy, gz);
    if (to == bdKrassowski) GrsToKr(gx, gy, gz, gx, gy, gz);
    // GeocentricToGeodetic and GaussKrugerForward without the detour
    // through degrees (the height is dropped)
    T sp, cp, sl, cl, h;
    bool nearLimit = false;
    GeocentricCore(dst.p, sp, cp, sl, cl, h, gx, gy, gz, fast ? &nearLimit : nullptr);
    const T sdl = sl * dst.CosLon0 - cl * dst.SinLon0;
    const T cdl = cl * dst.CosLon0 + sl * dst.SinLon0;
    if (fast && (nearLimit || !(cdl >= std::cos(kFastMaxDl))))
      return false;
    ForwardCore(dst.p, x, y, sp, sdl, cdl);
  } else {
    T sx, cx, she, q, d;
    InverseCore(src.p, X, Y, sx, cx, she, q, d);
    const T phi = std::atan2(sx, q) + d;
    const T dl0 = Atan(she / cx);
    if (fast && !(std::fabs(dl0) <= kFastMaxDl && phi >= kFastMinLat && phi <= kFastMaxLat))
      return false;
    const T B = phi * T(180) / T(kPi);
    const T L = dl0 * T(180) / T(kPi) + src.p.lon0;
    const T phiR = B * T(kDeg);
    const T dl = L * T(kDeg) - dst.p.lon0 * T(kDeg);
    if (fast && !(std::fabs(dl) <= kFastMaxDl)) return false;
    T sphi, cphi, sdl, cdl;
    SinCos(phiR, sphi, cphi);
    SinCos(dl, sdl, cdl);
    ForwardCore(dst.p, x, y, sphi, sdl, cdl);
  }
  if (dst.Kor65) Kor65EvaluateCompiled(*dst.Kor65, x, y, x, y);
  return true;
}

// The zone is the digit after "1965/"; direction 2 before the inverse
// projection, 1 after the forward one.
const TKor65Compiled* SideKor65(bool on, const std::string& name, int direction) {
  const int zone = name.size() > 5 ? name[5] - '0' : 0;
  return on ? Kor65CompiledBranch(zone, direction) : nullptr;
}

}  // namespace

bool TBuiltInTransform::SetSourceProjection(const std::string& Name, bool Kor65Enabled) {
  FSourceName = Name;
  FSourceKor65 = Kor65Enabled && Name.find("1965") != std::string::npos;
  const bool known = GetBuiltInParams(Name, FSource);
  SinCos(FSource.lon0 * kDeg, FSourceSinLon0, FSourceCosLon0);
  FSourceFast = TFastParams(FSource);
  FSourceTerms = SideKor65(FSourceKor65, Name, 2);
  return known;
}

bool TBuiltInTransform::SetDestProjection(const std::string& Name, bool Kor65Enabled) {
  FDestName = Name;
  FDestKor65 = Kor65Enabled && Name.find("1965") != std::string::npos;
  const bool known = GetBuiltInParams(Name, FDest);
  SinCos(FDest.lon0 * kDeg, FDestSinLon0, FDestCosLon0);
  FDestFast = TFastParams(FDest);
  FDestTerms = SideKor65(FDestKor65, Name, 1);
  return known;
}

void TBuiltInTransform::Clear() {
  FSourceName.clear();
  FDestName.clear();
  FSourceKor65 = FDestKor65 = false;
  FSourceTerms = FDestTerms = nullptr;
}

void TBuiltInTransform::GaussKrugerForward(long double& X, long double& Y, long double B,
                                           long double L) const {
  const long double phi = B * kDeg;
  const long double dl = L * kDeg - FDest.lon0 * kDeg;
  long double sphi, cphi, sdl, cdl;
  SinCos(phi, sphi, cphi);
  SinCos(dl, sdl, cdl);
  ForwardCore(FDest, X, Y, sphi, sdl, cdl);
}

void TBuiltInTransform::GaussKrugerInverse(long double& B, long double& L, long double X,
                                           long double Y) const {
  long double sx, cx, she, q, d;
  InverseCore(FSource, X, Y, sx, cx, she, q, d);
  const long double phi = std::atan2(sx, q) + d;
  const long double dl = Atan(she / cx);
  B = phi * 180.0L / kPi;
  L = dl * 180.0L / kPi + FSource.lon0;
}

void TBuiltInTransform::GeodeticToGeocentric(long double& X, long double& Y, long double& Z,
                                             long double B, long double L,
                                             long double h) const {
  const TBuiltInParams& p = FSource;
  const long double phi = B * kPi / 180.0L, lam = L * kPi / 180.0L;
  long double sp, cp, sl, cl;
  SinCos(phi, sp, cp);
  SinCos(lam, sl, cl);
  const long double e2 = p.e * p.e;
  const long double N = p.a / std::sqrt(1 - e2 * sp * sp);
  X = (N + h) * cp * cl;
  Y = (N + h) * cp * sl;
  Z = (N * (1 - e2) + h) * sp;
}

void TBuiltInTransform::GeocentricToGeodetic(long double& B, long double& L, long double& h,
                                             long double X, long double Y,
                                             long double Z) const {
  long double sp, cp, sl, cl;
  GeocentricCore(FDest, sp, cp, sl, cl, h, X, Y, Z, nullptr);
  L = std::atan2(Y, X) * 180.0L / kPi;
  B = std::atan2(sp, cp) * 180.0L / kPi;
}

bool TBuiltInTransform::TransformBuiltIn(double& Xout, double& Yout, double X, double Y) const {
  // Every run of the 1965 correction sets the decimal separator.
  if ((FSourceKor65 || FDestKor65) && DecimalSeparator() != '.') SetDecimalSeparator('.');
  const TSideView<TBuiltInParams> src{FSource, FSourceSinLon0, FSourceCosLon0, FSourceTerms};
  const TSideView<TBuiltInParams> dst{FDest, FDestSinLon0, FDestCosLon0, FDestTerms};
  long double x, y;
  PointCore(src, dst, static_cast<long double>(X), static_cast<long double>(Y), x, y, false);
  Xout = static_cast<double>(x);
  Yout = static_cast<double>(y);
  return true;
}

bool TBuiltInTransform::TransformBuiltInFast(double& Xout, double& Yout, double X,
                                             double Y) const {
  const TSideView<TFastParams> src{FSourceFast, static_cast<double>(FSourceSinLon0),
                                   static_cast<double>(FSourceCosLon0), FSourceTerms};
  const TSideView<TFastParams> dst{FDestFast, static_cast<double>(FDestSinLon0),
                                   static_cast<double>(FDestCosLon0), FDestTerms};
  double x, y;
  if (!PointCore(src, dst, X, Y, x, y, true)) return false;
  Xout = x;
  Yout = y;
  return true;
}

TBuiltInTransform& BuiltIn() {
  static TBuiltInTransform state;
  return state;
}

bool SetSourceProjection(const std::string& Name, bool Kor65Enabled) {
  return BuiltIn().SetSourceProjection(Name, Kor65Enabled);
}
bool SetDestProjection(const std::string& Name, bool Kor65Enabled) {
  return BuiltIn().SetDestProjection(Name, Kor65Enabled);
}
bool TransformBuiltIn(double& Xout, double& Yout, double X, double Y) {
  return BuiltIn().TransformBuiltIn(Xout, Yout, X, Y);
}
void GaussKrugerInverse(long double& B, long double& L, long double X, long double Y) {
  BuiltIn().GaussKrugerInverse(B, L, X, Y);
}
void GaussKrugerForward(long double& X, long double& Y, long double B, long double L) {
  BuiltIn().GaussKrugerForward(X, Y, B, L);
}
void GeodeticToGeocentric(long double& X, long double& Y, long double& Z, long double B,
                          long double L, long double h) {
  BuiltIn().GeodeticToGeocentric(X, Y, Z, B, L, h);
}
void GeocentricToGeodetic(long double& B, long double& L, long double& h, long double X,
                          long double Y, long double Z) {
  BuiltIn().GeocentricToGeodetic(B, L, h, X, Y, Z);
}
bool Kor65Enabled() { return BuiltIn().Kor65Enabled; }
void SetKor65Enabled(bool Enabled) {
  BuiltIn().Kor65Enabled = Enabled;
}
void BuiltInShutdown() {
  BuiltIn().Clear();
}
