#pragma once
// Plane geometry: angles and distances.

// Angle of the vector (X, Y) in radians, within -pi..pi (Y first).
long double ArcTan2(long double Y, long double X);
// With PositiveOnly: Value reduced by whole periods into 0 <= r < Period.
// Without it the reduced value keeps the sign of Value.
double NormalizeToPeriod(bool PositiveOnly, double Value, double Period);
long double PointDistance(long double X1, long double Y1, long double X2, long double Y2);
// A = Length cos(Angle), B = Length sin(Angle).
void PolarToXY(double Angle, double Length, double& A, double& B);
