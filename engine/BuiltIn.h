#pragma once
// Built-in Polish plane coordinate systems: names, parameter sets, the
// Gauss-Krueger projection with its stereographic zones, geocentric
// conversions and the datum shifts between them. No PROJ, no Qt.
// Arithmetic is extended precision (long double); doubles at the interface.
#include <string>

struct TKor65Compiled;

enum TBuiltInDatum : int {
  bdETRF89 = 0,      // GRS80, ETRF89 variant (" ETRF89" suffix)
  bdGRS80 = 1,       // GRS80
  bdKrassowski = 2,  // 1965, GUGiK-80 and 1942 systems
};

struct TBuiltInParams {
  long double alpha[4] = {};  // forward Krueger series alpha1..alpha4
  long double beta[4] = {};   // inverse Krueger series beta1..beta4 (negative)
  long double delta[4] = {};  // conformal to geodetic latitude delta1..delta4
  long double e = 0;          // first eccentricity
  long double A = 0;          // rectifying radius [m]
  long double a = 0;          // semi-major axis [m]
  long double FE = 0, FN = 0; // false easting, false northing [m]
  long double k0 = 1;         // scale factor
  long double lon0 = 0;       // central meridian [deg]
  long double R = 0, X0 = 0;  // stereographic sphere radius, GK northing of its centre
  bool Stereographic = false;
  TBuiltInDatum Datum = bdGRS80;
};

// The parameters in double precision, for the double path.
struct TFastParams {
  TFastParams() = default;
  explicit TFastParams(const TBuiltInParams& p);
  double alpha[4] = {}, beta[4] = {}, delta[4] = {};
  double e = 0, A = 0, a = 0, FE = 0, FN = 0, k0 = 1, lon0 = 0, R = 0, X0 = 0;
  bool Stereographic = false;
  TBuiltInDatum Datum = bdGRS80;
};

// Largest distance in metres between TransformBuiltInFast's and
// TransformBuiltIn's coordinates on the area the double path accepts, as
// measured on dense grids of every pair (with a margin).
constexpr double BuiltInFastBound = 2e-8;

// True when Name without every " ETRF89" is one of the 17 built-in names.
bool IsBuiltInProjection(const std::string& Name);
// Fills Params from the name; false for a name it does not know.
bool GetBuiltInParams(const std::string& Name, TBuiltInParams& Params);

// Geocentric seven-parameter shifts Krassowski <-> GRS80 (metres).
void KrassowskiToGRS80(long double& X2, long double& Y2, long double& Z2,
                       long double X, long double Y, long double Z);
void GRS80ToKrassowski(long double& X2, long double& Y2, long double& Z2,
                       long double X, long double Y, long double Z);
// Geocentric shifts ETRF89 variant (datum 0) <-> GRS80 (datum 1). The outputs
// may be the same variables as the inputs.
void ShiftFromETRF89(long double X, long double Y, long double Z,
                     long double& X2, long double& Y2, long double& Z2);
void ShiftToETRF89(long double X, long double Y, long double Z,
                   long double& X2, long double& Y2, long double& Z2);

// The prepared pair of built-in systems: one source and one destination side.
class TBuiltInTransform {
public:
  // Fill a side from Name; its correction flag is set exactly when Name
  // contains "1965" and Kor65Enabled is true. Returns GetBuiltInParams' result.
  bool SetSourceProjection(const std::string& Name, bool Kor65Enabled);
  bool SetDestProjection(const std::string& Name, bool Kor65Enabled);

  // One point from the source to the destination system. Always true.
  // Safe to call from several threads at once.
  bool TransformBuiltIn(double& Xout, double& Yout, double X, double Y) const;
  // The same steps in double precision: within BuiltInFastBound of
  // TransformBuiltIn's result where it returns true. False, outputs
  // untouched, for a point outside latitudes 48 to 56 degrees or more than
  // 6.5 degrees from either central meridian, or whose geocentric
  // iteration stopped close to its limits. Never sets the decimal separator.
  bool TransformBuiltInFast(double& Xout, double& Yout, double X, double Y) const;

  // Source plane (X northing, Y easting) -> geodetic degrees.
  void GaussKrugerInverse(long double& B, long double& L, long double X, long double Y) const;
  // Geodetic degrees -> destination plane.
  void GaussKrugerForward(long double& X, long double& Y, long double B, long double L) const;
  // With the source ellipsoid.
  void GeodeticToGeocentric(long double& X, long double& Y, long double& Z,
                            long double B, long double L, long double h) const;
  // With the destination ellipsoid.
  void GeocentricToGeodetic(long double& B, long double& L, long double& h,
                            long double X, long double Y, long double Z) const;

  const TBuiltInParams& SourceParams() const { return FSource; }
  const TBuiltInParams& DestParams() const { return FDest; }
  const std::string& SourceName() const { return FSourceName; }
  const std::string& DestName() const { return FDestName; }
  bool SourceCorrection() const { return FSourceKor65; }
  bool DestCorrection() const { return FDestKor65; }
  // Forgets both sides (names cleared, flags off).
  void Clear();

  // The main window's "Korekty globalne" switch.
  bool Kor65Enabled = true;

private:
  TBuiltInParams FSource, FDest;
  TFastParams FSourceFast, FDestFast;
  long double FSourceSinLon0 = 0, FSourceCosLon0 = 1;
  long double FDestSinLon0 = 0, FDestCosLon0 = 1;
  std::string FSourceName, FDestName;
  bool FSourceKor65 = false, FDestKor65 = false;
  // The sides' compiled corrections (nullptr when off).
  const TKor65Compiled* FSourceTerms = nullptr;
  const TKor65Compiled* FDestTerms = nullptr;
};

// The engine's one prepared pair of built-in systems.
TBuiltInTransform& BuiltIn();

// The module's routines over BuiltIn().
bool SetSourceProjection(const std::string& Name, bool Kor65Enabled);
bool SetDestProjection(const std::string& Name, bool Kor65Enabled);
bool TransformBuiltIn(double& Xout, double& Yout, double X, double Y);
void GaussKrugerInverse(long double& B, long double& L, long double X, long double Y);
void GaussKrugerForward(long double& X, long double& Y, long double B, long double L);
void GeodeticToGeocentric(long double& X, long double& Y, long double& Z,
                          long double B, long double L, long double h);
void GeocentricToGeodetic(long double& B, long double& L, long double& h,
                          long double X, long double Y, long double Z);
bool Kor65Enabled();
void SetKor65Enabled(bool Enabled);
// Called when the program ends: clears the names.
void BuiltInShutdown();
