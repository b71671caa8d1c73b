#pragma once
// The point callbacks of the walker tests: a similarity with a raising
// call to choose, in the walkers' (northing, easting) order.

struct TPt {
    double x = 0, y = 0, z = 0;
};

// The test's transformation in the drawing's axes: rotation by AngleDeg
// counter-clockwise, Scale, then a shift.
struct TSimilarity {
    double AngleDeg = 30, Scale = 2, Dx = 1000, Dy = -500;
    TPt Apply(const TPt& p) const;  // z kept
    TPt Turn(const TPt& v) const;   // rotation only
    double Radians() const;
};
extern TSimilarity gSimilarity;
extern int gCallbackCalls;
extern int gCallbackRaiseAt;  // the call that raises (counting from 1); 0 never
// The point callback of the similarity (northing, easting order).
void SimilarityCallback(double X, double Y, double& NewX, double& NewY);
void ResetCallback();
