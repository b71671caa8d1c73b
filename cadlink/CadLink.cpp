/*
 * Routes the link's calls through a replaceable TCadLinkCalls. CadLinkCalls returns the installed
 * object or the built-in TVelmorLink, and each vm* wrapper forwards to it. Most base-class methods
 * just call the matching vm* routine, so overriding them changes only what an implementation
 * records. MicroStation raster placements are read and written through the RasterManager's Rasters
 * collection, and every write is checked by reading it back.
 */
#include "cadlink/CadLink.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/CadSelectionExport.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/picks/CadPicks.h"
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadInHostRequest.h"
#include "cadlink/walkers/DgnRun.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "foundation/Errors.h"
#include "foundation/NvLang.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The link of CadLinkState.h.
class TVelmorLink final : public TCadLinkCalls {
public:
    void EnsureConnected() override
    {
        // First drops a program that has ended. Then, only when no platform is set, it runs the
        // first connection and closes the link again if that succeeded, leaving the platform
        // known.
        vmForgetEndedProgram();
        if (vmState.Platform == cpNone && vmInitialize())
            vmCloseLink();
    }
    int Platform() const override { return vmState.Platform; }
    int GetPoint(const std::string& Prompt, double& X, double& Y, double& Z) override
    {
        return vmpicks::GetPoint(Prompt, X, Y, Z);
    }
    int GetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2) override
    {
        return vmpicks::GetRectangle(Prompt, X1, Y1, X2, Y2);
    }
    int ZoomToPoint(const std::string& Prompt, double X, double Y, double Z) override
    {
        return vmpicks::ZoomToPoint(Prompt, X, Y, Z);
    }
    void ExportCadSelection(std::string& FileName) override { vmExportCadSelection(FileName); }
};

TVelmorLink gVelmorLink;

// The raster collection of MicroStation's object model.
TAutoObjectPtr MstnRasters()
{
    // The collection is walked from the application on every call, and nothing is cached.
    return vmState.App.AsObject()->Get("RasterManager").AsObject()->Get("Rasters").AsObject();
}

TAutoObjectPtr MstnGeoReference(int Index)
{
    return MstnRasters()
        ->Call("Item", {TVariant(std::int32_t(Index))})
        .AsObject()
        ->Get("GeoReferenceInformation")
        .AsObject();
}
// The installed implementation, which is not owned; null selects gVelmorLink.
TCadLinkCalls* gCalls = nullptr;

} // namespace

void SetCadLinkCalls(TCadLinkCalls* calls)
{
    gCalls = calls;
}

TCadLinkCalls& CadLinkCalls()
{
    return gCalls ? *gCalls : static_cast<TCadLinkCalls&>(gVelmorLink);
}

void vmEnsureConnected()
{
    CadLinkCalls().EnsureConnected();
}

bool vmCallEndedByUser()
{
    return vmState.CallEndedByUser;
}

int vmPlatform()
{
    return CadLinkCalls().Platform();
}

int vmGetPoint(const std::string& Prompt, double& X, double& Y, double& Z)
{
    X = Y = Z = 0;
    return CadLinkCalls().GetPoint(Prompt, X, Y, Z);
}

int vmGetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    return CadLinkCalls().GetRectangle(Prompt, X1, Y1, X2, Y2);
}

int vmZoomToPoint(const std::string& Prompt, double X, double Y, double Z)
{
    return CadLinkCalls().ZoomToPoint(Prompt, X, Y, Z);
}

void ExportCadSelection(std::string& FileName)
{
    CadLinkCalls().ExportCadSelection(FileName);
}

// ---- The drawing transformation's calls of the link itself ----

TCadRouteInfo TCadLinkCalls::RouteInfo()
{
    const TCadLinkState& s = vmState;
    TCadRouteInfo info;
    info.VersionCode = s.VersionCode;
    // The MicroStation version is set only on V8: the cached CadVersion when positive, otherwise
    // read now. Other platforms give 0.
    info.MsVersion = s.Platform == cpMicroStation8 ? (s.CadVersion > 0 ? s.CadVersion : vmGetCadVersion()) : 0;
    info.AppName = s.CadName;
    info.UseAxAuto = s.UseOle;
    info.UseVba = s.UseVba;
    info.PreferVba = s.PreferVba;
    return info;
}

