/*
 * Small plane-geometry helpers over cmath. NormalizeToPeriod works in long double, so the fraction
 * of Value/Period loses less precision before it goes back to double.
 */
#include "foundation/Geometry.h"

#include <cmath>

long double ArcTan2(long double Y, long double X)
{
    return std::atan2(Y, X);
}

double NormalizeToPeriod(bool PositiveOnly, double Value, double Period)
{
    const long double q = static_cast<long double>(Value) / Period;
    // trunc keeps the sign of q. For example, -7.5 with Period 5 gives q = -1.5, fraction -0.5 and
    // r = -2.5, and with PositiveOnly the result is 2.5.
    const long double fraction = q - std::trunc(q);
    long double r = Period * fraction;
    if (PositiveOnly && r < 0) {
        r += Period;
        // A tiny negative value would round up to Period itself.
        if (static_cast<double>(r) >= Period)
            r = 0;
    }
    return static_cast<double>(r);
}

long double PointDistance(long double X1, long double Y1, long double X2, long double Y2)
{
    const long double dx = X2 - X1;
    const long double dy = Y2 - Y1;
    return std::sqrt(dx * dx + dy * dy);
}

void PolarToXY(double Angle, double Length, double& A, double& B)
{
    A = Length * std::cos(Angle);
    B = Length * std::sin(Angle);
}
