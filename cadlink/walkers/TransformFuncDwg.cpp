// The model-space walker of the AutoCAD and IntelliCAD families.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/CadInHostRequest.h"
#include "cadlink/walkers/DrawingRun.h"
#include "cadlink/walkers/TransformFuncCallback.h"
#include "engine/Fitting.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/TempEx.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <tuple>

namespace {

enum class TVertexState { Untested, Accepted, Refused };

// A rigid move is taken only for a fit whose root mean square is below it.
constexpr double kRigidRms = 0.003;
// How long the fallback AutoLISP has to write its end marker.
constexpr int kFallbackWaitSeconds = 20;

bool PointObjectMode()
{
    return vmState.Platform == cpIntelliCad && vmState.PointObjects;
}

bool Contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

const char* const kAxis[3] = {"x", "y", "z"};

// One coordinate of a point value; an array shorter than the point raises.
double PointCoord(const TVariant& p, int i)
{
    if (PointObjectMode())
        return p.AsObject()->Get(kAxis[i]).AsDouble();
    const TVarArray& a = p.AsArray();
    if (static_cast<size_t>(i) >= a.items.size())
        throw EAutoError(aeTypeMismatch, "point has too few coordinates");
    return a.items[static_cast<size_t>(i)].AsDouble();
}

void SetPointCoord(TVariant& p, int i, double v)
{
    if (PointObjectMode()) {
        p.AsObject()->Put(kAxis[i], v);
        return;
    }
    TVarArray& a = p.AsArray();
    if (static_cast<size_t>(i) >= a.items.size())
        throw EAutoError(aeTypeMismatch, "point has too few coordinates");
    a.items[static_cast<size_t>(i)] = v;
}

struct TBox {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
};

// One entity's walk state.
struct TEntity {
    TAutoObjectPtr obj;
    std::string name;
    bool text = false, block = false, other = false;
    bool line = false;   // its two end points are written
    bool round = false;  // a circle or arc, placed by its centre
    bool rotate = true, scale = true;
    bool pointFlag = false;
    double x = 0, y = 0, z = 0;        // the anchor point
    double newX = 0, newY = 0;          // its transformed northing, easting
    TVariant from, to;
    TBox box;
    // Centres in (northing, easting) order and the local fit.
    double srcN = 0, srcE = 0, dstN = 0, dstE = 0;
    double fitScale = 1, fitRotation = 0, fitRms = 0;
    double planeX = 1;  // the world sign of an own-plane vertex's x
};

class TDwgWalk {
public:
    TDwgWalk(const std::string& cancelFile, bool processXrefs, bool processImages, bool noRotText,
             bool noRotSymbol, bool noScaleSymbol, TPointCallback callback, const TDrawingRun& run)
        : cancelFile_(cancelFile), processXrefs_(processXrefs), processImages_(processImages),
          noRotText_(noRotText), noRotSymbol_(noRotSymbol), noScaleSymbol_(noScaleSymbol),
          callback_(callback), run_(run)
    {
    }

    bool Run();

private:
    // The drawing's record of the run: false when nothing is left to walk.
    bool BeginRecord();
    TDrawingRunStore Store();
    bool ClearMarks(int base);
    void Mark(TEntity& e, TMarkPath path, int step, bool withBox, std::vector<double> values = {});
    bool ReadBox(TEntity& e, double (&box)[4]);
    bool Resume(TEntity& e, const TEntityMark& mark);
    void Entity(int index);
    bool Classify(TEntity& e);
    bool IsXref(const std::string& blockName);
    void UnrotatedTest(TEntity& e);
    void Anchor(TEntity& e);
    bool AnchorAt(TEntity& e, const char* member);
    bool BoundingBox(TEntity& e);
    bool Fit(TEntity& e);
    TPointWrite LinePoints(TEntity& e);
    TPointWrite WriteLine(TEntity& e, const std::vector<double>& ends);
    TPointWrite VertexPath(TEntity& e);
    TPointWrite PointObjectVertices(TEntity& e);
    bool ArrayVertices(TEntity& e);
    void RigidPath(TEntity& e);
    void RigidSteps(TEntity& e, int first);
    std::vector<double> RigidValues(const TEntity& e);
    void QueueFallback(TEntity& e, int firstStep);

