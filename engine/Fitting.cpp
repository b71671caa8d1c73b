/*
 * Fits control-point transformations from source to destination coordinates and applies them to
 * points. FitHelmert solves the similarity in closed form from sums of centroid-reduced
 * coordinates. FitPolynomial builds design rows of the kind's terms on centroid-reduced source
 * coordinates and rejects near-singular systems with NormalEquationsSingular. It then solves the
 * normal equations through TMatrix. Both fits write each point's residuals with the matching Apply
 * routine and summarise them with ControlPointRMS. Outputs are written only after every failure
 * check has passed, so Ok = 0 leaves the caller's values unchanged.
 */
#include "engine/Fitting.h"

#include "engine/Matrix.h"
#include "foundation/Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

int PolynomialTermCount(TPolynomialKind Kind)
{
    switch (Kind) {
    case pkAffine: return 3;
    case pkBilinear: return 4;
    case pkSecondOrder: return 6;
    case pkThirdOrder: return 10;
    }
    // A code outside the four enumerators falls through the switch to 0, which the fit and apply
    // routines treat as an unknown kind.
    return 0;
}

void ControlPointCentroids(int Count, std::span<const TControlPoint> Points, long double& MeanXp,
                           long double& MeanYp, long double& MeanXw, long double& MeanYw)
{
    // An empty or oversized Count leaves every output untouched.
    if (Count <= 0 || static_cast<std::size_t>(Count) > Points.size())
        return;
    long double sXp = 0, sYp = 0, sXw = 0, sYw = 0;
    for (int n = 0; n < Count; ++n) {
        sXp += Points[n].Xp;
        sYp += Points[n].Yp;
        sXw += Points[n].Xw;
        sYw += Points[n].Yw;
    }
    MeanXp = sXp / Count;
    MeanYp = sYp / Count;
    MeanXw = sXw / Count;
    MeanYw = sYw / Count;
}

void ControlPointRMS(int Count, std::span<const TControlPoint> Points, long double& Mx,
                     long double& My, long double& Mt)
{
    if (Count <= 0 || static_cast<std::size_t>(Count) > Points.size())
        return;
    long double sx = 0, sy = 0;
    for (int n = 0; n < Count; ++n) {
        sx += Points[n].VX * Points[n].VX;
        sy += Points[n].VY * Points[n].VY;
    }
    // Mt uses the summed squares of both axes, so Mt² = Mx² + My². For example, residuals (3,0)
    // and (0,4) give Mx=√4.5, My=√8 and Mt=√12.5.
    Mx = std::sqrt(sx / Count);
    My = std::sqrt(sy / Count);
    Mt = std::sqrt((sx + sy) / Count);
}

void ApplyHelmert(long double& X, long double& Y, long double MeanXp, long double MeanYp,
                  long double MeanXw, long double MeanYw, long double B, long double A,
                  long double Xp, long double Yp)
{
    // Applies the rotation-scale matrix [A −B; B A] to the offset from the source centroid, then
    // adds the destination centroid.
    X = MeanXw + A * (Xp - MeanXp) - B * (Yp - MeanYp);
    Y = MeanYw + B * (Xp - MeanXp) + A * (Yp - MeanYp);
}

void FitHelmert(int Count, std::span<TControlPoint> Points, long double& MeanXp,
                long double& MeanYp, long double& MeanXw, long double& MeanYw, long double& B,
                long double& A, long double& Rotation, long double& Scale, long double& Mx,
                long double& My, long double& Mt, int& Ok)
{
    if (Count < 2 || static_cast<std::size_t>(Count) > Points.size()) {
        Ok = 0;
        return;
    }
    long double mXp = 0, mYp = 0, mXw = 0, mYw = 0;
    ControlPointCentroids(Count, Points, mXp, mYp, mXw, mYw);
    long double S = 0, sa = 0, sb = 0;
    for (int n = 0; n < Count; ++n) {
        const long double dXp = Points[n].Xp - mXp;
        const long double dYp = Points[n].Yp - mYp;
        const long double dXw = Points[n].Xw - mXw;
        const long double dYw = Points[n].Yw - mYw;
        S += dXp * dXp + dYp * dYp;
        sa += dXw * dXp + dYw * dYp;
        sb += dYw * dXp - dXw * dYp;
    }
    // All source points equal: no rotation or scale can be told.
    if (S == 0) {
        Ok = 0;
        return;
    }
    // sa and sb are the dot and cross products of the reduced destination with the reduced source,
    // divided by the source spread S. For example, source (0,0),(2,0) and destination (0,0),(0,2)
    // give S=2, sa=0 and sb=2, so a=0, b=1, rotation 90° and scale 1.
    const long double a = sa / S;
    const long double b = sb / S;
    MeanXp = mXp;
    MeanYp = mYp;
    MeanXw = mXw;
    MeanYw = mYw;
    A = a;
    B = b;
    Scale = std::sqrt(a * a + b * b);
    // The factor 180/π converts the angle from radians to degrees.
    Rotation = ArcTan2(b, a) * 180 / std::numbers::pi_v<long double>;
    for (int n = 0; n < Count; ++n) {
        long double X = 0, Y = 0;
        // ApplyHelmert takes B before A, so b is passed ahead of a.
        ApplyHelmert(X, Y, mXp, mYp, mXw, mYw, b, a, Points[n].Xp, Points[n].Yp);
        Points[n].VX = Points[n].Xw - X;
        Points[n].VY = Points[n].Yw - Y;
    }
    ControlPointRMS(Count, Points, Mx, My, Mt);
    Ok = 1;
}

