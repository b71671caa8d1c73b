// The model-space walker of the AutoCAD and IntelliCAD families.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/CadInHostRequest.h"
#include "cadlink/walkers/DrawingRun.h"
#include "cadlink/walkers/ReadBackChecks.h"
#include "cadlink/walkers/TransformFuncCallback.h"
#include "engine/Fitting.h"
#include "engine/RoundPlacement.h"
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

// Every point of an entity lands within this of the engine's result; a
// rigid move is taken only for a fit that keeps its box's corners so close.
constexpr double kPlaceBound = 0.002;
// Points written are read back within this of what was written.
constexpr double kWrittenBound = 0.001;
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

std::int32_t ErrorCode(const std::exception& x)
{
    const auto* a = dynamic_cast<const EAutoError*>(&x);
    return a ? a->Code() : 0;
}

// The object has no such member: another way may take the entity.
bool NoMember(const std::exception& x)
{
    return ErrorCode(x) == aeUnknownName;
}

// The session layer gave up on a silent peer (or the peer ended): the call
// may still be carried out, so it is never taken for a refusal.
bool TimedOut(const std::exception& x)
{
    return ErrorCode(x) == aeDisconnected;
}

const char* const kAxis[3] = {"x", "y", "z"};
// The members an anchor is read from, by their number in a mark.
const char* const kAnchors[4] = {nullptr, "TextAlignmentPoint", "InsertionPoint", "Center"};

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
    double fitMiss = 0;  // the fit's largest miss at the box's corners
    const char* anchor = nullptr;  // the member the anchor was read from
    double rotation = 0, xScale = 1;  // before the change (texts, blocks)
    bool changed = false;  // a call that may have changed it was sent
    bool resumed = false;  // its steps taken on from an interrupted run's mark
    double radius = 0;     // a circle's or arc's, before the change
    bool mirrored = false;  // drawn from below (a text's or block's normal 0,0,-1)
    // A body's box before each rigid step (move, rotate, scale), where read.
    std::array<TPlaneBox, 3> stepBox{};
    std::array<bool, 3> hasStepBox{};
    double textHeight = 0;  // a text scaled for its far end: its height before
    double textReach = 0;   // and how far it reaches from its anchor
};

// How a read of an anchor went: a point that counts, none (no such member,
// or a genuine (0, 0)), or a failed read.
enum class TAnchorRead { Counted, None, Failed };

// How the rigid steps ended: made, handed to the fallback, refused before
// any was made (and no fallback), or a call whose end is not known.
enum class TStepsEnd { Made, Queued, Refused, Unknown };

// A text's own points, each through the callback (newX northing, newY easting).
struct TOwnPoint {
    const char* member;
    double x = 0, y = 0, z = 0, newX = 0, newY = 0;
};
struct TOwnText {
    TAutoObjectPtr obj;
    std::vector<TOwnPoint> points;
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
    void MarkWith(TEntity& e, TMarkPath path, int step, const double (*box)[4], std::vector<double> values);
    bool ResumeRigid(TEntity& e, const TEntityMark& mark, const double (&now)[4]);
    bool ResumeVertices(TEntity& e, const TEntityMark& mark);
    std::vector<TPlanePoint> VertexPoints(TEntity& e);
    bool StepsHeld(const TEntity& e, const TPlaneBox& last);
    bool ReadBox(TEntity& e, double (&box)[4]);
    bool Resume(TEntity& e, const TEntityMark& mark);
    void Entity(int index);
    void WalkEntity(TEntity& e, int index);
    // Counted left, or wrong once a change may have reached it.
    void Failed(const TEntity& e);
    void RunFallback();
    bool Classify(TEntity& e);
    bool IsXref(const std::string& blockName);
    bool Rotation(TEntity& e);
    bool Anchor(TEntity& e);
    TAnchorRead AnchorAt(TEntity& e, const char* member);
    bool BoundingBox(TEntity& e);
    bool Fit(TEntity& e);
    TPointWrite LinePoints(TEntity& e);
    TPointWrite WriteLine(TEntity& e, const std::vector<double>& ends);
    TPointWrite RoundPoints(TEntity& e);
    TPointWrite WriteRound(TEntity& e, const std::vector<double>& values);
    TPointWrite VertexPath(TEntity& e);
    TPointWrite PointObjectVertices(TEntity& e);
    TPointWrite ArrayVertices(TEntity& e);
    void RigidPath(TEntity& e);
    TStepsEnd RigidSteps(TEntity& e, int first);
    bool AsTransformed(TEntity& e);
    std::vector<double> RigidValues(const TEntity& e);
    bool QueueFallback(TEntity& e, int firstStep);
    bool OwnTextPoints(TEntity& e, std::vector<TOwnText>& texts);
    void ScaleLongText(TEntity& e);
    bool PlaceOwnTextPoints(const std::vector<TOwnText>& texts);