bool TCadLinkCalls::OpenLink()
{
    return vmOpenLink();
}

void TCadLinkCalls::CloseLink()
{
    vmCloseLink();
}

bool TCadLinkCalls::Reached()
{
    // The link is closed at the end only when OpenLink returned true.
    const bool opened = OpenLink();
    bool reached = vmState.Connected;
    if (!reached && vmState.UseOle) {
        // A program with no drawing open answers all the same (a list run
        // opens its own drawings; a single run says what is missing).
        TVariant app;
        try {
            vmOpenCadApplication("", app);
        } catch (const std::exception&) {
            app = TVariant();
        }
        // An exception from vmOpenCadApplication counts as not reached. Otherwise reached means
        // the variant holds an object.
        reached = app.Type() == TVarType::Object;
    }
    if (opened)
        CloseLink();
    return reached;
}

int TCadLinkCalls::GetCadObjects()
{
    return vmGetCadObjects();
}

bool TCadLinkCalls::TestServer()
{
    return vmTestServer();
}

TDllRequest TCadLinkCalls::RunDllFunc(const std::string& LibName, const std::string& FuncName, const std::string& Param)
{
    return vmRunDllFunc(LibName, FuncName, Param);
}

int TCadLinkCalls::CadProcessId()
{
    TWindowHandle window = 0;
    try {
        // The handle is read from the object model only for the AutoCAD family with an object in
        // App. A failed read leaves 0.
        if (vmState.UseOle && vmState.App.AsObjectOrNull() &&
            (vmState.Platform == cpAutoCad || vmState.Platform == cpIntelliCad))
            window = static_cast<TWindowHandle>(vmState.App.AsObject()->Get("Hwnd").AsInt64());
    } catch (const std::exception&) {
        window = 0;
    }
    // On MicroStation the top window is found by class instead.
    if (window == 0 && (vmState.Platform == cpMicroStation7 || vmState.Platform == cpMicroStation8))
        window = FindWindow("MstnTop", "");
    TWindowInfo info;
    // Gives the pid from the window's session record, or 0 when there is no window or no record.
    return window != 0 && GetSessionWindow(window, info) ? static_cast<int>(info.pid) : 0;
}

std::string TCadLinkCalls::ActiveDrawingName()
{
    std::string name;
    vmGetActiveDrawingName(name);
    return name;
}

int TCadLinkCalls::OpenDrawing(const std::string& Path)
{
    return vmOpenDrawing(Path);
}

bool TCadLinkCalls::SaveAndCloseDrawing(const std::string& Path, std::string& Reason)
{
    return vmSaveAndCloseDrawing(Path, Reason);
}

bool TCadLinkCalls::StartCancelHelper(const std::string& Title, const std::string& ButtonCaption,
                                      const std::string& OperationFile, const std::string& CancelFile,
                                      const TCancelHelperOwner& Owner)
{
    return vmStartCancelHelper(Title, ButtonCaption, OperationFile, CancelFile, false, Owner);
}

void TCadLinkCalls::SetBatchMode(bool On)
{
    vmSetBatchMode(On);
}

int TCadLinkCalls::SendCommand(const std::string& Text)
{
    return vmSendCommand(Text);
}

int TCadLinkCalls::RunVbaMacro(const std::string& Macro)
{
    return vmRunVbaMacro(Macro);
}

std::string TCadLinkCalls::LastVbaMacroError()
{
    return vmLastVbaMacroError();
}

bool TCadLinkCalls::RecordedDrawingRun(TDrawingRun& Run)
{
    // MicroStation V8 keeps the record in the active model. Other platforms use the drawing-run
    // routines.
    if (vmState.Platform == cpMicroStation8)
        return vmReadActiveDgnRun(Run);
    return vmReadDrawingRun(Run);
}

void TCadLinkCalls::WriteRecordedDrawingRun(const TDrawingRun& Run)
{
    if (vmState.Platform == cpMicroStation8)
        vmWriteActiveDgnRun(Run);
    else
        vmWriteDrawingRun(Run);
}

void TCadLinkCalls::RemoveRecordedDrawingRun()
{
    if (vmState.Platform == cpMicroStation8)
        vmRemoveActiveDgnRun();
    else
        vmRemoveDrawingRun();
}

