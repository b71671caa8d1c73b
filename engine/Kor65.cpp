/*
 * Evaluates the polynomial corrections stored in kKor65Branches, one branch per zone and
 * direction. Kor65Evaluate walks a branch's triangular coefficient table directly. Kor65Compile
 * reduces a branch to its non-zero terms, and Kor65CompiledBranch compiles the whole table once,
 * indexed in step with it. Kor65Polynomial, and through it Kor65Correct, uses the compiled form.
 */
#include "engine/Kor65.h"

#include "Kor65Table.h"
#include "foundation/FormatSettings.h"

// This is a linear search that returns the first match, so any later entry with the same zone and
// direction is never used.
const TKor65Branch* Kor65Branch(int Zone, int Direction) {
  for (const TKor65Branch& b : kKor65Branches)
    if (b.Zone == Zone && b.Direction == Direction) return &b;
  return nullptr;
}

void Kor65Evaluate(const TKor65Branch& Branch, long double X, long double Y, long double& Xout,
                   long double& Yout) {
  const TKor65Branch* br = &Branch;
  if (br->Degree < 0 || br->Degree > kKor65MaxDegree) {
    Xout = X;
    Yout = Y;
    return;
  }
  // u and v are the input, centred and scaled, which keeps the powers of high degree in range.
  const long double u = br->s * (X - br->N0);
  const long double v = br->s * (Y - br->E0);
  long double x = br->Xb;
  long double y = br->Yb;
  const long double* a = br->A;
  const long double* b = br->B;
  const int d = br->Degree;
  // The running powers of v are the same for every i: form them once.
  long double pv[kKor65MaxDegree + 1];
  pv[0] = 1;
  for (int j = 1; j <= d; ++j) pv[j] = pv[j - 1] * v;
  // pu holds u^i for the current value of i.
  long double pu = 1;
  // Coefficients are consumed in the Kor65Index order. For d = 2 the order is (0,0), (0,1), (0,2),
  // (1,0), (1,1), (2,0), which makes (d+1)(d+2)/2 = 6 entries.
  for (int i = 0; i <= d; ++i) {
    for (int j = 0; j <= d - i; ++j, ++a, ++b) {
      // A zero term adds nothing: skipping it leaves the sums unchanged.
      if (*a == 0 && *b == 0) continue;
      const long double t = pu * pv[j];
      x += t * *a;
      y += t * *b;
    }
    pu *= u;
  }
  Xout = x;
  Yout = y;
}

// A degree out of range returns Valid = false with no terms. MaxI and MaxJ record the highest
// powers that are used, so the evaluator forms only those.
TKor65Compiled Kor65Compile(const TKor65Branch& Branch) {
  TKor65Compiled k;
  const int d = Branch.Degree;
  if (d < 0 || d > kKor65MaxDegree) return k;
  k.Valid = true;
  k.s = Branch.s;
  k.N0 = Branch.N0;
  k.E0 = Branch.E0;
  k.Xb = Branch.Xb;
  k.Yb = Branch.Yb;
  const long double* a = Branch.A;
  const long double* b = Branch.B;
  for (int i = 0; i <= d; ++i)
    for (int j = 0; j <= d - i; ++j, ++a, ++b) {
      if (*a == 0 && *b == 0) continue;
      k.Terms.push_back({i, j, *a, *b});
      if (i > k.MaxI) k.MaxI = i;
      if (j > k.MaxJ) k.MaxJ = j;
    }
  return k;
}

const TKor65Compiled* Kor65CompiledBranch(int Zone, int Direction) {
  // The table is built on the first call, and function-local static initialisation runs only once
  // even when threads race. compiled[n] belongs to the n-th table entry because both loops walk
  // the table in the same order.
  static const std::vector<TKor65Compiled> compiled = [] {
    std::vector<TKor65Compiled> v;
    for (const TKor65Branch& b : kKor65Branches) v.push_back(Kor65Compile(b));
    return v;
  }();
  std::size_t n = 0;
  for (const TKor65Branch& b : kKor65Branches) {
    if (b.Zone == Zone && b.Direction == Direction) return &compiled[n];
    ++n;
  }
  return nullptr;
}

void Kor65Polynomial(long double X, long double Y, long double& Xout, long double& Yout,
                     int Zone, int Direction) {
  // Only a change is stored: threads running corrections share no writes.
  if (DecimalSeparator() != '.') SetDecimalSeparator('.');
  const TKor65Compiled* k = Kor65CompiledBranch(Zone, Direction);
  if (!k) {
    Xout = X;
    Yout = Y;
    return;
  }
  Kor65EvaluateCompiled(*k, X, Y, Xout, Yout);
}

// The correction is computed in long double and rounded to double only at the end.
void Kor65Correct(double& X, double& Y, int Zone, int Direction) {
  long double x, y;
  Kor65Polynomial(X, Y, x, y, Zone, Direction);
  X = static_cast<double>(x);
  Y = static_cast<double>(y);
}