    std::string cancelFile_;
    bool processXrefs_, processImages_, noRotText_, noRotSymbol_, noScaleSymbol_;
    TGuardedCallback callback_;
    TVertexState vertexState_ = TVertexState::Untested;
    std::string xrefNames_ = "\r", plainNames_ = "\r";
    std::string fallback_;
    std::vector<TEntity> queued_;  // the entities whose steps wait in the fallback text
    TDrawingRun run_;
    bool keep_ = false;    // the drawing keeps the record of this run
    bool resume_ = false;  // it carried the record of this transformation: marks count

public:
    TLeftEntities left_;   // entities left untransformed by a failed CAD call
    TLeftEntities wrong_;  // changed, but not found where the engine puts them
    int changed_ = 0;      // entities this walk changed and did not leave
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
    if (!fallback_.empty())
        RunFallback();
    // A walk that went through leaves nothing of ours in the drawing; one
    // stopped on its way leaves the record for the next run to finish.
    if (keep_ && complete)
        EndDrawingRun(run_, Store());
    try {
        s.Document.AsObject()->Call("Regen", {std::int32_t(0)});
    } catch (const std::exception&) {
    }
    callback_.RethrowError();
    return left_.Count == 0 && wrong_.Count == 0;
}

// Commands sent from inside the host's call run only after it has
// returned, too late to be counted: there they are not sent. The entities
// they took are read back after them.
void TDwgWalk::RunFallback()
{
    bool ran = false;
    if (!vmState.InHost) {
        // Sent is not run: only the program's end marker says it ran
        // through; a command the CAD refuses stops the program, whose error
        // handler writes the error into the marker, so the wait ends at once.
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
    for (TEntity& e : queued_) {
        if (!ran)
            left_.Add(e.name);
        else if (!AsTransformed(e))
            wrong_.Add(e.name);
        else
            ++changed_;
    }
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
    double box[4];
    MarkWith(e, path, step, withBox && ReadBox(e, box) ? &box : nullptr, std::move(values));
}

void TDwgWalk::MarkWith(TEntity& e, TMarkPath path, int step, const double (*box)[4], std::vector<double> values)
{
    if (!keep_)
        return;
    TEntityMark m;
    m.RunId = run_.Id;
    m.Path = path;
    m.Step = step;
    m.HasBox = box != nullptr;
    if (box)
        std::copy(*box, *box + 4, m.Box);
    m.Values = std::move(values);
    try {
        WriteEntityMark(*e.obj, m);
    } catch (const std::exception&) {
    }
}

// An entity the interrupted run marked: what it holds now tells which of
// its steps are done; those taken on are read back as after a change. False
// when it is to be walked as a new one.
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
        // A circle's or arc's absolute values, written again; vertices
        // written in one call: the old box means not written.
        if (mark.Values.size() == 6 && mark.Step == 0) {
            if (WriteRound(e, mark.Values) == TPointWrite::Done)
                return true;
            break;
        }
        if (box && SameBox(now, mark.Box))
            return false;
        if (!ResumeVertices(e, mark))
            wrong_.Add(e.name);
        return true;
    case TMarkPath::Done:
        // The CAD-side macro's: written with the mark, nothing kept to check.
        return true;
    case TMarkPath::Rigid:
    case TMarkPath::Queued:
        if (box && mark.Values.size() >= 15) {
            if (!ResumeRigid(e, mark, now))
                wrong_.Add(e.name);
            return true;
        }
        break;
    }
    // Changed in a way that cannot be told: never moved a second time.
    left_.Add(e.name);
    return true;
}

// The written vertices against the mark's digest of them; a mark of an
// older form keeps none, and its entity is not taken for right.
bool TDwgWalk::ResumeVertices(TEntity& e, const TEntityMark& mark)
{
    if (mark.Step != 1)
        return false;
    try {
        return DigestHeld(mark.Values, VertexPoints(e));
    } catch (const std::exception&) {
        return false;
    }
}

// The rigid steps from the mark's, then the read-back; false when it
// fails. The values past the steps' own (the box and state before the
// first step) are what the read-back needs; without them nothing tells
// where the entity belongs.
bool TDwgWalk::ResumeRigid(TEntity& e, const TEntityMark& mark, const double (&now)[4])
{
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
    e.resumed = v.size() < 23;
    if (!e.resumed) {
        e.box.xmin = v[15];
        e.box.ymin = v[16];
        e.box.xmax = v[17];
        e.box.ymax = v[18];
        e.rotation = v[19];
        e.xScale = v[20];
        e.radius = v[21];
        const int flags = static_cast<int>(v[22]);
        e.pointFlag = flags & 1;
        e.mirrored = flags & 2;
        e.text = flags & 4;
        e.block = flags & 8;
        e.round = flags & 16;
        e.anchor = kAnchors[(flags >> 5) & 3];
        e.newY = v[3];
        e.newX = v[4];
        if (e.pointFlag && !e.anchor)
            return false;
        for (size_t k = 0; k < 3 && v.size() >= 38; ++k) {
            const size_t at = 23 + 5 * k;
            e.hasStepBox[k] = v[at] != 0;
            e.stepBox[k] = {v[at + 1], v[at + 2], v[at + 3], v[at + 4]};
        }
    }
    TStepsEnd end = TStepsEnd::Made;
    const int step = std::clamp(mark.Step, 0, 2);
    if (SameBox(now, mark.Box)) {
        end = RigidSteps(e, step);
    } else if (mark.Path == TMarkPath::Rigid) {
        // The marked step was made: checked from the box the mark kept.
        e.stepBox[static_cast<size_t>(step)] = {mark.Box[0], mark.Box[1], mark.Box[2], mark.Box[3]};
        e.hasStepBox[static_cast<size_t>(step)] = true;
        end = RigidSteps(e, step + 1);
    }
    // The fallback program, once sent, ran through all its steps.
    if (end == TStepsEnd::Unknown || end == TStepsEnd::Refused)
        return false;
    if (end == TStepsEnd::Queued)
        return true;  // read back after the fallback
    return AsTransformed(e);
}