bool TCadLinkCalls::TransformDwg(const TWalkOptions& o, TPointCallback Callback)
{
    return TransformActiveDwgByCom(o.CancelFile, o.ProcessXrefs, o.ProcessImages, o.NoRotateUnrotatedText,
                                   o.NoRotateUnrotatedSymbol, o.NoScaleSymbol, Callback, o.Run);
}

bool TCadLinkCalls::TransformDgn(const TWalkOptions& o, const std::string& ProgressText, TPointCallback Callback)
{
    return TransformActiveDgnByCom(o.CancelFile, o.ProcessXrefs, o.ProcessImages, o.NoRotateUnrotatedText,
                                   o.NoRotateUnrotatedSymbol, o.NoScaleSymbol, ProgressText, Callback, o.Run);
}

TMacroRun TCadLinkCalls::RunDgnTransformMacro(const std::string& File, bool Pass, const TDgnMacroOptions& Options)
{
    return BuildDgnTransformMacro(File, Pass, Options);
}

int TCadLinkCalls::ListRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>& LeftOut)
{
    return CadLinkGui().ListRasters(List, LeftOut);
}

int TCadLinkCalls::RasterReferenceCount()
{
    // The count is read from the collection on each call.
    return MstnRasters()->Get("Count").AsInt();
}

TRasterReference TCadLinkCalls::GetRasterReference(int Index)
{
    TAutoObjectPtr geo = MstnGeoReference(Index);
    const std::vector<double> origin = geo->Get("Origin").AsDoubles();
    const std::vector<double> extent = geo->Get("Extent").AsDoubles();
    // Origin and extent each need X and Y. A two-number origin gets Z of 0.
    if (origin.size() < 2 || extent.size() < 2)
        throw EAutoError(aeTypeMismatch, "A point of two numbers expected");
    TRasterReference r;
    r.OriginX = origin[0];
    r.OriginY = origin[1];
    r.OriginZ = origin.size() > 2 ? origin[2] : 0;
    r.ExtentX = extent[0];
    r.ExtentY = extent[1];
    r.Rotation = geo->Get("Rotation").AsDouble();
    return r;
}

void TCadLinkCalls::SetRasterReference(int Index, const TRasterReference& r)
{
    TAutoObjectPtr geo = MstnGeoReference(Index);
    // Origin with Z, extent and rotation are written in this order, then read back below.
    geo->Put("Origin", TVariant::DoubleArray({r.OriginX, r.OriginY, r.OriginZ}));
    geo->Put("Extent", TVariant::DoubleArray({r.ExtentX, r.ExtentY}));
    geo->Put("Rotation", TVariant(r.Rotation));
    // Read back: its corners within 2 mm of the placement written.
    constexpr double kBound = 0.002;
    bool placed = false;
    try {
        const TRasterReference back = GetRasterReference(Index);
        // reach is the longer extent in absolute value, so extents 100 and -50 give 100.
        const double reach = std::max(std::fabs(r.ExtentX), std::fabs(r.ExtentY));
        // Origin and extent must each be within 0.002 per axis; origin Z is not compared. The
        // rotation difference is wrapped by remainder into [-pi, pi], so a full turn counts as
        // none. That difference times reach must also stay within 0.002: 0.00001 rad times 100
        // gives 0.001, which is accepted.
        placed = std::fabs(back.OriginX - r.OriginX) <= kBound && std::fabs(back.OriginY - r.OriginY) <= kBound &&
                 std::fabs(back.ExtentX - r.ExtentX) <= kBound && std::fabs(back.ExtentY - r.ExtentY) <= kBound &&
                 std::fabs(std::remainder(back.Rotation - r.Rotation, 2 * std::numbers::pi)) * reach <= kBound;
    } catch (const std::exception&) {
    }
    // A read-back that throws counts as a misplaced raster. The translated not-placed error names
    // the index.
    if (!placed)
        throw EDorvikError(FormatMessageText(
            GetTranslatedMessage("msgRasterNotPlaced", "Odnośnik rastrowy %s nie znalazł się w miejscu z transformacji"),
            {std::to_string(Index)}));
}
