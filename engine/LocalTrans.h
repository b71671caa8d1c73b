#pragma once
// "localtrans": a complex polynomial from a system's plane coordinates to
// a local variant of them.
#include "engine/Complex.h"

constexpr int LocalTransMaxCoefs = 100;

struct TLocalTrans {
    int Count = 0;          // number of coefficients used; 0 = off
    double Scale = 0.0;
    double X0 = 0.0;
    double Y0 = 0.0;
    double XOffset = 0.0;
    double YOffset = 0.0;
    Tcomplex Coef[LocalTransMaxCoefs];
};

// The block of the source and of the destination side (engine state,
// filled when a pair is prepared).
extern TLocalTrans SourceLocalTrans;
extern TLocalTrans DestLocalTrans;

// z = s(X - X0) + i s(Y - Y0); w = c0 + c1 z + c2 z^2 + c3 z^4 + c4 z^8 ...;
// X = Re w + XOffset, Y = Im w + YOffset. A Count above the room is
// limited to it.
void ApplyLocalTrans(const TLocalTrans& block, double& X, double& Y);
void LocalTransSource(double& X, double& Y);
void LocalTransDest(double& X, double& Y);