void TDwgWalk::Failed(const TEntity& e)
{
    (e.changed ? wrong_ : left_).Add(e.name);
}

// Counts the entity changed when a change was sent and it was neither
// left, found wrong nor handed to the fallback.
void TDwgWalk::Entity(int index)
{
    TEntity e;
    const int failed = left_.Count + wrong_.Count;
    const size_t queued = queued_.size();
    WalkEntity(e, index);
    if (e.changed && left_.Count + wrong_.Count == failed && queued_.size() == queued)
        ++changed_;
}

void TDwgWalk::WalkEntity(TEntity& e, int index)
{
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
    if (!Rotation(e)) {
        Failed(e);
        return;
    }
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
            Failed(e);
        if (written != TPointWrite::Untouched)
            return;
    }
    // A failed read never sends the entity another way.
    if (!Anchor(e)) {
        Failed(e);
        return;
    }
    if (e.round && e.pointFlag) {
        const TPointWrite written = RoundPoints(e);
        if (written == TPointWrite::Failed)
            Failed(e);
        if (written != TPointWrite::Untouched)
            return;
    }
    // Read before the entity is moved: a block's attributes move with it.
    std::vector<TOwnText> own;
    if ((e.block || e.text) && !OwnTextPoints(e, own)) {
        Failed(e);
        return;
    }
    if (e.pointFlag) {
        vmMakePoint(e.from, e.x, e.y, e.z);
        vmMakePoint(e.to, e.newY, e.newX, e.z);
        e.box = {e.x, e.x, e.y, e.y, e.z, e.z};
        e.srcN = e.y;
        e.srcE = e.x;
        e.dstN = e.newX;
        e.dstE = e.newY;
    } else if (!BoundingBox(e)) {
        Failed(e);
        return;
    }
    if (!(e.pointFlag && !e.rotate && !e.scale) && !Fit(e)) {
        Failed(e);
        return;
    }
    ScaleLongText(e);
    // Where points can be written they are.
    if (e.other && vertexState_ != TVertexState::Refused) {
        const TPointWrite written = VertexPath(e);
        if (written == TPointWrite::Failed)
            Failed(e);
        if (written != TPointWrite::Untouched)
            return;
    }
    const int failed = left_.Count + wrong_.Count;
    const size_t queued = queued_.size();
    RigidPath(e);
    // The fallback commands move the texts by the entity's anchor.
    if (!own.empty() && left_.Count + wrong_.Count == failed &&
        (queued_.size() != queued || !PlaceOwnTextPoints(own)))
        Failed(e);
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

// A text's or block's rotation (and a block's scale), which its read-back
// is checked against; a text or block without a rotation keeps it under
// its option. False when a read failed.
bool TDwgWalk::Rotation(TEntity& e)
{
    if (!e.text && !e.block)
        return true;
    try {
        e.rotation = e.obj->Get("Rotation").AsDouble();
        if (e.block)
            e.xScale = e.obj->Get("XScaleFactor").AsDouble();
    } catch (const std::exception& x) {
        if (!NoMember(x))
            return false;
        e.rotation = 0;
        e.xScale = 1;
    }
    // A rotation in a mirrored plane turns the other way.
    try {
        e.mirrored = PointCoord(e.obj->Get("Normal"), 2) < 0;
    } catch (const std::exception&) {
        e.mirrored = false;
    }
    if (((e.text && noRotText_) || (e.block && noRotSymbol_)) && std::fabs(std::sin(e.rotation / 2)) <= 1e-10)
        e.rotate = false;
    return true;
}

// Texts, blocks, circles and arcs are placed by the point that defines
// them, which lands where the callback puts it: a text by its alignment
// point, or its insertion point where that is a genuine (0, 0). False when
// a read failed.
bool TDwgWalk::Anchor(TEntity& e)
{
    TAnchorRead read = TAnchorRead::None;
    if (e.text)
        read = AnchorAt(e, "TextAlignmentPoint");
    if (read == TAnchorRead::None && (e.block || e.text))
        read = AnchorAt(e, "InsertionPoint");
    if (e.round)
        read = AnchorAt(e, "Center");
    return read != TAnchorRead::Failed;
}

