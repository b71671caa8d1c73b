#pragma once
// Polynomial corrections of the five 1965 zones, one branch per zone and
// direction (1 forward: after the projection; 2 inverse: before it).

// Highest degree a branch may have (the data file is checked against it).
constexpr int kKor65MaxDegree = 24;

struct TKor65Branch {
  int Direction;       // 1 or 2
  int Zone;            // 1..5
  int Degree;          // d
  long double s;       // scale of u and v
  long double N0, E0;  // centre of the input
  long double Xb, Yb;  // base added to the sums
  const long double* A;  // X coefficients, (i, j) with i + j <= d, i outer, j inner
  const long double* B;  // Y coefficients, same layout
};

// Index of (i, j) in a triangular table of degree d (i outer, j inner).
constexpr int Kor65Index(int Degree, int i, int j) {
  return i * (Degree + 1) - i * (i - 1) / 2 + j;
}

// The branch of (Zone, Direction), or nullptr when there is none.
const TKor65Branch* Kor65Branch(int Zone, int Direction);

// Evaluates one branch at (X, Y): running powers, i outer, j inner, the sums
// started at the base. A degree outside 0..kKor65MaxDegree leaves the point
// unchanged.
void Kor65Evaluate(const TKor65Branch& Branch, long double X, long double Y, long double& Xout,
                   long double& Yout);

// Evaluates the branch at (X northing, Y easting). A zone outside 1..5 or a
// direction other than 1 or 2 leaves the point unchanged. Every call sets the
// process-wide decimal separator to '.'.
void Kor65Polynomial(long double X, long double Y, long double& Xout, long double& Yout,
                     int Zone, int Direction);
// The same correction in place on doubles.
void Kor65Correct(double& X, double& Y, int Zone, int Direction);
