/*
 * Thin wrappers over the MicroStation automation objects. TMstnApplication holds the application
 * object and asks it for names, ids, models and status, while the free functions read and change
 * elements, models and enumerators. Points, rotation matrices and XData are converted between
 * variants and plain C++ values, and a value of the wrong shape raises EAutoError. Walking a model
 * takes MstnScan, then MstnMoveNext, and only after it returns true, MstnCurrent.
 */
#include "cadlink/channels/MstnObjects.h"

#include "cadlink/link/CadLinkState.h"

namespace {

// Needs at least three doubles, and any beyond the third are ignored. For example, {1, 2, 3, 4}
// gives (1, 2, 3).
TMstnPoint PointOf(const TVariant& v)
{
    const std::vector<double> d = v.AsDoubles();
    if (d.size() < 3)
        throw EAutoError(aeTypeMismatch, "Point3d expected");
    return {d[0], d[1], d[2]};
}

TVariant PointValue(const TMstnPoint& p)
{
    return TVariant::DoubleArray({p.x, p.y, p.z});
}

// One item that is not a point throws, and the whole list is lost.
std::vector<TMstnPoint> PointsOf(const TVariant& v)
{
    std::vector<TMstnPoint> points;
    for (const TVariant& item : v.AsArray().items)
        points.push_back(PointOf(item));
    return points;
}

} // namespace

// A null application throws aeNotRunning, so every TMstnApplication holds a non-null app_.
TMstnApplication::TMstnApplication(TAutoObjectPtr app) : app_(std::move(app))
{
    if (!app_)
        throw EAutoError(aeNotRunning, "no MicroStation application");
}

TMstnApplication TMstnApplication::FromLink()
{
    // A supplied application is not kept as the last interface.
    if (vmState.LastAppInterface)
        return TMstnApplication(vmState.LastAppInterface);
    // When App holds no object, the null pointer makes the constructor throw.
    return TMstnApplication(vmState.App.Type() == TVarType::Object ? vmState.App.AsObject() : nullptr);
}

std::string TMstnApplication::ActiveDesignFileName()
{
    return app_->Get("ActiveDesignFile").AsObject()->Get("FullName").AsString();
}

std::int64_t TMstnApplication::ElementIdFromText(const std::string& text)
{
    return app_->Call("DLongFromString", {text}).AsInt64();
}

std::string TMstnApplication::ElementIdText(std::int64_t id)
{
    return app_->Call("DLongToString", {id}).AsString();
}

// Zero stands for the active model. Any other value is passed to
// MdlGetModelReferenceFromModelRefP.
TAutoObjectPtr TMstnApplication::Model(std::int64_t modelRefP)
{
    if (modelRefP != 0)
        return app_->Call("MdlGetModelReferenceFromModelRefP", {modelRefP}).AsObject();
    return app_->Get("ActiveModelReference").AsObject();
}

TAutoObjectPtr TMstnApplication::CreateObjectInMicroStation(const std::string& progId)
{
    return app_->Call("CreateObjectInMicroStation", {progId}).AsObject();
}

void TMstnApplication::SetBatchMode(bool on)
{
    app_->Call("SetBatchMode", {on});
}

void TMstnApplication::ShowStatus(const std::string& text)
{
    app_->Call("ShowStatus", {text});
}

TAutoObjectPtr MstnElementById(TAutoObject& model, std::int64_t id)
{
    return model.Call("GetElementByID", {id}).AsObject();
}

TAutoObjectPtr MstnElementAtFilePos(TAutoObject& model, std::int32_t filePos)
{
    return model.Call("GetElementByFilePosition", {filePos}).AsObject();
}

std::int64_t MstnElementId(TAutoObject& element)
{
    return element.Get("ID").AsInt64();
}

std::int32_t MstnElementFilePos(TAutoObject& element)
{
    return element.Get("FilePosition").AsInt();
}

void MstnConfigureCriteria(TAutoObject& criteria)
{
    criteria.Call("ExcludeNonGraphical");
}

TAutoObjectPtr MstnScan(TAutoObject& model, const TAutoObjectPtr& criteria)
{
    return model.Call("Scan", {TVariant(criteria)}).AsObject();
}

// Must return true before MstnCurrent is read. A false result ends the walk.
bool MstnMoveNext(TAutoObject& enumerator)
{
    return enumerator.Call("MoveNext").AsBool();
}

TAutoObjectPtr MstnCurrent(TAutoObject& enumerator)
{
    return enumerator.Get("Current").AsObject();
}

// Only the first sub-element is used, and an element without parts throws aeFailed.
std::array<TMstnPoint, 2> MstnFirstPartEnds(TAutoObject& element)
{
    TAutoObjectPtr parts = element.Call("GetSubElements").AsObject();
    if (!MstnMoveNext(*parts))
        throw EAutoError(aeFailed, "the element has no parts");
    TAutoObjectPtr part = MstnCurrent(*parts);
    return {MstnStartPoint(*part), MstnEndPoint(*part)};
}

