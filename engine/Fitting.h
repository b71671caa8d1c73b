#pragma once
// Control-point transformations: the Helmert similarity (closed form) and
// the polynomial kinds (least squares on centroid-reduced coordinates).
#include <span>

struct TControlPoint {
    long double Xp = 0, Yp = 0;   // source X (northing), Y (easting)
    long double Xw = 0, Yw = 0;   // destination
    long double VX = 0, VY = 0;   // residuals: Xw, Yw minus the transformed source
};

// Terms in order: 1, dx, dy, dx·dy, dx², dy², dx³, dx²·dy, dx·dy², dy³.
enum TPolynomialKind : int {
    pkAffine = 2,        // 3 terms
    pkSecondOrder = 3,   // 6 terms
    pkBilinear = 7,      // 4 terms
    pkThirdOrder = 8,    // 10 terms
};

constexpr int MaxPolynomialTerms = 10;

// Number of terms of a kind; 0 for any other code.
int PolynomialTermCount(TPolynomialKind Kind);

// The routines use the first Count points; a Count beyond the array is
// treated like too few points.
void ControlPointCentroids(int Count, std::span<const TControlPoint> Points, long double& MeanXp,
                           long double& MeanYp, long double& MeanXw, long double& MeanYw);
// Divides by Count.
void ControlPointRMS(int Count, std::span<const TControlPoint> Points, long double& Mx,
                     long double& My, long double& Mt);

// Ok = 1; or 0 with nothing written when Count < 2 or all source points
// coincide. Rotation in degrees.
void FitHelmert(int Count, std::span<TControlPoint> Points, long double& MeanXp,
                long double& MeanYp, long double& MeanXw, long double& MeanYw, long double& B,
                long double& A, long double& Rotation, long double& Scale, long double& Mx,
                long double& My, long double& Mt, int& Ok);
void ApplyHelmert(long double& X, long double& Y, long double MeanXp, long double MeanYp,
                  long double MeanXw, long double MeanYw, long double B, long double A,
                  long double Xp, long double Yp);

// On return MeanXw and MeanYw hold a0 and b0, CoefX[1..terms-1] and
// CoefY[1..terms-1] the coefficients (index 0 unused; the arrays need room
// for the kind's terms). Ok = 1; or 0 with nothing written when Count is
// below the number of terms, the kind is unknown, or the normal equations
// are singular to working precision (collinear or nearly collinear source
// points).
void FitPolynomial(TPolynomialKind Kind, int Count, std::span<TControlPoint> Points,
                   long double& MeanXp, long double& MeanYp, long double& MeanXw,
                   long double& MeanYw, std::span<long double> CoefX,
                   std::span<long double> CoefY, long double& Mx, long double& My,
                   long double& Mt, int& Ok);
void ApplyPolynomial(TPolynomialKind Kind, std::span<const long double> CoefX, long double MeanXp,
                     long double MeanYp, long double A0, long double B0,
                     std::span<const long double> CoefY, long double Xp, long double Yp,
                     long double& X, long double& Y);
