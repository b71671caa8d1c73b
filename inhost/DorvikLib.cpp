/*
 * Runs one transform for the exported TransformActiveDesign: it checks the parameter file name,
 * attaches the CAD's application to the link, reads the parameters, and finds the process that
 * owns the target window. It then walks the active drawing or design and writes the result file.
 * During the walk, each point or run of points is sent to that window as a WM_COPYDATA record, and
 * the answer comes back to the hidden reply form. The callbacks read the module state set before
 * the walk: TargetWindow, TargetProcess, ReplyForm and BatchRefused. They raise when the form or
 * the process is missing.
 */
#include "inhost/DorvikLib.h"

#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "cadlink/walkers/TransformFunc.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "inhost/TransformProgress.h"
#include "platform/Automation.h"
#include "platform/InHostExport.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Module state of one run.
TWindowHandle TargetWindow = 0;
// The process owning it, the only one whose replies count (0: none).
pid_t TargetProcess = 0;
// Created just before the walk and destroyed by EndRun; outside that span the point callbacks find
// it null and raise.
std::unique_ptr<TTransformProgressFrm> ReplyForm;
// Dorvik refused a many-point request in this run: point by point.
bool BatchRefused = false;
// Running is true from the start of a run until it returns, so a second call that arrives while
// the first is still inside the walk is turned away. RunningParamPath lets that refusal avoid
// writing over the running call's own result file.
bool Running = false;
std::string RunningParamPath;

// A name without folder: no separator, not "." or "..".
bool IsPlainFileName(const std::string& name)
{
    // The name is appended straight to the temp folder, so this keeps the file inside that folder:
    // "p.ini" passes, while "a/b", "..\\x", "." and "" are rejected.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The form and the link, whatever ended the run.
void EndRun()
{
    // Resetting the form destroys its reply window, if one was created.
    ReplyForm.reset();
    // Failures to close the link are swallowed, so EndRun can also be called from a catch block
    // without raising again.
    try {
        vmCloseLink();
    } catch (const std::exception&) {
    }
}

// Returns the walker's own result. An exception from the walker or from a callback propagates to
// the caller.
bool Walk(const TLibraryParams& p, std::int32_t HostPlatform)
{
    // Installs the many-point callback for this walk only; the destructor clears it on every exit,
    // including an exception.
    struct TPointsForm {
        TPointsForm() { SetWalkPointsCallback(RemoteTransformPoints); }
        ~TPointsForm() { SetWalkPointsCallback(nullptr); }
    } pointsForm;
    // Only cpMicroStation8 takes the DGN walker, which also gets the progress text; every other
    // platform goes to the DWG walker.
    if (HostPlatform == cpMicroStation8)
        return TransformActiveDgnByCom(p.CancelFile, p.ProcessXrefs, p.ProcessImages, p.NoRotateUnrotatedText,
                                       p.NoRotateUnrotatedSymbol, p.NoScaleSymbol, p.ProgressText,
                                       RemoteTransformPoint, p.Run);
    return TransformActiveDwgByCom(p.CancelFile, p.ProcessXrefs, p.ProcessImages, p.NoRotateUnrotatedText,
                                   p.NoRotateUnrotatedSymbol, p.NoScaleSymbol, RemoteTransformPoint, p.Run);
}

} // namespace

void AttachHostApplication(std::int32_t Platform, double Version, TAutoObject* App)
{
    // The link's user is installed before any state is set or the link is initialised.
    InHostLinkGuiStartup();
    TCadLinkState& s = vmState;
    s.Platform = Platform;
    // Keeps the integer part when the value is finite and its magnitude is below 1e9, so it fits
    // an int: 24.7 gives 24, -2.7 gives -2, and NaN or 1e12 gives 0.
    s.VersionCode = std::isfinite(Version) && std::fabs(Version) < 1e9 ? static_cast<int>(std::trunc(Version)) : 0;
    // Borrowed for the call: a pointer that does not own the CAD's object.
    const TAutoObjectPtr app(TAutoObjectPtr(), App);
    s.LastAppInterface = app;
    // A null App leaves SuppliedApp an empty variant, but AppSupplied is still set.
    s.SuppliedApp = App ? TVariant(app) : TVariant();
    s.AppSupplied = true;
    s.InHost = true;
    // Runs after every field above is set, because the first connection reads the supplied
    // application from the state.
    vmInitialize();
}

void RemoteTransformPoint(double X, double Y, double& NewX, double& NewY)
{
    if (!ReplyForm || TargetProcess == 0)
        throw EDorvikError("Dorvik's window is gone");
    const TWindowHandle reply = ReplyForm->Handle();
    // The record carries the reply form's window, so the answer comes back to WMCopyData.
    const std::string record = EncodePointRequest({X, Y, reply});
    // Must come before the send: WMCopyData takes a reply only while a request is outstanding, and
    // the reply may arrive while SendCopyData is still waiting.
    ReplyForm->BeginRequest(TargetProcess);
    std::intptr_t result = 0;
    const bool sent = SendCopyData(TargetWindow, reply, PointServiceCode, record.data(), record.size(), -1, result);
    bool transformed = false;
    // Called even when the send failed, so the request is always closed.
    const bool answered = ReplyForm->EndRequest(transformed);
    // Three conditions must all hold: the message was delivered, the receiver returned 1, and the
    // form took a reply.
    if (!sent || result != 1 || !answered)
        throw EDorvikError("Dorvik did not answer the point request");
    if (!transformed)
        throw EDorvikError("Dorvik could not transform the point");
    // WMCopyData writes ReplyPair only when the point was transformed, and the check above ensures
    // that.
    NewX = ReplyPair.X;
    NewY = ReplyPair.Y;
}

