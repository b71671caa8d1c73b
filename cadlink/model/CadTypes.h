#pragma once
// The CAD link's point record and point list. Coordinates are the
// drawing's own, x before y.
#include "cadlink/model/OwnedList.h"

#include <memory>
#include <vector>

struct TCadPoint3D {
    double X = 0;
    double Y = 0;
    double Z = 0;
};
using PCadPoint3D = TCadPoint3D*;
using TCadPoint3DArray = std::vector<TCadPoint3D>;

// True when every coordinate differs by less than 0.0001.
bool PointsEqual(const TCadPoint3D& a, const TCadPoint3D& b);
// A new heap point with p's coordinates; the caller (a point list) owns it.
std::unique_ptr<TCadPoint3D> NewPointCopy(const TCadPoint3D& p);

// A list of heap points, each owned by the list (see TOwnedList: Delete
// hands the point to the caller). Copies are deep.
class TPointList : public TOwnedList<TCadPoint3D> {
public:
    void AddPoint(double X, double Y, double Z);

    TCadPoint3D& Item(int i) { return (*this)[i]; }
    const TCadPoint3D& Item(int i) const { return (*this)[i]; }
    double& X(int i) { return Item(i).X; }
    double& Y(int i) { return Item(i).Y; }
    double& Z(int i) { return Item(i).Z; }
    double X(int i) const { return Item(i).X; }
    double Y(int i) const { return Item(i).Y; }
    double Z(int i) const { return Item(i).Z; }
};