namespace {

// The kind's terms of one reduced point, index 0 the constant.
void PolynomialTerms(long double dx, long double dy, long double (&t)[MaxPolynomialTerms])
{
    t[0] = 1;
    t[1] = dx;
    t[2] = dy;
    // dx·dy sits at index 3, so the bilinear kind's 4 terms are the first four. Affine uses the
    // first 3 terms, second order the first 6, and third order all 10.
    t[3] = dx * dy;
    t[4] = dx * dx;
    t[5] = dy * dy;
    t[6] = dx * dx * dx;
    t[7] = dx * dx * dy;
    t[8] = dx * dy * dy;
    t[9] = dy * dy * dy;
}

// Pivots of the normal equations below this share of the largest make
// the fit singular to working precision (the stored values are doubles).
constexpr long double kSingularPivotShare = 1e-10L;

// True when the normal equations of the design rows h (g terms each) are
// singular to working precision: elimination of the normal matrix scaled
// to a unit diagonal (so that terms of different degrees weigh alike),
// pivoting on the diagonal, meets a pivot below kSingularPivotShare of
// the largest.
bool NormalEquationsSingular(const std::vector<double>& h, int count, int g)
{
    // Accumulates the normal matrix HᵀH in long double from the rounded double design rows.
    long double n[MaxPolynomialTerms][MaxPolynomialTerms] = {};
    for (int r = 0; r < count; ++r) {
        const double* row = &h[static_cast<std::size_t>(r) * g];
        for (int j = 0; j < g; ++j)
            for (int k = 0; k < g; ++k)
                n[j][k] += static_cast<long double>(row[j]) * row[k];
    }
    long double d[MaxPolynomialTerms];
    for (int j = 0; j < g; ++j) {
        // A zero, negative or non-finite diagonal means a term column that is all zero or has
        // overflowed. The system is declared singular before the scaling step would divide by it.
        if (!(n[j][j] > 0) || !std::isfinite(n[j][j]))
            return true;
        d[j] = std::sqrt(n[j][j]);
    }
    // Dividing by d[j]·d[k] puts ones on the diagonal.
    for (int j = 0; j < g; ++j)
        for (int k = 0; k < g; ++k)
            n[j][k] /= d[j] * d[k];
    // The largest remaining diagonal as the pivot brings a near dependence
    // out in the last pivots.
    long double largest = 0, smallest = 0;
    for (int i = 0; i < g; ++i) {
        int p = i;
        for (int e = i + 1; e < g; ++e)
            if (n[e][e] > n[p][p])
                p = e;
        // Rows and columns are swapped together, which keeps the matrix symmetric, so its diagonal
        // still holds the candidate pivots.
        if (p != i) {
            for (int c = 0; c < g; ++c)
                std::swap(n[i][c], n[p][c]);
            for (int r = 0; r < g; ++r)
                std::swap(n[r][i], n[r][p]);
        }
        const long double pivot = n[i][i];
        if (!(pivot > 0))
            return true;
        largest = i == 0 ? pivot : std::max(largest, pivot);
        smallest = i == 0 ? pivot : std::min(smallest, pivot);
        // Elimination updates only the rows below the pivot and the columns from i onward; the
        // remaining lower-right block supplies the next candidates.
        for (int e = i + 1; e < g; ++e) {
            const long double f = n[e][i] / pivot;
            for (int c = i; c < g; ++c)
                n[e][c] -= f * n[i][c];
        }
    }
    // For example, a largest pivot of 1 and a smallest of 1e-12 give a share below 1e-10, so the
    // system counts as singular.
    return !(smallest >= kSingularPivotShare * largest);
}

}  // namespace

