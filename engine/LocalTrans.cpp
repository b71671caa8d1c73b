/*
 * Applies a localtrans block, a complex polynomial in successive squarings of z, to a point, and
 * holds the two global blocks used by the source and destination sides. Each wrapper applies one
 * global block.
 */
#include "engine/LocalTrans.h"

#include <algorithm>

TLocalTrans SourceLocalTrans;
TLocalTrans DestLocalTrans;

void ApplyLocalTrans(const TLocalTrans& block, double& X, double& Y)
{
    // A Count of zero or below leaves the point unchanged.
    const int n = std::min(block.Count, LocalTransMaxCoefs);
    if (n <= 0)
        return;
    const long double s = block.Scale;
    Tcomplex z;
    MakeComplex(z, static_cast<double>(s * (static_cast<long double>(X) - block.X0)),
                static_cast<double>(s * (static_cast<long double>(Y) - block.Y0)));
    Tcomplex w = block.Coef[0];
    Tcomplex p = z;
    Tcomplex term;
    // Example: Count 3 gives w = c0 + c1·z + c2·z². The squaring after the last term is skipped
    // because no further term would use it.
    for (int k = 1; k <= n - 1; ++k) {
        ComplexMul(block.Coef[k], p, term);
        ComplexAdd(w, term, w);
        if (k < n - 1)
            ComplexMul(p, p, p);
    }
    X = static_cast<double>(static_cast<long double>(w.r) + block.XOffset);
    Y = static_cast<double>(static_cast<long double>(w.i) + block.YOffset);
}

void LocalTransSource(double& X, double& Y)
{
    ApplyLocalTrans(SourceLocalTrans, X, Y);
}

void LocalTransDest(double& X, double& Y)
{
    ApplyLocalTrans(DestLocalTrans, X, Y);
}