TAnchorRead TDwgWalk::AnchorAt(TEntity& e, const char* member)
{
    double x = 0, y = 0, z = 0;
    try {
        const TVariant p = e.obj->Get(member);
        x = PointCoord(p, 0);
        y = PointCoord(p, 1);
        z = PointCoord(p, 2);
    } catch (const std::exception& error) {
        return NoMember(error) ? TAnchorRead::None : TAnchorRead::Failed;
    }
    if (x == 0 && y == 0)
        return TAnchorRead::None;
    e.pointFlag = true;
    e.anchor = member;
    e.x = x;
    e.y = y;
    e.z = z;
    std::vector<double> ask{y, x};
    // A turned or scaled one is fitted next about its anchor, the box's
    // corners 5 from it (Fit): asked with it.
    if ((e.block || e.text) && (e.rotate || e.scale))
        ask.insert(ask.end(), {y - 5, x - 5, y - 5, x + 5, y + 5, x + 5, y + 5, x - 5});
    callback_.Many(ask);
    e.newX = ask[0];
    e.newY = ask[1];
    return TAnchorRead::Counted;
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

// Where the rigid steps (move from, turn by -rotation degrees and scale
// about to) take a point (x easting, y northing).
TPlanePoint RigidImage(const TEntity& e, double x, double y, double fromX, double fromY, double toX, double toY)
{
    const double a = -e.fitRotation * std::numbers::pi / 180;
    const double dx = x - fromX, dy = y - fromY;
    return {toX + e.fitScale * (dx * std::cos(a) - dy * std::sin(a)),
            toY + e.fitScale * (dx * std::sin(a) + dy * std::cos(a))};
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
    std::vector<double> images;
    for (const auto& c : corners)
        images.insert(images.end(), {c[0], c[1]});
    callback_.Many(images);
    for (size_t k = 0; k < 4; ++k) {
        points[k].Xp = corners[k][0];
        points[k].Yp = corners[k][1];
        points[k].Xw = images[2 * k];
        points[k].Yw = images[2 * k + 1];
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
    // The steps' own miss at the corners (and in height, scaled about the
    // middle), not the fit's mean.
    e.fitMiss = std::fabs(e.fitScale - 1) * (e.box.zmax - e.box.zmin) / 2;
    for (const TControlPoint& p : points) {
        const TPlanePoint q = RigidImage(e, static_cast<double>(p.Yp), static_cast<double>(p.Xp), e.srcE, e.srcN,
                                         e.dstE, e.dstN);
        e.fitMiss = std::max(e.fitMiss, std::hypot(q.x - static_cast<double>(p.Yw), q.y - static_cast<double>(p.Xw)));
    }
    return true;
}

// A text keeps its height unless its far end, the corner of its box
// farthest from its anchor, would then miss by more than 2 mm: then it is
// scaled with the rest, turned and scaled by its far end, and its height
// read back. One whose box cannot be read keeps its height.
void TDwgWalk::ScaleLongText(TEntity& e)
{
    if (!e.text || e.scale || !e.pointFlag)
        return;
    try {
        TAutoArgs args{TVariant(), TVariant()};
        e.obj->Invoke("GetBoundingBox", args);
        double reach = 0;
        for (double x : {PointCoord(args[0], 0), PointCoord(args[1], 0)})
            for (double y : {PointCoord(args[0], 1), PointCoord(args[1], 1)})
                reach = std::max(reach, std::hypot(x - e.x, y - e.y));
        if (std::fabs(e.fitScale - 1) * reach <= kPlaceBound)
            return;
        e.textHeight = e.obj->Get("Height").AsDouble();
        e.textReach = reach;
        e.scale = true;
        // Turned and scaled so that a point at its reach in its own
        // direction, on the side its box lies, lands on the engine's.
        const double c = (e.mirrored ? -1 : 1) * std::cos(e.rotation), s = std::sin(e.rotation);
        const double mx = (PointCoord(args[0], 0) + PointCoord(args[1], 0)) / 2 - e.x;
        const double my = (PointCoord(args[0], 1) + PointCoord(args[1], 1)) / 2 - e.y;
        const double side = mx * c + my * s < 0 ? -1 : 1;
        const double ox = side * reach * c, oy = side * reach * s;
        double n = 0, east = 0;
        callback_(e.y + oy, e.x + ox, n, east);
        const double nx = east - e.newY, ny = n - e.newX;
        e.fitScale = std::hypot(nx, ny) / reach;
        e.fitRotation = -std::remainder(std::atan2(ny, nx) - std::atan2(oy, ox), 2 * std::numbers::pi) * 180 /
                        std::numbers::pi;
    } catch (const std::exception&) {
    }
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

// A write that raised: refused before anything changed (another path may
// take the entity), or a time-out, after which only a read-back tells.
bool Refused(const std::exception& x, bool written)
{
    return !written && !TimedOut(x);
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
    } catch (const std::exception& x) {
        return NoMember(x) ? TPointWrite::Untouched : TPointWrite::Failed;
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
        std::vector<double> images{ends[1], ends[0], ends[4], ends[3]};
        callback_.Many(images);
        for (size_t k = 0; k < 2; ++k) {
            const double x = ends[3 * k], y = ends[3 * k + 1], z = ends[3 * k + 2];
            const double nx = images[2 * k], ny = images[2 * k + 1];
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
            e.changed = true;
            e.obj->Put(kLineEnds[k], values[k]);
            written = true;
        }
        e.obj->Call("Update");
    } catch (const std::exception& x) {
        if (Refused(x, written)) {
            e.changed = false;
            return TPointWrite::Untouched;
        }
    }
    const TPointWrite held = ByReadBack(readBack, old, now);
    if (held == TPointWrite::Untouched)
        e.changed = false;  // the program dropped both
    return held;
}

// A circle or arc by the one rule of RoundPlacement.h: the callback's
// centre, the radius from its results at the defining points on the curve
// (a circle's four quarter points, an arc's ends), each angle toward its
// point's result. An arc drawn in another plane than the world's goes as a
// rigid body.
TPointWrite TDwgWalk::RoundPoints(TEntity& e)
{
    const bool arc = e.name == "AcDbArc";
    double radius = 0, start = 0, end = 0;
    try {
        radius = e.obj->Get("Radius").AsDouble();
        e.radius = radius;
        if (arc) {
            const TVariant n = e.obj->Get("Normal");
            if (std::fabs(PointCoord(n, 0)) > 1e-12 || std::fabs(PointCoord(n, 1)) > 1e-12 || PointCoord(n, 2) <= 0)
                return TPointWrite::Untouched;
            start = e.obj->Get("StartAngle").AsDouble();
            end = e.obj->Get("EndAngle").AsDouble();
        }
    } catch (const std::exception& x) {
        return NoMember(x) ? TPointWrite::Untouched : TPointWrite::Failed;
    }
    const double cx = e.newY, cy = e.newX;
    const std::vector<double> angles = RoundAngles(!arc, start, end);
    std::vector<double> onCurve;
    for (double a : angles) {
        const TRoundPoint p = RoundPointAt({e.x, e.y}, radius, a);
        onCurve.insert(onCurve.end(), {p.y, p.x});
    }
    callback_.Many(onCurve);
    std::vector<TRoundPoint> images;
    for (size_t k = 0; k < angles.size(); ++k)
        images.push_back({onCurve[2 * k + 1], onCurve[2 * k]});
    const TRoundFree placed = PlaceRoundFree({cx, cy}, images);
    if (!placed.Holds())
        return TPointWrite::Failed;  // no circle holds the points: left
    std::vector<double> values{cx, cy, e.z, placed.radius, 0, 0};
    if (arc) {
        values[4] = placed.angles[0];
        values[5] = placed.angles[1];
    }
    return WriteRound(e, values);
}

// Centre x y z, radius, start and end angle: absolute values, so written
// again after a kill they land where they did; read back in one call per
// defining point.
TPointWrite TDwgWalk::WriteRound(TEntity& e, const std::vector<double>& v)
{
    const bool arc = e.name == "AcDbArc";
    Mark(e, TMarkPath::Vertices, 0, false, v);
    bool written = false;
    try {
        TVariant centre;
        vmMakePoint(centre, v[0], v[1], v[2]);
        e.changed = true;
        e.obj->Put("Center", centre);
        written = true;
        e.obj->Put("Radius", v[3]);
        if (arc) {
            e.obj->Put("StartAngle", v[4]);
            e.obj->Put("EndAngle", v[5]);
        }
        e.obj->Call("Update");
    } catch (const std::exception& x) {
        if (Refused(x, written)) {
            e.changed = false;
            return TPointWrite::Untouched;
        }
    }
    try {
        const TVariant c = e.obj->Get("Center");
        bool held = std::hypot(PointCoord(c, 0) - v[0], PointCoord(c, 1) - v[1]) <= kWrittenBound;
        if (arc) {
            for (size_t k = 0; k < 2 && held; ++k) {
                const TVariant p = e.obj->Get(kLineEnds[k]);
                const double a = v[4 + k];
                held = std::hypot(PointCoord(p, 0) - (v[0] + v[3] * std::cos(a)),
                                  PointCoord(p, 1) - (v[1] + v[3] * std::sin(a))) <= kWrittenBound;
            }
        } else {
            held = held && std::fabs(e.obj->Get("Radius").AsDouble() - v[3]) <= kWrittenBound;
        }
        return held ? TPointWrite::Done : TPointWrite::Failed;
    } catch (const std::exception&) {
        return TPointWrite::Failed;
    }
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
    return ArrayVertices(e);
}

// A read of the vertices: no such member (or no points) leaves the entity
// to the rigid path; any other failure fails it.
TPointWrite UnreadVertices(const std::exception& x)
{
    return NoMember(x) || ErrorCode(x) == aeTypeMismatch ? TPointWrite::Untouched : TPointWrite::Failed;
}

// Every new vertex is computed before any is written. Once the coordinates
// are written the entity is never moved another way; they are read back.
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
    } catch (const std::exception& x) {
        return UnreadVertices(x);
    }
    if (old.empty())
        return TPointWrite::Untouched;
    try {
        std::vector<double> images;
        for (const TPlanePoint& p : old)
            images.insert(images.end(), {p.y, e.planeX * p.x});
        callback_.Many(images);
        for (size_t k = 0; k < old.size(); ++k)
            now.push_back({e.planeX * images[2 * k + 1], images[2 * k]});
        // The points are the program's own copies: nothing reaches the
        // entity before the collection is written.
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
        Mark(e, TMarkPath::Vertices, 1, true, VertexDigest(now));
        e.changed = true;
        e.obj->Put("Coordinates", TVariant(coords));
        written = true;
        if (closed) {
            try {
                e.obj->Put("Closed", true);
            } catch (const std::exception&) {
            }
        }
        e.obj->Call("Update");
    } catch (const std::exception& x) {
        if (Refused(x, written)) {
            e.changed = false;
            return TPointWrite::Untouched;
        }
    }
    const TPointWrite held = ByReadBack([&] { return readPoints(nullptr).second; }, old, now);
    if (held == TPointWrite::Untouched)
        e.changed = false;
    return held;
}