// Makes one GetVertex call per index from 0 to VertexCount - 1, so a count of 0 or less gives an
// empty list. MstnGetVertices gets the same points in a single call.
std::vector<TMstnPoint> MstnVertexList(TAutoObject& element)
{
    const std::int32_t count = element.Get("VertexCount").AsInt();
    std::vector<TMstnPoint> points;
    for (std::int32_t i = 0; i < count; ++i)
        points.push_back(PointOf(element.Call("GetVertex", {i})));
    return points;
}

std::vector<TMstnPoint> MstnGetVertices(TAutoObject& element)
{
    return PointsOf(element.Call("GetVertices"));
}

void MstnSetVertex(TAutoObject& element, int index, const TMstnPoint& p)
{
    element.Call("SetVertex", {std::int32_t(index), PointValue(p)});
}

TMstnPoint MstnOrigin(TAutoObject& element)
{
    return PointOf(element.Get("Origin"));
}

// The first nine doubles are copied in the order they come. Fewer than nine throws aeTypeMismatch.
std::array<double, 9> MstnOrientation(TAutoObject& element)
{
    const std::vector<double> d = element.Get("Rotation").AsDoubles();
    if (d.size() < 9)
        throw EAutoError(aeTypeMismatch, "Matrix3d expected");
    std::array<double, 9> m{};
    for (size_t i = 0; i < 9; ++i)
        m[i] = d[i];
    return m;
}

TMstnPoint MstnStartPoint(TAutoObject& element)
{
    return PointOf(element.Get("StartPoint"));
}

TMstnPoint MstnEndPoint(TAutoObject& element)
{
    return PointOf(element.Get("EndPoint"));
}

std::string MstnCellName(TAutoObject& element)
{
    return element.Get("Name").AsString();
}

double MstnTextHeight(TAutoObject& element)
{
    return element.Get("TextHeight").AsDouble();
}

// Low is assigned before High is read, so a failure on High leaves low already changed.
void MstnRange(TAutoObject& element, TMstnPoint& low, TMstnPoint& high)
{
    TAutoObjectPtr range = element.Get("Range").AsObject();
    low = PointOf(range->Get("Low"));
    high = PointOf(range->Get("High"));
}

void MstnRotateAbout(TAutoObject& element, const TMstnPoint& pivot, double radians)
{
    // The pivot and the angle in radians go to Rotate, with two zero angles passed before it.
    element.Call("Rotate", {PointValue(pivot), 0.0, 0.0, radians});
}

void MstnScaleAbout(TAutoObject& element, const TMstnPoint& origin, double factor)
{
    element.Call("ScaleAll", {PointValue(origin), factor});
}

void MstnMoveBy(TAutoObject& element, const TMstnPoint& offset)
{
    element.Call("Move", {PointValue(offset)});
}

void MstnRewrite(TAutoObject& element)
{
    element.Call("Rewrite");
}

// An empty variant gives an empty list. Each item must be a pair of a type and a value. Types 1010
// to 1013 keep an empty text: {1000, "abc"} gives (1000, "abc"), while {1010, point} gives (1010,
// "").
std::vector<TMstnXDatum> MstnGetXData(TAutoObject& owner, const std::string& app)
{
    std::vector<TMstnXDatum> out;
    const TVariant data = owner.Call("GetXData", {app});
    if (data.IsEmpty())
        return out;
    for (const TVariant& item : data.AsArray().items) {
        const TVarArray& pair = item.AsArray();
        if (pair.items.size() < 2)
            throw EAutoError(aeTypeMismatch, "XDatum expected");
        const std::int32_t type = pair.items[0].AsInt();
        // Points (1010 on) are not texts.
        out.push_back({type, type >= 1010 && type <= 1013 ? std::string() : pair.items[1].AsString()});
    }
    return out;
}

bool MstnHasXData(TAutoObject& owner, const std::string& app)
{
    return owner.Call("HasXData", {app}).AsBool();
}

// Each datum is sent as a two-item array [Type, Text]. The whole list replaces the owner's XData
// for app in one SetXData call.
void MstnSetXData(TAutoObject& owner, const std::string& app, const std::vector<TMstnXDatum>& data)
{
    TVarArray items;
    for (const TMstnXDatum& d : data) {
        TVarArray pair;
        pair.items.push_back(TVariant(d.Type));
        pair.items.push_back(TVariant(d.Text));
        items.items.push_back(TVariant::Array(pair));
    }
    owner.Call("SetXData", {app, TVariant::Array(items)});
}

void MstnDeleteXData(TAutoObject& owner, const std::string& app)
{
    owner.Call("DeleteXData", {app});
}