    std::string cancelFile_;
    bool processXrefs_, processImages_, noRotText_, noRotSymbol_, noScaleSymbol_;
    TGuardedCallback callback_;
    TVertexState vertexState_ = TVertexState::Untested;
    std::string xrefNames_ = "\r", plainNames_ = "\r";
    std::string fallback_;
    std::vector<std::string> queued_;  // kinds of the entities whose steps wait in the fallback text
    TDrawingRun run_;
    bool keep_ = false;    // the drawing keeps the record of this run
    bool resume_ = false;  // it carried the record of this transformation: marks count

public:
    TLeftEntities left_;  // entities left untransformed by a failed CAD call
};

bool TDwgWalk::Run()
{
    TCadLinkState& s = vmState;
    vmCheckModelSpaceHandles();
    const int base = s.ModelSpaceIndexBase;
    const int interval = s.InHost ? 200 : 30;
    const int last = s.ModelSpace.AsObject()->Get("Count").AsInt() - 1 + base;
    if (!BeginRecord())
        return true;
    bool complete = false;
    try {
        int i = base;
        for (; i <= last; ++i) {
            if (i % interval == 0 && CancelFileExists(cancelFile_))
                break;
            Entity(i);
        }
        complete = i > last;
    } catch (const TCallbackAbort&) {
        // Ends the walk as a cancel does; the error passes on below.
    }
    if (!fallback_.empty()) {
        // Commands sent from inside the host's call run only after it has
        // returned, too late to be counted: there they are not sent.
        bool ran = false;
        if (!s.InHost) {
            // Sent is not run: only the program's end marker says it ran
            // through; a command the CAD refuses stops the program, whose
            // error handler writes the error into the marker, so the wait
            // ends at once.
            const std::string marker = UniqueTempFileName();
            vmSetSystemVariable("CMDECHO", std::int32_t(0));
            ran = vmRunLisp(vmLispWithErrorFile(fallback_ + vmLispEndMarker(marker), marker) + "\r") == 1 &&
                  CadLinkGui().WaitForFile(marker, 2, "", 2, kFallbackWaitSeconds, "") != 0 &&
                  vmLispEndMarkerDone(marker);
            vmSetSystemVariable("CMDECHO", std::int32_t(1));
            std::error_code ec;
            if (!std::filesystem::remove(marker, ec))
                RegisterTempFile(marker, 1);  // the program may still write it
        }
        if (!ran)
            for (const std::string& kind : queued_)
                left_.Add(kind);
    }
    // A walk that went through leaves nothing of ours in the drawing; one
    // stopped on its way leaves the record for the next run to finish.
    if (keep_ && complete)
        EndDrawingRun(run_, Store());
    try {
        s.Document.AsObject()->Call("Regen", {std::int32_t(0)});
    } catch (const std::exception&) {
    }
    callback_.RethrowError();
    return left_.Count == 0;
}

TDrawingRunStore TDwgWalk::Store()
{
    return {vmReadDrawingRun, vmWriteDrawingRun, vmRemoveDrawingRun,
            [this] { return ClearMarks(vmState.ModelSpaceIndexBase); }};
}

// Before the walk; false when nothing is left to walk.
bool TDwgWalk::BeginRecord()
{
    const TRunStart start = BeginDrawingRun(run_, Store());
    keep_ = start == TRunStart::New || start == TRunStart::Resume;
    resume_ = start == TRunStart::Resume;
    return start != TRunStart::Nothing;
}

// False when a mark stayed on an entity.
bool TDwgWalk::ClearMarks(int base)
{
    TAutoObjectPtr space = vmState.ModelSpace.AsObject();
    int count = 0;
    try {
        count = space->Get("Count").AsInt();
    } catch (const std::exception&) {
        return false;
    }
    bool cleared = true;
    for (int i = base; i < base + count; ++i) {
        TAutoObjectPtr entity;
        try {
            entity = space->Call("Item", {std::int32_t(i)}).AsObject();
            ClearEntityMark(*entity);
        } catch (const std::exception&) {
            TEntityMark mark;
            cleared = cleared && !(entity && ReadEntityMark(*entity, mark));
        }
    }
    return cleared;
}

bool TDwgWalk::ReadBox(TEntity& e, double (&box)[4])
{
    try {
        TAutoArgs args{TVariant(), TVariant()};
        e.obj->Invoke("GetBoundingBox", args);
        box[0] = PointCoord(args[0], 0);
        box[1] = PointCoord(args[0], 1);
        box[2] = PointCoord(args[1], 0);
        box[3] = PointCoord(args[1], 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Written before the step it names; a mark the drawing does not take
// leaves the entity walked as without a record.
void TDwgWalk::Mark(TEntity& e, TMarkPath path, int step, bool withBox, std::vector<double> values)
{
    if (!keep_)
        return;
    TEntityMark m;
    m.RunId = run_.Id;
    m.Path = path;
    m.Step = step;
    m.HasBox = withBox && ReadBox(e, m.Box);
    m.Values = std::move(values);
    try {
        WriteEntityMark(*e.obj, m);
    } catch (const std::exception&) {
    }
}

// An entity the interrupted run marked: what it holds now tells which of
// its steps are done. False when it is to be walked as a new one.
bool TDwgWalk::Resume(TEntity& e, const TEntityMark& mark)
{
    double now[4];
    const bool box = mark.HasBox && ReadBox(e, now);
    switch (mark.Path) {
    case TMarkPath::Line:
        if (mark.Values.size() == 6) {
            if (WriteLine(e, mark.Values) == TPointWrite::Done)
                return true;
        }
        break;
    case TMarkPath::Vertices:
        // Written in one call: the old box means not written.
        if (box)
            return !SameBox(now, mark.Box);
        break;
    case TMarkPath::Done:
        return true;
    case TMarkPath::Rigid:
    case TMarkPath::Queued:
        if (box && mark.Values.size() == 15) {
            const std::vector<double>& v = mark.Values;
            vmMakePoint(e.from, v[0], v[1], v[2]);
            vmMakePoint(e.to, v[3], v[4], v[5]);
            e.srcE = v[6];
            e.srcN = v[7];
            e.dstE = v[8];
            e.dstN = v[9];
            e.box.zmin = e.box.zmax = v[10];
            e.fitRotation = v[11];
            e.fitScale = v[12];
            e.rotate = v[13] != 0;
            e.scale = v[14] != 0;
            if (SameBox(now, mark.Box))
                RigidSteps(e, mark.Step);
            else if (mark.Path == TMarkPath::Rigid)
                RigidSteps(e, mark.Step + 1);
            // The fallback program, once sent, ran through all its steps.
            return true;
        }
        break;
    }
    // Changed in a way that cannot be told: never moved a second time.
    left_.Add(e.name);
    return true;
}

void TDwgWalk::Entity(int index)
{
    TEntity e;
    try {
        e.obj = vmState.ModelSpace.AsObject()->Call("Item", {std::int32_t(index)}).AsObject();
        if (!e.obj)
            throw EAutoError(aeFailed, "no entity");
    } catch (const std::exception&) {
        left_.Add("");
        return;
    }
    try {
        e.name = e.obj->Get("ObjectName").AsString();
    } catch (const std::exception&) {
        try {
            e.name = e.obj->Get("EntityName").AsString();
        } catch (const std::exception&) {
            e.name.clear();
        }
    }
    if (e.name.empty()) {
        left_.Add("");
        return;
    }
    if (resume_) {
        TEntityMark mark;
        if (ReadEntityMark(*e.obj, mark) && mark.RunId == run_.Id && Resume(e, mark))
            return;
    }
    if (!Classify(e))
        return;
    UnrotatedTest(e);
    if (e.block && (!e.rotate || !e.scale)) {
        try {
            if (e.obj->Get("Name").AsString().rfind('*', 0) == 0) {
                e.rotate = true;
                e.scale = true;
            }
        } catch (const std::exception&) {
        }
    }
    if (e.line) {
        const TPointWrite written = LinePoints(e);
        if (written == TPointWrite::Failed)
            left_.Add(e.name);
        if (written != TPointWrite::Untouched)
            return;
    }
    Anchor(e);
    if (e.pointFlag) {
        vmMakePoint(e.from, e.x, e.y, e.z);
        vmMakePoint(e.to, e.newY, e.newX, e.z);
        e.box = {e.x, e.x, e.y, e.y, e.z, e.z};
        e.srcN = e.y;
        e.srcE = e.x;
        e.dstN = e.newX;
        e.dstE = e.newY;
    } else if (!BoundingBox(e)) {
        left_.Add(e.name);
        return;
    }
    if (!(e.pointFlag && !e.rotate && !e.scale) && !Fit(e)) {
        left_.Add(e.name);
        return;
    }
    if (e.other && vertexState_ != TVertexState::Refused) {
        if (e.fitRms < kRigidRms && std::fabs((e.fitScale - 1) * (e.box.zmax - e.box.zmin)) < 0.0005) {
            e.other = false;
        } else {
            try {
                e.obj->Get("Coordinates");
            } catch (const std::exception&) {
                e.other = false;
            }
        }
    }
    if (e.other && vertexState_ != TVertexState::Refused) {
        const TPointWrite written = VertexPath(e);
        if (written == TPointWrite::Failed)
            left_.Add(e.name);
        if (written != TPointWrite::Untouched)
            return;
    }
    RigidPath(e);
}

// False when the entity is skipped.
bool TDwgWalk::Classify(TEntity& e)
{
    if (Contains(e.name, "Text")) {
        e.text = true;
        e.scale = false;
    } else if (Contains(e.name, "Block")) {
        e.block = true;
        if (noScaleSymbol_)
            e.scale = false;
    } else if (Contains(e.name, "Reference")) {
        if (!processXrefs_) {
            try {
                if (IsXref(e.obj->Get("Name").AsString()))
                    return false;
            } catch (const std::exception&) {
            }
        }
    } else if (Contains(e.name, "Image")) {
        return processImages_;
    } else if (e.name == "AcDbLine") {
        e.line = true;
    } else if (e.name == "AcDbCircle" || e.name == "AcDbArc") {
        e.round = true;
    } else {
        e.other = true;
    }
    return true;
}

// Looked up once per block name and walk.
bool TDwgWalk::IsXref(const std::string& blockName)
{
    const std::string key = "\r" + blockName + "\r";
    if (xrefNames_.find(key) != std::string::npos)
        return true;
    if (plainNames_.find(key) != std::string::npos)
        return false;
    bool xref = false;
    try {
        TVariant blocks = vmState.Document.AsObject()->Get("Blocks");
        xref = blocks.AsObject()->Call("Item", {blockName}).AsObject()->Get("isXref").AsBool();
    } catch (const std::exception&) {
        xref = false;
    }
    (xref ? xrefNames_ : plainNames_) += blockName + "\r";
    return xref;
}

void TDwgWalk::UnrotatedTest(TEntity& e)
{
    if (!((e.text && noRotText_) || (e.block && noRotSymbol_)))
        return;
    try {
        const double half = e.obj->Get("Rotation").AsDouble() / 2;
        if (std::fabs(std::sin(half)) <= 1e-10)
            e.rotate = false;
    } catch (const std::exception&) {
    }
}

// Texts, blocks, circles and arcs are placed by the point that defines
// them, which lands where the callback puts it.
void TDwgWalk::Anchor(TEntity& e)
{
    bool counted = false;
    if (e.text)
        counted = AnchorAt(e, "TextAlignmentPoint");
    if (e.block || (e.text && !counted))
        AnchorAt(e, "InsertionPoint");
    if (e.round)
        AnchorAt(e, "Center");
}

// True when the point counted (x or y not 0).
bool TDwgWalk::AnchorAt(TEntity& e, const char* member)
{
    try {
        TVariant p = e.obj->Get(member);
        const double x = PointCoord(p, 0), y = PointCoord(p, 1), z = PointCoord(p, 2);
        if (x == 0 && y == 0)
            return false;
        e.pointFlag = true;
        e.x = x;
        e.y = y;
        e.z = z;
        callback_(y, x, e.newX, e.newY);
        if (PointObjectMode()) {
            SetPointCoord(p, 0, e.newY);
            SetPointCoord(p, 1, e.newX);
        }
        return true;
    } catch (const std::exception&) {
        return e.pointFlag;
    }
}

bool TDwgWalk::BoundingBox(TEntity& e)
{
    // The variant form first, then object out-parameters.
    for (bool objectForm : {false, true}) {
        try {
            TAutoArgs args = objectForm ? TAutoArgs{TVariant(TAutoObjectPtr()), TVariant(TAutoObjectPtr())}
                                        : TAutoArgs{TVariant(), TVariant()};
            e.obj->Invoke("GetBoundingBox", args);
            TBox b;
            b.xmin = PointCoord(args[0], 0);
            b.ymin = PointCoord(args[0], 1);
            b.xmax = PointCoord(args[1], 0);
            b.ymax = PointCoord(args[1], 1);
            try {
                b.zmin = PointCoord(args[0], 2);
                b.zmax = PointCoord(args[1], 2);
            } catch (const std::exception&) {
                b.zmin = b.zmax = 0;
            }
            e.box = b;
            e.from = args[0];
            e.to = args[1];
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

bool TDwgWalk::Fit(TEntity& e)
{
    TBox b = e.box;
    if (std::fabs(b.ymax - b.ymin) < 0.1) {
        b.ymin -= 5;
        b.ymax += 5;
    }
    if (std::fabs(b.xmax - b.xmin) < 0.1) {
        b.xmin -= 5;
        b.xmax += 5;
    }
    const std::array<std::array<double, 2>, 4> corners{
        {{b.ymin, b.xmin}, {b.ymin, b.xmax}, {b.ymax, b.xmax}, {b.ymax, b.xmin}}};
    std::array<TControlPoint, 4> points;
    for (size_t k = 0; k < 4; ++k) {
        double nx = 0, ny = 0;
        callback_(corners[k][0], corners[k][1], nx, ny);
        points[k].Xp = corners[k][0];
        points[k].Yp = corners[k][1];
        points[k].Xw = nx;
        points[k].Yw = ny;
    }
    long double mXp = 0, mYp = 0, mXw = 0, mYw = 0, B = 0, A = 0, rot = 0, scale = 0, mx = 0, my = 0,
                mt = 0;
    int ok = 0;
    try {
        FitHelmert(4, points, mXp, mYp, mXw, mYw, B, A, rot, scale, mx, my, mt, ok);
    } catch (const std::exception&) {
        ok = 0;
    }
    if (ok != 1)
        return false;
    e.fitScale = static_cast<double>(scale);
    e.fitRotation = static_cast<double>(rot);
    e.fitRms = static_cast<double>(mt);
    e.srcN = static_cast<double>(mXp);
    e.srcE = static_cast<double>(mYp);
    e.dstN = static_cast<double>(mXw);
    e.dstE = static_cast<double>(mYw);
    return true;
}

// After a write (or a failed step after it): what the entity holds decides.
TPointWrite ByReadBack(const std::function<std::vector<TPlanePoint>()>& readBack,
                       const std::vector<TPlanePoint>& old, const std::vector<TPlanePoint>& now)
{
    try {
        switch (HeldPoints(readBack(), old, now)) {
        case THeld::New:
            return TPointWrite::Done;
        case THeld::Old:
            return TPointWrite::Untouched;
        case THeld::Neither:
            break;
        }
    } catch (const std::exception&) {
    }
    return TPointWrite::Failed;
}

const char* const kLineEnds[2] = {"StartPoint", "EndPoint"};

// Both end points from the callback's own results, read back to see that
// the program took them.
TPointWrite TDwgWalk::LinePoints(TEntity& e)
{
    std::vector<double> ends;
    try {
        for (const char* end : kLineEnds) {
            const TVariant p = e.obj->Get(end);
            for (int i = 0; i < 3; ++i)
                ends.push_back(PointCoord(p, i));
        }
    } catch (const std::exception&) {
        return TPointWrite::Untouched;
    }
    return WriteLine(e, ends);
}

// From the old ends (x y z, twice): absolute points, so written again after
// a kill they land where they did.
TPointWrite TDwgWalk::WriteLine(TEntity& e, const std::vector<double>& ends)
{
    std::vector<TPlanePoint> old, now;
    std::array<TVariant, 2> values;
    try {
        for (size_t k = 0; k < 2; ++k) {
            const double x = ends[3 * k], y = ends[3 * k + 1], z = ends[3 * k + 2];
            double nx = 0, ny = 0;
            callback_(y, x, nx, ny);
            old.push_back({x, y});
            now.push_back({ny, nx});
            vmMakePoint(values[k], ny, nx, z);
        }
    } catch (const std::exception&) {
        return TPointWrite::Untouched;
    }
    Mark(e, TMarkPath::Line, 0, false, ends);
    auto readBack = [&] {
        std::vector<TPlanePoint> back;
        for (const char* end : kLineEnds) {
            const TVariant p = e.obj->Get(end);
            back.push_back({PointCoord(p, 0), PointCoord(p, 1)});
        }
        return back;
    };
    bool written = false;
    try {
        for (size_t k = 0; k < 2; ++k) {
            e.obj->Put(kLineEnds[k], values[k]);
            written = true;
        }
        e.obj->Call("Update");
    } catch (const std::exception&) {
        if (!written)
            return TPointWrite::Untouched;
    }
    return ByReadBack(readBack, old, now);
}

// The sign an own-plane x takes in the world: a polyline keeps its
// vertices in its own plane, mirrored (x turned) when its normal points
// down; 0 for a tilted plane, whose vertices are not written from the world.
double OwnPlaneXSign(const TEntity& e)
{
    if (!Contains(e.name, "Polyline") || Contains(e.name, "3dPoly"))
        return 1;
    try {
        const TVariant n = e.obj->Get("Normal");
        const double nx = PointCoord(n, 0), ny = PointCoord(n, 1), nz = PointCoord(n, 2);
        if (std::fabs(nx) > 1e-12 || std::fabs(ny) > 1e-12)
            return 0;
        return nz < 0 ? -1 : 1;
    } catch (const std::exception&) {
        return 1;  // no normal: the world plane
    }
}

TPointWrite TDwgWalk::VertexPath(TEntity& e)
{
    e.planeX = OwnPlaneXSign(e);
    if (e.planeX == 0)
        return TPointWrite::Untouched;
    if (PointObjectMode())
        return PointObjectVertices(e);
    return ArrayVertices(e) ? TPointWrite::Done : TPointWrite::Untouched;
}

// Every new vertex is computed before any is written. Once the coordinates
// are written the entity is never moved another way.
TPointWrite TDwgWalk::PointObjectVertices(TEntity& e)
{
    const int base = vmState.ModelSpaceIndexBase;
    auto readPoints = [&](std::vector<TAutoObjectPtr>* objects) {
        TAutoObjectPtr coords = e.obj->Get("Coordinates").AsObject();
        const int n = coords->Get("Count").AsInt();
        std::vector<TPlanePoint> points;
        for (int k = base; k < base + n; ++k) {
            TAutoObjectPtr p = coords->Call("Item", {std::int32_t(k)}).AsObject();
            points.push_back({p->Get("x").AsDouble(), p->Get("y").AsDouble()});
            if (objects)
                objects->push_back(p);
        }
        return std::make_pair(coords, points);
    };
    TAutoObjectPtr coords;
    std::vector<TAutoObjectPtr> objects;
    std::vector<TPlanePoint> old, now;
    try {
        std::tie(coords, old) = readPoints(&objects);
        for (const TPlanePoint& p : old) {
            double nx = 0, ny = 0;
            callback_(p.y, e.planeX * p.x, nx, ny);
            now.push_back({e.planeX * ny, nx});
        }
        for (size_t k = 0; k < objects.size(); ++k) {
            objects[k]->Put("x", now[k].x);
            objects[k]->Put("y", now[k].y);
        }
    } catch (const std::exception&) {
        return TPointWrite::Untouched;
    }
    bool written = false;
    try {
        bool closed = false;
        try {
            closed = e.obj->Get("Closed").AsBool();
        } catch (const std::exception&) {
            closed = false;
        }
        Mark(e, TMarkPath::Vertices, 0, true);
        e.obj->Put("Coordinates", TVariant(coords));
        written = true;
        if (closed) {
            try {
                e.obj->Put("Closed", true);
            } catch (const std::exception&) {
            }
        }
        e.obj->Call("Update");
        return TPointWrite::Done;
    } catch (const std::exception&) {
        if (!written)
            return TPointWrite::Untouched;
    }
    return ByReadBack([&] { return readPoints(nullptr).second; }, old, now);
}

// Whole points only: a trailing part of a point is left as it is.
bool TDwgWalk::ArrayVertices(TEntity& e)
{
    const bool pairs = Contains(e.name, "Polyline") && !Contains(e.name, "3dPoly") &&
                       !Contains(e.name, "2dPoly");
    const size_t stride = pairs ? 2 : 3;
    TVariant coords;
    double sum = 0;
    try {
        TVarArray values = e.obj->Get("Coordinates").AsArray();
        const size_t n = values.items.size() / stride;
        if (n == 0)
            return false;
        for (size_t k = 0; k < n; ++k) {
            const double x = e.planeX * values.items[stride * k].AsDouble();
            const double y = values.items[stride * k + 1].AsDouble();
            double nx = 0, ny = 0;
            callback_(y, x, nx, ny);
            values.items[stride * k] = e.planeX * ny;
            values.items[stride * k + 1] = nx;
            if (k == 0)
                sum = e.planeX * ny + nx;
        }
        coords = TVariant::Array(std::move(values));
    } catch (const std::exception&) {
        return false;  // nothing written: the rigid path takes it whole
    }
    Mark(e, TMarkPath::Vertices, 0, true);
    try {
        e.obj->Put("Coordinates", coords);
    } catch (const std::exception&) {
        vertexState_ = TVertexState::Refused;
        return false;
    }
    // The vertices are written; a failing redraw does not undo them.
    try {
        e.obj->Call("Update");
    } catch (const std::exception&) {
    }
    if (vertexState_ == TVertexState::Untested) {
        bool taken = false;
        try {
            const std::vector<double> back = e.obj->Get("Coordinates").AsDoubles();
            taken = back.size() >= 2 && std::fabs(back[0] + back[1] - sum) <= 0.001;
        } catch (const std::exception&) {
            taken = false;
        }
        vertexState_ = taken ? TVertexState::Accepted : TVertexState::Refused;
        return taken;
    }
    return true;
}

// Only where no point can be written; a move that the local fit does not
// describe within its bound would leave the entity wrong, so it stays.
void TDwgWalk::RigidPath(TEntity& e)
{
    if (!(e.fitRms < kRigidRms)) {
        left_.Add(e.name);
        return;
    }
    const double zMid = (e.box.zmin + e.box.zmax) / 2;
    if (!e.pointFlag) {
        try {
            SetPointCoord(e.from, 0, e.srcE);
            SetPointCoord(e.from, 1, e.srcN);
            SetPointCoord(e.to, 0, e.dstE);
            SetPointCoord(e.to, 1, e.dstN);
        } catch (const std::exception&) {
            vmMakePoint(e.from, e.srcE, e.srcN, zMid);
            vmMakePoint(e.to, e.dstE, e.dstN, zMid);
        }
        try {
            SetPointCoord(e.from, 2, zMid);
            SetPointCoord(e.to, 2, zMid);
        } catch (const std::exception&) {
        }
    }
    RigidSteps(e, 0);
}

// What a resumed run needs of the rigid steps (15 values).
std::vector<double> TDwgWalk::RigidValues(const TEntity& e)
{
    std::vector<double> v;
    for (const TVariant* p : {&e.from, &e.to})
        for (int i = 0; i < 3; ++i) {
            try {
                v.push_back(PointCoord(*p, i));
            } catch (const std::exception&) {
                v.push_back(0);
            }
        }
    for (double d : {e.srcE, e.srcN, e.dstE, e.dstN, (e.box.zmin + e.box.zmax) / 2, e.fitRotation, e.fitScale,
                     e.rotate ? 1.0 : 0.0, e.scale ? 1.0 : 0.0})
        v.push_back(d);
    return v;
}

// Steps: 0 move, 1 rotate, 2 scale, each marked before it is made; the
// fallback takes the failing one on.
void TDwgWalk::RigidSteps(TEntity& e, int first)
{
    const std::vector<double> values = keep_ ? RigidValues(e) : std::vector<double>();
    int step = first;
    try {
        for (; step < 3; ++step) {
            if ((step == 1 && !e.rotate) || (step == 2 && !e.scale))
                continue;
            Mark(e, TMarkPath::Rigid, step, true, values);
            if (step == 0)
                e.obj->Call("Move", {e.from, e.to});
            else if (step == 1)
                e.obj->Call("Rotate", {e.to, -e.fitRotation * std::numbers::pi / 180});
            else
                e.obj->Call("ScaleEntity", {e.to, e.fitScale});
        }
        e.obj->Call("Update");
    } catch (const std::exception&) {
        if (step < 3) {
            Mark(e, TMarkPath::Queued, step, true, values);
            QueueFallback(e, step);
        }
    }
}

void TDwgWalk::QueueFallback(TEntity& e, int firstStep)
{
    const std::string handle = e.obj->Get("Handle").AsString();
    auto num = [](double v, int decimals = 6) { return FloatToStrRounded(v, decimals); };
    const std::string cx = num(e.srcE), cy = num(e.srcN), dx = num(e.dstE), dy = num(e.dstN);
    std::string text = "(setq ss (ssadd (handent " + vmLispString(handle) + ")))\r";
    if (firstStep <= 0)
        text += "(command \"_.move\" ss \"\" \"_none\" '(" + cx + " " + cy + " 0.0) \"_none\" '(" + dx + " " +
                dy + " 0.0))\r";
    if (firstStep <= 1 && e.rotate)
        text += "(command \"_.rotate\" ss \"\" \"_none\" '(" + dx + " " + dy + " 0.0) (angtos " +
                num(-e.fitRotation * std::numbers::pi / 180, 12) + " (getvar \"aunits\") 10))\r";
    if (e.scale)
        text += "(command \"_.scale\" ss \"\" \"_none\" '(" + dx + " " + dy + " " +
                num((e.box.zmin + e.box.zmax) / 2) + ") \"" + num(e.fitScale, 12) + "\")\r";
    text += "(setq ss nil)\r";
    fallback_ += text;
    queued_.push_back(e.name);
}

TLeftEntities LastLeft;
TLeftEntities LastWrong;

} // namespace

const TLeftEntities& LastDwgWalkLeftEntities()
{
    return LastLeft;
}

const TLeftEntities& LastDwgWalkWrongEntities()
{
    return LastWrong;
}

namespace {

// The message (with %s for the count) and the counts by kind.
std::string CountedKindsText(const TLeftEntities& counted, const std::string& message)
{
    std::string kinds;
    for (const auto& [kind, n] : counted.Kinds)
        kinds += (kinds.empty() ? "" : ", ") + kind + ": " + std::to_string(n);
    return FormatMessageText(message, {std::to_string(counted.Count)}) + " (" + kinds + ")";
}

} // namespace

std::string LeftEntitiesText(const TLeftEntities& left)
{
    if (left.Count == 0)
        return {};
    return CountedKindsText(left, GetTranslatedMessage("msgDxfEntitiesUnchanged", "Obiekty pozostawione bez zmian: %s"));
}

std::string WrongEntitiesText(const TLeftEntities& wrong)
{
    if (wrong.Count == 0)
        return {};
    return CountedKindsText(wrong, GetTranslatedMessage("msgCadEntitiesMisplaced",
                                                        "Obiekty znalezione poza miejscem z transformacji: %s"));
}

std::string WalkOutcomeText(const TLeftEntities& left, const TLeftEntities& wrong)
{
    const std::string a = LeftEntitiesText(left), b = WrongEntitiesText(wrong);
    return a.empty() ? b : b.empty() ? a : a + "\r" + b;
}

std::string LeftKindsField(const TLeftEntities& left)
{
    std::string field;
    for (const auto& [kind, n] : left.Kinds)
        field += (field.empty() ? "" : ";") + kind + "=" + std::to_string(n);
    return field;
}

TLeftEntities ParseLeftKindsField(const std::string& field)
{
    TLeftEntities left;
    size_t at = 0;
    while (at < field.size()) {
        size_t end = field.find(';', at);
        if (end == std::string::npos)
            end = field.size();
        const std::string item = field.substr(at, end - at);
        const size_t eq = item.rfind('=');
        int n = 0;
        if (eq != std::string::npos && eq + 1 < item.size() && item.size() - eq <= 9 &&
            item.find_first_not_of("0123456789", eq + 1) == std::string::npos)
            n = std::stoi(item.substr(eq + 1));
        if (n > 0) {
            left.Count += n;
            left.Kinds[item.substr(0, eq)] += n;
        }
        at = end + 1;
    }
    return left;
}

bool TransformActiveDwgByCom(const std::string& CancelFile, bool ProcessXrefs, bool ProcessImages,
                             bool NoRotateUnrotatedText, bool NoRotateUnrotatedSymbol,
                             bool NoScaleSymbol, TPointCallback Callback, const TDrawingRun& Run)
{
    LastLeft = {};
    TDwgWalk walk(CancelFile, ProcessXrefs, ProcessImages, NoRotateUnrotatedText, NoRotateUnrotatedSymbol,
                  NoScaleSymbol, Callback, Run);
    struct TKeepLeft {
        TDwgWalk& walk;
        ~TKeepLeft() { LastLeft = walk.left_; }
    } keep{walk};
    return walk.Run();
}