// A lightweight polyline's vertices are pairs, others' whole points.
size_t VertexStride(const std::string& name)
{
    return Contains(name, "Polyline") && !Contains(name, "3dPoly") && !Contains(name, "2dPoly") ? 2 : 3;
}

// Every vertex an entity holds, in one read of its coordinates (the point
// objects' collection: its count, then each point).
std::vector<TPlanePoint> TDwgWalk::VertexPoints(TEntity& e)
{
    std::vector<TPlanePoint> points;
    if (PointObjectMode()) {
        const int base = vmState.ModelSpaceIndexBase;
        TAutoObjectPtr coords = e.obj->Get("Coordinates").AsObject();
        const int n = coords->Get("Count").AsInt();
        for (int k = base; k < base + n; ++k) {
            TAutoObjectPtr p = coords->Call("Item", {std::int32_t(k)}).AsObject();
            points.push_back({p->Get("x").AsDouble(), p->Get("y").AsDouble()});
        }
        return points;
    }
    const size_t stride = VertexStride(e.name);
    const std::vector<double> back = e.obj->Get("Coordinates").AsDoubles();
    for (size_t k = 0; k + 1 < back.size(); k += stride)
        points.push_back({back[k], back[k + 1]});
    return points;
}

// Whole points only: a trailing part of a point is left as it is. Read
// back whole in one call.
TPointWrite TDwgWalk::ArrayVertices(TEntity& e)
{
    const size_t stride = VertexStride(e.name);
    TVariant coords;
    std::vector<TPlanePoint> old, now;
    try {
        TVarArray values = e.obj->Get("Coordinates").AsArray();
        const size_t n = values.items.size() / stride;
        if (n == 0)
            return TPointWrite::Untouched;  // the rigid path takes it whole
        std::vector<double> images;
        for (size_t k = 0; k < n; ++k)
            images.insert(images.end(),
                          {values.items[stride * k + 1].AsDouble(), e.planeX * values.items[stride * k].AsDouble()});
        callback_.Many(images);
        for (size_t k = 0; k < n; ++k) {
            const double x = e.planeX * values.items[stride * k].AsDouble();
            const double y = values.items[stride * k + 1].AsDouble();
            const double nx = images[2 * k], ny = images[2 * k + 1];
            old.push_back({e.planeX * x, y});
            now.push_back({e.planeX * ny, nx});
            values.items[stride * k] = e.planeX * ny;
            values.items[stride * k + 1] = nx;
        }
        coords = TVariant::Array(std::move(values));
    } catch (const std::exception& x) {
        return UnreadVertices(x);
    }
    Mark(e, TMarkPath::Vertices, 1, true, VertexDigest(now));
    try {
        e.changed = true;
        e.obj->Put("Coordinates", coords);
    } catch (const std::exception& x) {
        if (Refused(x, false)) {
            e.changed = false;
            vertexState_ = TVertexState::Refused;
            return TPointWrite::Untouched;
        }
    }
    // The vertices are written; a failing redraw does not undo them.
    try {
        e.obj->Call("Update");
    } catch (const std::exception&) {
    }
    const TPointWrite held = ByReadBack(
        [&] {
            const std::vector<double> back = e.obj->Get("Coordinates").AsDoubles();
            std::vector<TPlanePoint> points;
            for (size_t k = 0; k + 1 < back.size() && points.size() < now.size(); k += stride)
                points.push_back({back[k], back[k + 1]});
            if (back.size() / stride != now.size())
                points.push_back({});  // a count that differs is held by neither
            return points;
        },
        old, now);
    if (held == TPointWrite::Untouched) {
        // Dropped: the program takes no vertices (the rigid path is left).
        e.changed = false;
        if (vertexState_ == TVertexState::Untested)
            vertexState_ = TVertexState::Refused;
    } else if (held == TPointWrite::Done) {
        vertexState_ = TVertexState::Accepted;
    }
    return held;
}

