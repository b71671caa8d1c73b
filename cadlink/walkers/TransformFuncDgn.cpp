// The active-model walker of MicroStation from V8 on.
#include "cadlink/channels/MstnObjects.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/model/MstnElementType.h"
#include "cadlink/walkers/DgnRun.h"
#include "cadlink/walkers/TransformFuncCallback.h"
#include "foundation/Geometry.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

const char* const kCriteriaProgId = "MicroStationDGN.ElementScanCriteria";

bool IsVertexType(int type)
{
    return type == mstLine || type == mstLineString || type == mstShape || type == mstCurve ||
           type == mstPointString;
}

class TDgnWalk {
public:
    TDgnWalk(TAutoObjectPtr model, bool noRotText, bool noRotSymbol, bool noScaleSymbol, TPointCallback callback,
             const TDrawingRun& run)
        : model_(std::move(model)), noRotText_(noRotText), noRotSymbol_(noRotSymbol), noScaleSymbol_(noScaleSymbol),
          callback_(callback), run_(run)
    {
    }
    // The model's record of the run: false when nothing is left to walk.
    bool BeginRecord(const TAutoObjectPtr& criteria);
    // Once every element was walked: the marks and the record removed.
    void EndRecord(const TAutoObjectPtr& criteria);
    // False when the element was left untransformed.
    bool Element(TAutoObject& element);
    TGuardedCallback& Callback() { return callback_; }

private:
    TPointWrite Vertices(TAutoObject& element);
    bool OriginPath(TAutoObject& element, int type);
    void Rewrite(TAutoObject& element);
    TDrawingRunStore Store(const TAutoObjectPtr& criteria);
    bool ClearMarks(const TAutoObjectPtr& criteria);

    TAutoObjectPtr model_;
    bool noRotText_, noRotSymbol_, noScaleSymbol_;
    TGuardedCallback callback_;
    TDrawingRun run_;
    bool keep_ = false;    // the model keeps the record of this run
    bool resume_ = false;  // it carried the record of this transformation: marks count
    bool marked_ = false;  // an element took a mark
};

TDrawingRunStore TDgnWalk::Store(const TAutoObjectPtr& criteria)
{
    return {[this](TDrawingRun& run) { return vmReadDgnRun(*model_, run); },
            [this](const TDrawingRun& run) { vmWriteDgnRun(*model_, run); },
            [this] { vmRemoveDgnRun(*model_); },
            [this, criteria] { return ClearMarks(criteria); }};
}

bool TDgnWalk::BeginRecord(const TAutoObjectPtr& criteria)
{
    const TRunStart start = BeginDrawingRun(run_, Store(criteria));
    keep_ = start == TRunStart::New || start == TRunStart::Resume;
    resume_ = start == TRunStart::Resume;
    return start != TRunStart::Nothing;
}

void TDgnWalk::EndRecord(const TAutoObjectPtr& criteria)
{
    if (keep_)
        EndDrawingRun(run_, Store(criteria));
}

