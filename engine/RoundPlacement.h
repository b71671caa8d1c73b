#pragma once
// Arcs and circles under a transformation that does not keep circles (a
// conformal one changes its scale across a few kilometres). One rule for
// every route: the centre goes where the engine puts it, the radius comes
// from the engine's images of the defining points on the curve (an open
// arc's two ends; a circle's or a closed arc's four quarter points), and
// each of those points must land within kRoundBound of its image. When no
// placement does, none is made: the arc or circle is left as it was.
#include <vector>

constexpr double kRoundBound = 0.002;

struct TRoundPoint {
    double x = 0, y = 0;
};

// The angles of the defining points about the centre: {start, end} of an
// open arc, the four quarter points from start of a closed one.
std::vector<double> RoundAngles(bool closed, double start, double end);
// The point at angle a of the circle (centre, radius).
TRoundPoint RoundPointAt(const TRoundPoint& centre, double radius, double a);

// Radius and angles written freely (AutoCAD's object model, DXF): the
// radius is the mean distance of the images from the new centre, each
// point's new angle the direction of its image.
struct TRoundFree {
    double radius = 0;
    std::vector<double> angles;
    double miss = 0;  // the largest distance of a placed point from its image
    bool Holds() const { return miss <= kRoundBound && radius > 0; }
};
TRoundFree PlaceRoundFree(const TRoundPoint& centreImage, const std::vector<TRoundPoint>& images);

// Only turned and scaled about the centre (MicroStation): the mean turn and
// the scale that gives the radius above; placed is where each point lands.
struct TRoundSimilarity {
    double rotation = 0, scale = 1;
    std::vector<TRoundPoint> placed;
    double miss = 0;
    bool Holds() const { return miss <= kRoundBound && scale > 0; }
};
TRoundSimilarity PlaceRoundSimilar(const TRoundPoint& centre, const TRoundPoint& centreImage,
                                   const std::vector<TRoundPoint>& points, const std::vector<TRoundPoint>& images);