// Only where no point can be written, and only when the steps keep every
// corner of the box within the bound: otherwise the entity stays.
void TDwgWalk::RigidPath(TEntity& e)
{
    if (!(e.fitMiss <= kPlaceBound)) {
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
    switch (RigidSteps(e, 0)) {
    case TStepsEnd::Made:
    case TStepsEnd::Unknown:
        if (!AsTransformed(e))
            wrong_.Add(e.name);
        break;
    case TStepsEnd::Refused:
        left_.Add(e.name);
        break;
    case TStepsEnd::Queued:
        break;  // read back after the fallback
    }
}

// What a resumed run needs of the rigid steps (15 values) and of the
// read-back after them: the box before the first, a text's or block's
// rotation and scale, a circle's radius, and how the entity is placed.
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
    int anchor = 0;
    for (int k = 1; k <= 3 && e.anchor; ++k)
        if (std::string(e.anchor) == kAnchors[k])
            anchor = k;
    const int flags = (e.pointFlag ? 1 : 0) | (e.mirrored ? 2 : 0) | (e.text ? 4 : 0) | (e.block ? 8 : 0) |
                      (e.round ? 16 : 0) | (anchor << 5);
    for (double d : {e.box.xmin, e.box.ymin, e.box.xmax, e.box.ymax, e.rotation, e.xScale, e.radius,
                     static_cast<double>(flags)})
        v.push_back(d);
    return v;
}

