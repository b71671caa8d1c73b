#pragma once
// Polynomial corrections of the five 1965 zones, one branch per zone and
// direction (1 forward: after the projection; 2 inverse: before it).
#include <vector>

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

// A branch reduced to its non-zero terms, in their order; evaluating it
// gives exactly Kor65Evaluate's sums (the same products, the same order).
struct TKor65Term {
  int i, j;
  long double A, B;
};
struct TKor65Compiled {
  bool Valid = false;  // a degree outside 0..kKor65MaxDegree leaves points unchanged
  long double s = 0, N0 = 0, E0 = 0, Xb = 0, Yb = 0;
  int MaxI = 0, MaxJ = 0;
  std::vector<TKor65Term> Terms;
};
TKor65Compiled Kor65Compile(const TKor65Branch& Branch);
// The compiled branch of the table, or nullptr when there is none.
const TKor65Compiled* Kor65CompiledBranch(int Zone, int Direction);

// In long double this is Kor65Evaluate's result; in double the same
// steps with double rounding.
template <class T>
void Kor65EvaluateCompiled(const TKor65Compiled& K, T X, T Y, T& Xout, T& Yout) {
  if (!K.Valid) {
    Xout = X;
    Yout = Y;
    return;
  }
  const T u = T(K.s) * (X - T(K.N0));
  const T v = T(K.s) * (Y - T(K.E0));
  T pu[kKor65MaxDegree + 1], pv[kKor65MaxDegree + 1];
  pu[0] = pv[0] = 1;
  for (int i = 1; i <= K.MaxI; ++i) pu[i] = pu[i - 1] * u;
  for (int j = 1; j <= K.MaxJ; ++j) pv[j] = pv[j - 1] * v;
  T x = T(K.Xb), y = T(K.Yb);
  for (const TKor65Term& t : K.Terms) {
    const T p = pu[t.i] * pv[t.j];
    x += p * T(t.A);
    y += p * T(t.B);
  }
  Xout = x;
  Yout = y;
}