void RemoteTransformPoints(std::vector<double>& XY)
{
    if (!ReplyForm || TargetProcess == 0)
        throw EDorvikError("Dorvik's window is gone");
    const TWindowHandle reply = ReplyForm->Handle();
    // XY holds flat X,Y pairs; each part covers at most 2 * PointBatchMax doubles. If
    // PointBatchMax were 100, a run of 250 points would be sent as parts starting at 0, 200 and
    // 400, of 100, 100 and 50 points.
    for (std::size_t at = 0; at < XY.size() && !BatchRefused; at += 2 * PointBatchMax) {
        const std::size_t end = std::min(XY.size(), at + 2 * PointBatchMax);
        const std::vector<double> part(XY.begin() + static_cast<std::ptrdiff_t>(at),
                                       XY.begin() + static_cast<std::ptrdiff_t>(end));
        const std::string record = EncodePointBatchRequest(reply, part);
        ReplyForm->BeginRequest(TargetProcess, part.size() / 2);
        std::intptr_t result = 0;
        const bool sent =
            SendCopyData(TargetWindow, reply, PointBatchServiceCode, record.data(), record.size(), -1, result);
        bool transformed = false;
        const bool answered = ReplyForm->EndRequest(transformed);
        // A refusal is recognised only on the first part: delivered, answered with 0, and no reply
        // taken. From then on BatchRefused holds until the next run resets it, so later calls in
        // this run go straight to single points.
        if (sent && result == 0 && !answered && at == 0) {
            BatchRefused = true;
            break;
        }
        if (!sent || result != 1 || !answered)
            throw EDorvikError("Dorvik did not answer the point request");
        if (!transformed)
            throw EDorvikError("Dorvik could not transform the point");
        // The part's values are overwritten in place, starting at its offset in XY.
        std::copy(ReplyForm->BatchReply().begin(), ReplyForm->BatchReply().end(),
                  XY.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (!BatchRefused)
        return;
    // Every pair is redone one at a time; a trailing odd value is left unchanged.
    for (std::size_t k = 0; k + 1 < XY.size(); k += 2)
        RemoteTransformPoint(XY[k], XY[k + 1], XY[k], XY[k + 1]);
}

// Returns VM_S_OK whenever the result file was written, even if the walk failed; the outcome
// itself goes into the file.
extern "C" __attribute__((visibility("default"))) std::int32_t TransformActiveDesign(TAutoObject* HostApp, double HostVersion, std::int32_t HostPlatform,
                                              const char* ParamFileName)
{
    std::string paramPath;
    try {
        if (!ParamFileName || !IsPlainFileName(ParamFileName))
            return VM_E_UNEXPECTED;
        paramPath = GetTempDir() + ParamFileName;
        if (Running) {
            // A request served while a run waits for Dorvik: refused; the
            // running one's result file is left to it.
            if (paramPath != RunningParamPath)
                WriteLibraryResultFile(paramPath, false);
            return VM_E_UNEXPECTED;
        }
    } catch (...) {
        return VM_E_UNEXPECTED;
    }
    try {
        // The flag is set inside this try, so the TRunEnd destructor below clears it on every
        // path, including an exception.
        Running = true;
        RunningParamPath = paramPath;
        struct TRunEnd {
            ~TRunEnd()
            {
                Running = false;
                RunningParamPath.clear();
            }
        } runEnd;

        AttachHostApplication(HostPlatform, HostVersion, HostApp);
        const TLibraryParams params = ReadLibraryParamFile(paramPath);
        TargetWindow = params.TargetWindow;
        TWindowInfo target;
        // Without a matching session window, TargetProcess stays 0 and every point request raises,
        // so the walk fails.
        TargetProcess = GetSessionWindow(TargetWindow, target) ? target.pid : 0;
        ReplyForm = std::make_unique<TTransformProgressFrm>();
        // Resets the refusal at the start of each run.
        BatchRefused = false;
        bool transformed = false;
        // A walk that raises counts as not transformed, but the left, wrong and changed entities
        // are still collected and the result file is still written.
        try {
            transformed = Walk(params, HostPlatform);
        } catch (...) {
            transformed = false;
        }
        // Dorvik names what the walk left.
        const bool dwg = HostPlatform != cpMicroStation8;
        const TLeftEntities left = dwg ? LastDwgWalkLeftEntities() : LastDgnWalkLeftEntities();
        const TLeftEntities wrong = dwg ? LastDwgWalkWrongEntities() : LastDgnWalkWrongEntities();
        // The DGN walker has no changed count, so -1 is reported for it.
        const int changed = dwg ? LastDwgWalkChangedEntities() : -1;
        EndRun();
        if (!WriteLibraryResultFile(paramPath, transformed, left, wrong, changed))
            throw EDorvikError("Cannot write " + LibraryResultFileName(paramPath));
        return VM_S_OK;
    } catch (...) {
        // Any failure after the path was built still leaves a result file reporting failure; an
        // error while writing it is swallowed.
        EndRun();
        if (!paramPath.empty()) {
            try {
                WriteLibraryResultFile(paramPath, false);
            } catch (...) {
            }
        }
        return VM_E_UNEXPECTED;
    }
}