// The rigid values and the boxes read before the steps so far (whether
// read, then the box, for each step), so that a resumed run checks them.
std::vector<double> WithStepBoxes(std::vector<double> values, const TEntity& e)
{
    if (values.empty())
        return values;
    for (size_t k = 0; k < 3; ++k) {
        const TPlaneBox& b = e.stepBox[k];
        for (double d : {e.hasStepBox[k] ? 1.0 : 0.0, b.x0, b.y0, b.x1, b.y1})
            values.push_back(d);
    }
    return values;
}

// Steps: 0 move, 1 rotate, 2 scale, each marked before it is made; the
// fallback takes a refused one on. A step whose call timed out may still
// be made: none is sent after it, neither here nor by the fallback. A
// body's box is read before each step (the mark's read where one is
// kept), so that its read-back checks every step.
TStepsEnd TDwgWalk::RigidSteps(TEntity& e, int first)
{
    const std::vector<double> values = keep_ ? RigidValues(e) : std::vector<double>();
    int step = first;
    try {
        for (; step < 3; ++step) {
            if ((step == 1 && !e.rotate) || (step == 2 && !e.scale))
                continue;
            double box[4];
            const size_t at = static_cast<size_t>(step);
            bool read = false;
            if (step == 0 && !e.resumed && !keep_) {
                e.stepBox[0] = {e.box.xmin, e.box.ymin, e.box.xmax, e.box.ymax};
                e.hasStepBox[0] = true;
            } else if (keep_ || !e.pointFlag) {
                read = ReadBox(e, box);
                if (!e.pointFlag) {
                    e.stepBox[at] = {box[0], box[1], box[2], box[3]};
                    e.hasStepBox[at] = read;
                }
            }
            MarkWith(e, TMarkPath::Rigid, step, read ? &box : nullptr, WithStepBoxes(values, e));
            e.changed = true;
            if (step == 0)
                e.obj->Call("Move", {e.from, e.to});
            else if (step == 1)
                e.obj->Call("Rotate", {e.to, -e.fitRotation * std::numbers::pi / 180});
            else
                e.obj->Call("ScaleEntity", {e.to, e.fitScale});
        }
    } catch (const std::exception& x) {
        if (TimedOut(x))
            return TStepsEnd::Unknown;
        // The fallback makes this step and the rest in one program.
        for (size_t k = static_cast<size_t>(step); k < 3; ++k)
            e.hasStepBox[k] = false;
        Mark(e, TMarkPath::Queued, step, true, values);
        if (QueueFallback(e, step))
            return TStepsEnd::Queued;
        return step == first ? TStepsEnd::Refused : TStepsEnd::Unknown;
    }
    try {
        e.obj->Call("Update");
    } catch (const std::exception&) {
    }
    return TStepsEnd::Made;
}

// Read back after the rigid steps, in as few calls as the kind allows: an
// anchored entity by its anchor (a text's and block's rotation, a block's
// scale, a circle's radius beside it), any other by its box, which must lie
// in the transformed old box and be no smaller than the turn leaves it.
bool TDwgWalk::AsTransformed(TEntity& e)
{
    if (e.resumed)
        return false;  // an older mark keeps nothing to check its entity against
    const double turn = e.rotate ? -e.fitRotation * std::numbers::pi / 180 : 0;
    const double scale = e.scale ? e.fitScale : 1;
    try {
        if (e.pointFlag) {
            const TVariant p = e.obj->Get(e.anchor);
            if (!(std::hypot(PointCoord(p, 0) - e.newY, PointCoord(p, 1) - e.newX) <= kPlaceBound))
                return false;
            if (e.text || e.block) {
                const double rotation = e.obj->Get("Rotation").AsDouble();
                const double own = e.mirrored ? -turn : turn;
                if (!(std::fabs(std::remainder(rotation - e.rotation - own, 2 * std::numbers::pi)) <= 1e-9))
                    return false;
            }
            if (e.block && !(std::fabs(e.obj->Get("XScaleFactor").AsDouble() - e.xScale * scale) <=
                             1e-9 * std::fabs(e.xScale * scale)))
                return false;
            if (e.round && e.radius > 0)
                return std::fabs(e.obj->Get("Radius").AsDouble() - e.radius * scale) <= kPlaceBound;
            // A scaled text's far end where its height read back puts it.
            if (e.text && e.textHeight > 0)
                return std::fabs(e.obj->Get("Height").AsDouble() / e.textHeight - scale) * e.textReach <= kPlaceBound;
            return true;
        }
        double now[4];
        if (!ReadBox(e, now))
            return false;
        const TBox& b = e.box;
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (double x : {b.xmin, b.xmax})
            for (double y : {b.ymin, b.ymax}) {
                const TPlanePoint q = RigidImage(e, x, y, e.srcE, e.srcN, e.dstE, e.dstN);
                lo[0] = std::min(lo[0], q.x);
                lo[1] = std::min(lo[1], q.y);
                hi[0] = std::max(hi[0], q.x);
                hi[1] = std::max(hi[1], q.y);
            }
        const double w = b.xmax - b.xmin, h = b.ymax - b.ymin;
        const double c = std::fabs(std::cos(turn)), s = std::fabs(std::sin(turn));
        const double least[2] = {scale * (w * c - h * s), scale * (h * c - w * s)};
        for (int k = 0; k < 2; ++k) {
            if (!(now[k] >= lo[k] - kPlaceBound && now[k + 2] <= hi[k] + kPlaceBound))
                return false;
            if (!(now[k + 2] - now[k] >= least[k] - kPlaceBound))
                return false;
        }
        return StepsHeld(e, {now[0], now[1], now[2], now[3]});
    } catch (const std::exception&) {
        return false;
    }
}

