#pragma once
// One entity of the VBA macro "ThisDrawing.Transform" as Dorvik's CAD-side
// project changes it: every point asked of the point service first, then
// the change through the object model (so the profile's faults apply),
// then the entity read back against the points asked for.
#include <functional>
#include <string>

#include "cadlink/walkers/TransformFunc.h"
#include "tools/cadhost/acad/CadSession.h"

struct TVbaWalkOptions {
    bool xrefs = false, images = false, noRotText = false, noRotSymbol = false, noScaleSymbol = false;
};

class TVbaEntityChange {
public:
    // A drawing point through the point service; false when it failed.
    using TMapPoint = std::function<bool(TPoint3&)>;
    TVbaEntityChange(TCadSession& s, const TVbaWalkOptions& options, TMapPoint map)
        : s_(s), options_(options), map_(std::move(map))
    {
    }

    enum class TPlan { Skip, Change, Left, ServiceFailed };
    // Asks every point of e; Change when it is to be changed (then Apply),
    // Left when this program cannot change it (counted).
    TPlan Prepare(const TEntity& e);
    // Changes the prepared entity and reads it back: a call that raises
    // counts it left, a change not found where it was asked for (2 mm)
    // counts it wrong.
    void Apply();

    TLeftEntities left, wrong;

private:
    enum class TWay { Line, Coordinates, Anchored, Round };
    bool Local(const TPoint3& at, TPoint3& to, double& rot, double& scale);
    TPlan PrepareRound(const TEntity& e);
    void Change(TAutoObjectPtr obj);
    void PlaceAttributes(TAutoObjectPtr obj);
    bool HeldAsAsked(const TEntity& got) const;

    TCadSession& s_;
    TVbaWalkOptions options_;
    TMapPoint map_;
    TEntity before_, target_;  // the entity as it was, and as it is asked to be
    TWay way_ = TWay::Anchored;
    const char* anchor_ = nullptr;  // the member read for the anchor; none: the box's middle
    TPoint3 middle_, to_;           // the middle and the anchor's new place
    double angle_ = 0, scale_ = 1;
    double textReach_ = 0;  // a text scaled for its far end: how far it reaches
};
