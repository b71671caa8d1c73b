/*
 * Point helpers: comparison within a tolerance, heap copies for owned lists, and appending a point
 * by its coordinates as a heap copy.
 */
#include "cadlink/model/CadTypes.h"

#include <cmath>

bool PointsEqual(const TCadPoint3D& a, const TCadPoint3D& b)
{
    constexpr double eps = 0.0001;
    return std::fabs(a.X - b.X) < eps && std::fabs(a.Y - b.Y) < eps && std::fabs(a.Z - b.Z) < eps;
}

std::unique_ptr<TCadPoint3D> NewPointCopy(const TCadPoint3D& p)
{
    return std::make_unique<TCadPoint3D>(p);
}

void TPointList::AddPoint(double X, double Y, double Z)
{
    Add(TCadPoint3D{X, Y, Z});
}