// Each step checked on the boxes read before it and before the next one
// (after the last: the box read back); a step whose box was not read (made
// by an interrupted run or the fallback) only by the whole check above.
bool TDwgWalk::StepsHeld(const TEntity& e, const TPlaneBox& last)
{
    const TPlanePoint pivot{e.dstE, e.dstN};
    int previous = -1;
    for (int step = 0; step <= 3; ++step) {
        if ((step == 1 && !e.rotate) || (step == 2 && !e.scale))
            continue;
        if (previous >= 0 && e.hasStepBox[static_cast<size_t>(previous)] &&
            (step == 3 || e.hasStepBox[static_cast<size_t>(step)])) {
            const TPlaneBox& before = e.stepBox[static_cast<size_t>(previous)];
            const TPlaneBox& after = step == 3 ? last : e.stepBox[static_cast<size_t>(step)];
            const bool held = previous == 0   ? MoveHeld(before, after, e.dstE - e.srcE, e.dstN - e.srcN)
                              : previous == 1 ? TurnHeld(before, after, pivot, -e.fitRotation * std::numbers::pi / 180)
                                              : ScaleHeld(before, after, pivot, e.fitScale);
            if (!held)
                return false;
        }
        previous = step;
    }
    return true;
}

// False when the entity's handle cannot be read (nothing queued).
bool TDwgWalk::QueueFallback(TEntity& e, int firstStep)
{
    std::string handle;
    try {
        handle = e.obj->Get("Handle").AsString();
    } catch (const std::exception&) {
        return false;
    }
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
    queued_.push_back(e);
    return true;
}

// Texts are placed by their own points, as the DXF transformer places
// them: a left-aligned one by its insertion point, an aligned or fitted one
// (alignment 3, 5) by both, any other by its alignment point. A block's
// attributes are placed each so, not by their offset from the block's
// anchor. False when they cannot be read.
bool TDwgWalk::OwnTextPoints(TEntity& e, std::vector<TOwnText>& texts)
{
    auto add = [&](const TAutoObjectPtr& obj, int alignment) {
        TOwnText t{obj, {}};
        if (alignment != 3 && alignment != 5)
            t.points.push_back({alignment == 0 ? "InsertionPoint" : "TextAlignmentPoint"});
        else
            t.points = {{"InsertionPoint"}, {"TextAlignmentPoint"}};
        for (TOwnPoint& p : t.points) {
            const TVariant v = obj->Get(p.member);
            p.x = PointCoord(v, 0);
            p.y = PointCoord(v, 1);
            p.z = PointCoord(v, 2);
            callback_(p.y, p.x, p.newX, p.newY);
        }
        texts.push_back(t);
    };
    try {
        if (e.text) {
            int alignment = 0;
            try {
                alignment = e.obj->Get("Alignment").AsInt();
            } catch (const std::exception&) {
            }
            // The others are placed by their anchor.
            if (alignment == 3 || alignment == 5)
                add(e.obj, alignment);
            return true;
        }
        if (!e.obj->Get("HasAttributes").AsBool())
            return true;
        const TVariant list = e.obj->Call("GetAttributes");
        for (const TVariant& item : list.AsArray().items) {
            const TAutoObjectPtr a = item.AsObject();
            add(a, a->Get("Alignment").AsInt());
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Written after the entity's own steps and read back: false when a point
// raised or is not where it was put (2 mm).
bool TDwgWalk::PlaceOwnTextPoints(const std::vector<TOwnText>& texts)
{
    constexpr double kBound = 0.002;
    try {
        for (const TOwnText& t : texts)
            for (const TOwnPoint& p : t.points) {
                TVariant v;
                vmMakePoint(v, p.newY, p.newX, p.z);
                t.obj->Put(p.member, v);
            }
        for (const TOwnText& t : texts)
            for (const TOwnPoint& p : t.points) {
                const TVariant v = t.obj->Get(p.member);
                if (!(std::fabs(PointCoord(v, 0) - p.newY) <= kBound && std::fabs(PointCoord(v, 1) - p.newX) <= kBound))
                    return false;
            }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TLeftEntities LastLeft;
TLeftEntities LastWrong;
int LastChanged = 0;

} // namespace

const TLeftEntities& LastDwgWalkLeftEntities()
{
    return LastLeft;
}

const TLeftEntities& LastDwgWalkWrongEntities()
{
    return LastWrong;
}

int LastDwgWalkChangedEntities()
{
    return LastChanged;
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
    LastWrong = {};
    LastChanged = 0;
    TDwgWalk walk(CancelFile, ProcessXrefs, ProcessImages, NoRotateUnrotatedText, NoRotateUnrotatedSymbol,
                  NoScaleSymbol, Callback, Run);
    struct TKeepLeft {
        TDwgWalk& walk;
        ~TKeepLeft()
        {
            LastLeft = walk.left_;
            LastWrong = walk.wrong_;
            LastChanged = walk.changed_;
        }
    } keep{walk};
    return walk.Run();
}
