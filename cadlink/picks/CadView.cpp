// The CAD's view moved to a point or a window.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/picks/CadPickFiles.h"
#include "cadlink/picks/CadPicks.h"
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadElementIdentity.h"
#include "foundation/Funkcje.h"

using namespace vmpicks;

namespace {

// The view number as text: "1" unless MicroStation V8 with OLE reports CommandState.LastView, and
// any failure there also gives "1".
std::string MstnView()
{
    const TCadLinkState& s = vmState;
    if (s.Platform != cpMicroStation8 || !s.UseOle)
        return "1";
    try {
        TLinkForCall link;
        return std::to_string(vmGet(vmGet(s.App, "CommandState"), "LastView").AsInt());
    } catch (const std::exception&) {
        return "1";
    }
}

int MstnZoomToPoint(const std::string& Prompt, double X, double Y, double Z, const std::string& p)
{
    const TCadLinkState& s = vmState;
    const std::string view = MstnView();
    // With no prompt the view is panned by a key-in and 0 is returned whatever the send gave.
    if (Prompt.empty()) {
        vmSendCommand("PAN VIEW " + view + ";xy=" + p);
        return 0;
    }
    if (s.Platform == cpMicroStation8 && s.UseOle) {
        TLinkForCall link;
        try {
            vmActivateCadWindow();
            vmCall(s.App, "ShowPrompt", {Prompt});
            const TVariant queue = vmGet(s.App, "CadInputQueue");
            vmCall(queue, "SendCommand", {"PAN VIEW " + view});
            // The view text is parsed back to a number; the point goes in CAD order Y, X, Z.
            vmCall(queue, "SendDataPoint", {TVariant::DoubleArray({Y, X, Z}, 0), TVariant(std::stoi(view))});
            return 1;
        } catch (const std::exception&) {
            return 0;
        }
    }
    // Macro road: the key-in's x is the program's Y and its y the program's X; Z is not used and
    // the point's z is 0.
    const std::string x = FloatToStrNoNegZero(Y, 6);
    const std::string y = FloatToStrNoNegZero(X, 6);
    vmMacroLines = {"Sub main",
                    "Dim Point As MbePoint",
                    "MbeWritePrompt  " + vmBasicString(vmPreparePrompt(Prompt, false)),
                    "MbeSendCommand \"PAN VIEW " + view + "\"",
                    "Point.x = " + x + "#",
                    "Point.y = " + y + "#",
                    "Point.z = 0.0#",
                    "MbeSendDataPoint Point, 1%",
                    "End Sub"};
    return vmRunMacro();
}

int AcadZoomToPoint(double X, double Y, double Z, const std::string& p)
{
    const TCadLinkState& s = vmState;
    TLinkForCall link;
    int result = 0;
    if (s.UseOle && s.Platform == cpIntelliCad) {
        try {
            // A window centred on the point: VIEWSIZE as height, width from the SCREENSIZE ratio;
            // e.g. VIEWSIZE 100 on 1600 by 800 gives w = 200, so X spans ±50 and Y ±100.
            const double h = vmCall(s.Document, "GetVariable", {"VIEWSIZE"}).AsDouble();
            const std::vector<double> screen = vmCall(s.Document, "GetVariable", {"SCREENSIZE"}).AsDoubles();
            const double w = h * (screen.at(0) / screen.at(1));
            vmZoomWindow(X - h / 2, Y - w / 2, X + h / 2, Y + w / 2);
            result = 1;
        } catch (const std::exception&) {
            result = 0;
        }
    }
    // Reached when the IntelliCAD window road was not taken or failed; ZoomCenter keeps the
    // current VIEWSIZE.
    if (s.UseOle && result == 0) {
        try {
            const double h = vmCall(s.Document, "GetVariable", {"VIEWSIZE"}).AsDouble();
            TVariant center;
            vmMakePoint(center, Y, X, Z);
            vmCall(s.App, "ZoomCenter", {center, h});
            result = 1;
        } catch (const std::exception&) {
            result = 0;
        }
    }
    // Last resort, the command line wrapped in the cancel prefix: nanoCAD zooms a window with both
    // corners at p, the others zoom centre at p.
    if (result == 0) {
        const std::string& c = s.CancelPrefix;
        if (s.VersionCode == cvNanoCad)
            result = vmSendCommand(c + "_Zoom _w " + p + "\r" + p + "\r\r" + c);
        else
            result = vmSendCommand(c + "_Zoom _c " + p + "\r\r" + c);
    }
    return result;
}

int OtherCadZoomToPoint(double X, double Y, double Z)
{
    const TCadLinkState& s = vmState;
    TLinkForCall link;
    try {
        if (s.Platform == cpTurboCad) {
            // Y, X, Z go in; indices 3 and 4 are read back so the view's left and top put the
            // point in the middle of the view.
            TAutoArgs a{Y, X, Z, 0.0, 0.0, 0.0};
            CallOut(s.View, "WorldToView", a);
            s.View.AsObject()->Put("ViewLeft", a[3].AsDouble() - vmGet(s.View, "ViewWidth").AsDouble() / 2);
            s.View.AsObject()->Put("ViewTop", a[4].AsDouble() + vmGet(s.View, "ViewHeight").AsDouble() / 2);
        } else if (s.Platform == cpDesignCad) {
            s.Document.AsObject()->Put("SilentMode", true);
            const TVariant cmd = vmGet(s.Document, "CmdPoints");
            // Two coordinates when there is no bounding box, three otherwise, as in the DesignCAD
            // point pick.
            if (s.DesignCadNoBoundingBox)
                vmCall(cmd, "SetCommandPoint", {Y, X});
            else
                vmCall(cmd, "SetCommandPoint", {Y, X, Z});
            vmCall(vmGet(s.Document, "ActiveView"), "Zoom", {std::int32_t{1}});
            s.Document.AsObject()->Put("SilentMode", false);
        } else {
            vmCall(vmGet(vmGet(s.App, "ActiveWindow"), "ActiveView"), "SetViewPoint", {Y, X});
        }
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

int vmpicks::ZoomToPoint(const std::string& Prompt, double X, double Y, double Z)
{
    vmEnsureConnected();
    // The CAD-order text Y, X, Z with precision 6, used only by the key-in and command-line roads.
    const std::string p = FloatToStrNoNegZero(Y, 6) + "," + FloatToStrNoNegZero(X, 6) + "," +
                          FloatToStrNoNegZero(Z, 6);
    switch (vmState.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        return MstnZoomToPoint(Prompt, X, Y, Z, p);
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad:
        return AcadZoomToPoint(X, Y, Z, p);
    case cpTurboCad:
    case cpDesignCad:
    case cpCorel:
        return OtherCadZoomToPoint(X, Y, Z);
    default:
        return vmNoPicks;
    }
}

int vmZoomWindow(double X1, double Y1, double X2, double Y2)
{
    vmEnsureConnected();
    const TCadLinkState& s = vmState;
    const std::string x1 = FloatToStrNoNegZero(X1, 4), y1 = FloatToStrNoNegZero(Y1, 4);
    const std::string x2 = FloatToStrNoNegZero(X2, 4), y2 = FloatToStrNoNegZero(Y2, 4);
    // MicroStation takes the window as a key-in with the corners in CAD order and a reset.
    if (vmIsMicroStation(s.Platform))
        return vmSendCommand("WINDOW AREA EXTENDED;xy=" + y1 + "," + x1 + ";xy=" + y2 + "," + x2 + ";reset");
    if (!vmIsAcadOrIcad(s.Platform))
        return vmNoPicks;
    TLinkForCall link;
    // The object model is skipped for GStarCAD, and a failed ZoomWindow falls through to the
    // command line.
    if (s.UseOle && s.CadName != "GStarCAD") {
        try {
            TVariant a, b;
            vmMakePoint(a, Y1, X1, 0);
            vmMakePoint(b, Y2, X2, 0);
            vmCall(s.App, "ZoomWindow", {a, b});
            return 1;
        } catch (const std::exception&) {
        }
    }
    const int result =
        vmSendCommand(s.CancelPrefix + "_Zoom _w " + y1 + "," + x1 + ",0 " + y2 + "," + x2 + ",0 " + "\r\r");
    // The command-line road ends the active command after sending the zoom.
    vmEndActiveCommand(false);
    return result;
}