void ApplyPolynomial(TPolynomialKind Kind, std::span<const long double> CoefX, long double MeanXp,
                     long double MeanYp, long double A0, long double B0,
                     std::span<const long double> CoefY, long double Xp, long double Yp,
                     long double& X, long double& Y)
{
    const int g = PolynomialTermCount(Kind);
    // An unknown kind or short coefficient arrays leave X and Y untouched.
    if (g == 0 || CoefX.size() < static_cast<std::size_t>(g) ||
        CoefY.size() < static_cast<std::size_t>(g))
        return;
    long double t[MaxPolynomialTerms];
    PolynomialTerms(Xp - MeanXp, Yp - MeanYp, t);
    // Third order lists dx·dy and the squares before the cubes, so the
    // terms are added in index order for every kind.
    long double x = A0, y = B0;
    // The loop starts at index 1 because A0 and B0 carry the constant term and CoefX[0] is never
    // read.
    for (int k = 1; k < g; ++k) {
        x += CoefX[k] * t[k];
        y += CoefY[k] * t[k];
    }
    X = x;
    Y = y;
}

void FitPolynomial(TPolynomialKind Kind, int Count, std::span<TControlPoint> Points,
                   long double& MeanXp, long double& MeanYp, long double& MeanXw,
                   long double& MeanYw, std::span<long double> CoefX,
                   std::span<long double> CoefY, long double& Mx, long double& My,
                   long double& Mt, int& Ok)
{
    const int g = PolynomialTermCount(Kind);
    // At least one point per unknown coefficient is needed; a third-order fit, for example, needs
    // 10.
    if (g == 0 || Count < g || static_cast<std::size_t>(Count) > Points.size() ||
        CoefX.size() < static_cast<std::size_t>(g) || CoefY.size() < static_cast<std::size_t>(g)) {
        Ok = 0;
        return;
    }
    long double mXp = 0, mYp = 0, mXw = 0, mYw = 0;
    ControlPointCentroids(Count, Points, mXp, mYp, mXw, mYw);

    // The design rows as the matrices hold them.
    std::vector<double> h(static_cast<std::size_t>(Count) * g);
    long double t[MaxPolynomialTerms];
    for (int n = 0; n < Count; ++n) {
        PolynomialTerms(Points[n].Xp - mXp, Points[n].Yp - mYp, t);
        // The terms are stored as doubles, as TMatrix holds them, so the singularity test sees the
        // same rounded values the solve uses.
        for (int k = 0; k < g; ++k)
            h[static_cast<std::size_t>(n) * g + k] = static_cast<double>(t[k]);
    }
    // Collinear or nearly collinear points: the coefficients would be noise.
    if (NormalEquationsSingular(h, Count, g)) {
        Ok = 0;
        return;
    }

    // Matrices are indexed from 1 and have one column per point. L holds the destination centroid
    // minus each point, so the solved coefficients come out with the opposite sign.
    TMatrix L(2, Count);
    TMatrix H(g, Count);
    for (int n = 0; n < Count; ++n) {
        const TControlPoint& p = Points[n];
        L.setvalues(1, n + 1, Tcomplex{static_cast<double>(mXw - p.Xw), 0.0});
        L.setvalues(2, n + 1, Tcomplex{static_cast<double>(mYw - p.Yw), 0.0});
        for (int k = 0; k < g; ++k)
            H.setvalues(k + 1, n + 1, Tcomplex{h[static_cast<std::size_t>(n) * g + k], 0.0});
    }

    std::unique_ptr<TMatrix> C;
    {
        auto N = TMatrix::MultiplyTransposedMatrix(H, H);
        // A failed inversion leaves Ok = 0 and the outputs untouched, just as the singularity test
        // does.
        if (!N->InvertMatrix()) {
            Ok = 0;
            return;
        }
        auto P = TMatrix::MultiplyByTransposedMatrix(*N, H);
        N.reset();
        C = TMatrix::MultiplyMatrices(*P, L);
    }

    long double cx[MaxPolynomialTerms] = {}, cy[MaxPolynomialTerms] = {};
    // Undoes the sign flip from L: the constants become the centroid minus the solved constant,
    // and the other coefficients are negated.
    const long double a0 = mXw - C->Items(1, 1).r;
    const long double b0 = mYw - C->Items(2, 1).r;
    for (int k = 1; k < g; ++k) {
        cx[k] = -static_cast<long double>(C->Items(1, k + 1).r);
        cy[k] = -static_cast<long double>(C->Items(2, k + 1).r);
    }

    MeanXp = mXp;
    MeanYp = mYp;
    MeanXw = a0;
    MeanYw = b0;
    for (int k = 1; k < g; ++k) {
        CoefX[k] = cx[k];
        CoefY[k] = cy[k];
    }
    // Residuals come from the fitted polynomial through ApplyPolynomial, so they match what
    // callers will compute with the stored coefficients.
    for (int n = 0; n < Count; ++n) {
        long double X = 0, Y = 0;
        ApplyPolynomial(Kind, cx, mXp, mYp, a0, b0, cy, Points[n].Xp, Points[n].Yp, X, Y);
        Points[n].VX = Points[n].Xw - X;
        Points[n].VY = Points[n].Yw - Y;
    }
    ControlPointRMS(Count, Points, Mx, My, Mt);
    Ok = 1;
}