// False when a mark stayed on an element.
bool TDgnWalk::ClearMarks(const TAutoObjectPtr& criteria)
{
    bool cleared = true;
    try {
        TAutoObjectPtr enumerator = MstnScan(*model_, criteria);
        while (MstnMoveNext(*enumerator)) {
            try {
                ClearDgnElementMark(*MstnCurrent(*enumerator));
            } catch (const std::exception&) {
                cleared = false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return cleared;
}

// The element's one change, with the run's mark on it. A mark refused
// before any element took one leaves the walk without a record; later it
// leaves the element unchanged (an unmarked move would be made again).
void TDgnWalk::Rewrite(TAutoObject& element)
{
    if (keep_) {
        try {
            SetDgnElementMark(element, run_.Id);
            marked_ = true;
        } catch (const std::exception&) {
            if (marked_ || resume_)
                throw;
            keep_ = false;
            vmRemoveDgnRun(*model_);
        }
    }
    MstnRewrite(element);
}

std::vector<TMstnPoint> ReadVertices(TAutoObject& element)
{
    try {
        return MstnVertexList(element);
    } catch (const std::exception&) {
        return MstnGetVertices(element);
    }
}

std::vector<TPlanePoint> PlanePoints(const std::vector<TMstnPoint>& v)
{
    std::vector<TPlanePoint> out;
    for (const TMstnPoint& p : v)
        out.push_back({p.x, p.y});
    return out;
}

// Every new vertex is computed before any is written. Once one is set the
// element is never moved another way: when a later call fails, the model's
// copy decides whether it holds the new vertices.
TPointWrite TDgnWalk::Vertices(TAutoObject& element)
{
    std::vector<TMstnPoint> v;
    try {
        v = ReadVertices(element);
    } catch (const std::exception&) {
        return TPointWrite::Untouched;
    }
    const std::vector<TPlanePoint> old = PlanePoints(v);
    for (size_t k = v.size(); k-- > 0;) {
        double nx = 0, ny = 0;
        callback_(v[k].y, v[k].x, nx, ny);
        v[k].x = ny;
        v[k].y = nx;
    }
    bool written = false;
    try {
        for (size_t k = v.size(); k-- > 0;) {
            MstnSetVertex(element, static_cast<int>(k), v[k]);
            written = true;
        }
        Rewrite(element);
        return TPointWrite::Done;
    } catch (const std::exception&) {
        if (!written)
            return TPointWrite::Untouched;
    }
    try {
        TAutoObjectPtr stored = MstnElementById(*model_, MstnElementId(element));
        const THeld held = HeldPoints(PlanePoints(ReadVertices(*stored)), old, PlanePoints(v));
        return held == THeld::New ? TPointWrite::Done : TPointWrite::Failed;
    } catch (const std::exception&) {
        return TPointWrite::Failed;
    }
}

bool TDgnWalk::OriginPath(TAutoObject& element, int type)
{
    bool rotate = true, scale = true, hasOrigin = true, orientation = false;
    switch (type) {
    case mstText:
    case mstTextNode:
    case mstTag:
        orientation = noRotText_;
        scale = false;
        break;
    case mstCellHeader:
    case mstSharedCell:
        orientation = noRotSymbol_;
        if (noScaleSymbol_)
            scale = false;
        break;
    case mstEllipse:
    case mstArc:
        break;
    default:
        hasOrigin = false;
    }
    TMstnPoint origin;
    if (hasOrigin) {
        origin = MstnOrigin(element);
        if (orientation) {
            const std::array<double, 9> m = MstnOrientation(element);
            if (std::fabs(static_cast<double>(ArcTan2(m[4], m[3])) - std::numbers::pi / 2) < 1e-10)
                rotate = false;
        }
    }
    if ((type == mstCellHeader || type == mstSharedCell) && (!rotate || !scale)) {
        const std::string name = MstnCellName(element);
        if (name.empty() || name.rfind('*', 0) == 0 ||
            (!vmState.InHost && name.rfind("DWG Hatch:", 0) == 0)) {
            rotate = true;
            scale = true;
        }
    }
    double step = 10.0;
    if (!hasOrigin) {
        TMstnPoint low, high;
        MstnRange(element, low, high);
        step = ((high.x - low.x) + (high.y - low.y)) / 4;
        if (!(step > 0))
            return true;  // nothing to place
        origin = {(low.x + high.x) / 2, (low.y + high.y) / 2, 0};
    }
    double n0x = 0, n0y = 0, n1x = 0, n1y = 0;
    callback_(origin.y, origin.x, n0x, n0y);
    if (rotate || scale)
        callback_(origin.y + step, origin.x, n1x, n1y);
    if (rotate)
        MstnRotateAbout(element, origin, -static_cast<double>(ArcTan2(n1y - n0y, n1x - n0x)));
    if (scale)
        MstnScaleAbout(element, origin, static_cast<double>(PointDistance(n0x, n0y, n1x, n1y)) / step);
    MstnMoveBy(element, {n0y - origin.x, n0x - origin.y, 0});
    Rewrite(element);
    return true;
}

bool TDgnWalk::Element(TAutoObject& element)
{
    // Moved by the interrupted run, mark and geometry in one Rewrite.
    if (resume_ && DgnElementMarked(element, run_.Id))
        return true;
    try {
        const int type = MstnElementTypeCode(element);
        if (IsVertexType(type)) {
            const TPointWrite vertices = Vertices(element);
            if (vertices != TPointWrite::Untouched)
                return vertices == TPointWrite::Done;
        }
        return OriginPath(element, type);
    } catch (const std::exception&) {
        return false;
    }
}

TAutoObjectPtr ScanCriteria(TMstnApplication& app)
{
    try {
        return app.CreateObjectInMicroStation(kCriteriaProgId);
    } catch (const std::exception&) {
        return CreateAutoObject(kCriteriaProgId);
    }
}

} // namespace

bool TransformActiveDgnByCom(const std::string& CancelFile, bool, bool, bool NoRotateUnrotatedText,
                             bool NoRotateUnrotatedSymbol, bool NoScaleSymbol,
                             const std::string& ProgressText, TPointCallback Callback, const TDrawingRun& Run)
{
    TMstnApplication app = TMstnApplication::FromLink();
    TAutoObjectPtr criteria = ScanCriteria(app);
    MstnConfigureCriteria(*criteria);
    TAutoObjectPtr model = app.Model(0);
    TDgnWalk walk(model, NoRotateUnrotatedText, NoRotateUnrotatedSymbol, NoScaleSymbol, Callback, Run);
    const bool walking = walk.BeginRecord(criteria);
    app.ShowStatus(ProgressText);
    int failures = 0;
    bool complete = false;
    try {
        TAutoObjectPtr enumerator = MstnScan(*model, criteria);
        int count = 0;
        bool more = walking;
        while (more && (more = MstnMoveNext(*enumerator))) {
            ++count;
            if (count % 100 == 0 && CancelFileExists(CancelFile))
                break;
            TAutoObjectPtr element;
            try {
                element = MstnCurrent(*enumerator);
            } catch (const std::exception&) {
            }
            if (!element || !walk.Element(*element))
                ++failures;
        }
        complete = !more;
    } catch (const TCallbackAbort&) {
        // Ends the walk as a cancel does; the error passes on below.
    }
    // A walk that went through leaves nothing of ours in the design; one
    // stopped on its way leaves the record for the next run to finish.
    if (complete)
        walk.EndRecord(criteria);
    try {
        app.ShowStatus("");
    } catch (const std::exception&) {
    }
    walk.Callback().RethrowError();
    return failures == 0;
}
