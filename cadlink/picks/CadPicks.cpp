// The point and rectangle picks on every road.
#include "cadlink/picks/CadPicks.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/picks/CadPickFiles.h"
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadElementIdentity.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"

#include <utility>

namespace vmpicks {

namespace {

// The text the wait window shows while a point pick waits for its answer file; it is passed to
// WaitForFile as the last argument.
std::string ClickPointText()
{
    return GetTranslatedMessage("WaitForClickPoint", "Czekam na kliknięcie punktu.");
}

std::string ClickRectText()
{
    return GetTranslatedMessage("WaitForClickRect", "Czekam na kliknięcie dwóch narożników prostokąta.");
}

// Used as the second-corner prompt for both the AutoCAD GetCorner call and the DesignCAD
// rectangle.
std::string Click2CornerText()
{
    return GetTranslatedMessage("Click2Corner", "Określ przeciwległy narożnik:");
}

// AutoCAD R14, the AutoCAD family without OLE Automation and the
// IntelliCAD family pick through AutoLISP.
bool UsesLispPicks()
{
    const TCadLinkState& s = vmState;
    return s.Platform == cpAutoCadR14 || s.Platform == cpIntelliCad || (s.Platform == cpAutoCad && !s.UseOle);
}

// A missing entry reads as 0, so a point answer with only two values gives Z = 0 instead of an
// out-of-range read.
double Field(const std::vector<std::string>& values, size_t i)
{
    return i < values.size() ? StrToFloatTolerant(values[i]) : 0.0;
}

// Runs an AutoLISP pick with n numbers in its answer; false when the
// command did not start or the user cancelled.
bool LispPick(const std::string& Command, const std::string& Prompt, bool& Defined, bool StartMustSucceed,
              const std::string& WaitText, size_t n, std::vector<std::string>& values)
{
    // Any result other than 1 from this first send ends the pick before a temporary path is even
    // made.
    if (vmSendCommandEx("", true) != 1)
        return false;
    const std::string path = UniqueTempFileName();
    const int sent = SendPickLisp(Command, Prompt, path, Defined);
    // Removed right after the AutoLISP text is sent, so a file found by the wait and the Exists
    // check below is one the command wrote.
    Remove(path);
    if (sent != 1)
        return false;
    // With StartMustSucceed false (the rectangle pick) a failed start still goes on to wait for
    // the answer; the point pick gives up at once.
    if (vmSendCommand(PickCommandText(Command, true)) != 1 && StartMustSucceed)
        return false;
    // The wait's own result is not used; the Exists check that follows decides whether an answer
    // came.
    CadLinkGui().WaitForFile(path, 2, Prompt, 1, 15, WaitText);
    if (!Exists(path))
        return false;
    const TLispAnswer answer = vmReadLispAnswer(path);
    Remove(path);
    // A value containing nil anywhere ends the pick, even when enough other values came.
    for (const std::string& v : answer.Values)
        if (v.find("nil") != std::string::npos)
            return false;
    // The point pick asks for n = 2, so an answer of just two values still passes, and Field fills
    // Z with 0.
    if (answer.Cancelled || answer.Values.size() < n)
        return false;
    values = answer.Values;
    return true;
}

// The MicroStation V8 point pick through the object model: 1 taken, 0
// reset, -1 the road failed.
int MstnObjectModelPoint(const std::string& Prompt, double& X, double& Y, double& Z)
{
    const TVariant& app = vmState.App;
    try {
        vmCall(app, "ShowCommand", {""});
        vmCall(app, "ShowPrompt", {Prompt});
        // Prepares the command state for input.
        vmCall(vmGet(app, "CommandState"), "StartDefaultCommand");
        // The returned input object is read for its type and point below.
        const TVariant input = vmCall(vmGet(app, "CadInputQueue"), "GetInput",
                                      {std::int32_t{3}, std::int32_t{2}, std::int32_t{2}, std::int32_t{2}});
        int result = 0;
        // An InputType of 2 leaves result at 0 (the reset case) and the coordinates untouched; any
        // other type reads the point.
        if (vmGet(input, "InputType").AsInt() != 2) {
            const std::vector<double> p = vmGet(input, "Point").AsDoubles();
            // Fewer than three coordinates raises an error that the catch turns into -1, so
            // MstnPoint falls back to the macro road.
            if (p.size() < 3)
                throw EAutoError(aeTypeMismatch, "Point");
            // Element 1 goes to X and element 0 to Y, the program's axis order; e.g. a point (5,
            // 7, 0) gives X = 7, Y = 5, Z = 0.
            X = p[1];
            Y = p[0];
            Z = p[2];
            result = 1;
        }
        vmCall(app, "ShowPrompt", {""});
        return result;
    } catch (const std::exception&) {
        return -1;
    }
}

// Builds a MicroStation BASIC macro that writes the point to D and a marker ("ok" or "break") to
// M, runs it and waits for M; ended tells MstnPoint whether the command was already ended here.
int MstnMacroPoint(const std::string& Prompt, double& X, double& Y, double& Z, bool& ended)
{
    TTempFiles files;
    const std::string D = files.Add(UniqueTempFileName());
    // M is D's name with "_" appended, so the marker file sits beside the data file.
    const std::string M = files.Add(D + "_");
    // The macro prints y before x, so the data file's first line becomes X below; on reset it
    // writes "break", starts the default command and jumps past the second MbeStartDefaultCommand.
    vmMacroLines = {"Sub main",
                    "Dim Point as MbePoint",
                    "Dim stat as Integer",
                    "MbeWritePrompt " + vmBasicString(Prompt),
                    "MbeGetInput MBE_DataPointInput, MBE_ResetInput, MBE_CommandInput",
                    "MbeWriteStatus \"\"",
                    "if MbeState.InputType = MBE_ResetInput Then",
                    "Open " + vmBasicString(M) + " For Output As #1",
                    "print #1, \"break\"",
                    "Close #1",
                    "MbeStartDefaultCommand",
                    "goto lab1",
                    "Else",
                    "If MbeState.InputType = MBE_DataPointInput Then",
                    "stat = MbeState.getInputDataPoint(Point)",
                    "Open " + vmBasicString(D) + " For Output As #1",
                    "        print #1, point.y",
                    "        print #1, point.x",
                    "        print #1, point.z",
                    "Close #1",
                    "Open " + vmBasicString(M) + " For Output As #1",
                    "        print #1, \"ok\"",
                    "Close #1",
                    "Else",
                    "Open " + vmBasicString(M) + " For Output As #1",
                    "        print #1, \"break\"",
                    "Close #1",
                    "End If",
                    "End If",
                    "MbeStartDefaultCommand",
                    "lab1:",
                    "End Sub"};
    // A pause before the macro runs, shorter when the link uses OLE.
    vmSleep(vmState.UseOle ? 100 : 300);
    int result = vmRunMacro();
    // A positive run result is replaced by the wait's result, so both a failed run and a failed
    // wait reach the branch below.
    if (result > 0)
        result = CadLinkGui().WaitForFile(M, 2, Prompt, 1, 15, ClickPointText());
    // On failure the active command is ended here and ended is set, so MstnPoint returns without
    // ending it a second time.
    if (result <= 0) {
        vmEndActiveCommand(true);
        ended = true;
        return result;
    }
    // From here the result is 1 only when the marker exists, is not "break" and the data file
    // exists; no marker gives 0.
    result = 0;
    if (Exists(M)) {
        const std::vector<std::string> marker = ReadLines(M);
        Remove(M);
        if (!marker.empty() && Trimmed(marker[0]) == "break") {
            ended = true;  // the macro started the default command itself
            return 0;
        }
        // Read before the Exists check; missing lines read as 0, so a file with two lines still
        // yields a point with Z = 0.
        const std::vector<std::string> lines = ReadLines(D);
        if (Exists(D)) {
            X = lines.size() > 0 ? StrToFloatTolerant(Trimmed(lines[0])) : 0;
            Y = lines.size() > 1 ? StrToFloatTolerant(Trimmed(lines[1])) : 0;
            Z = lines.size() > 2 ? StrToFloatTolerant(Trimmed(lines[2])) : 0;
            Remove(D);
            result = 1;
        }
    }
    return result;
}

int MstnPoint(const std::string& RawPrompt, double& X, double& Y, double& Z)
{
    const std::string Prompt = vmPreparePrompt(RawPrompt, false);
    TLinkForCall link;
    vmActivateCadWindow();
    // Sent before either road; the command is ended again at the end unless the macro road already
    // did so.
    vmSendCommand("nocommand");
    int result = -1;
    // The object model is tried only for MicroStation V8 with OLE; otherwise result stays -1 and
    // the macro road runs.
    if (vmState.Platform == cpMicroStation8 && vmState.UseOle)
        result = MstnObjectModelPoint(Prompt, X, Y, Z);
    if (result < 0) {
        bool ended = false;
        result = MstnMacroPoint(Prompt, X, Y, Z, ended);
        // The macro road has already ended the command or let the macro start the default one, so
        // returning here avoids ending it twice.
        if (ended)
            return result;
    }
    vmEndActiveCommand(true);
    return result;
}

int AcadPoint(const std::string& Prompt, double& X, double& Y, double& Z)
{
    TCadLinkState& s = vmState;
    TLinkForCall link;
    vmGetCadObjects();
    vmActivateCadWindow();
    if (UsesLispPicks()) {
        std::vector<std::string> v;
        // Any failure of the AutoLISP road returns 0; the first answer value becomes Y and the
        // second X.
        if (!LispPick("NV_GET_POINT2", Prompt, s.NvGetPoint2Defined, true, ClickPointText(), 2, v))
            return 0;
        Y = Field(v, 0);
        X = Field(v, 1);
        Z = Field(v, 2);
        return 1;
    }
    try {
        std::string shown = Prompt;
        // A prompt not ending in CR gets " \r" appended; e.g. "Pick" is sent as "Pick \r", while
        // "Pick\r" goes unchanged.
        if (shown.empty() || shown.back() != '\r')
            shown += " \r";
        vmCall(s.Utility, "Prompt", {shown});
        const TVariant p = vmCall(s.Utility, "GetPoint");
        // Y and X are passed in swapped order, matching the program's axis order used by every
        // road.
        vmReadPoint(p, Y, X, Z);
        return 1;
    } catch (const std::exception&) {
        // Any failure of Prompt, GetPoint or reading the point returns 0.
        return 0;
    }
}

// TurboCAD, DesignCAD, Corel: the link for the call, the objects attached
// anew when it was open already.
class TOtherCadCall {
public:
    // wasOpen_ is declared before link_, so it reads vmState.Linked before the link for the call
    // is made; the body then runs with the link in place.
    TOtherCadCall() : wasOpen_(vmState.Linked)
    {
        vmActivateCadWindow();
        if (wasOpen_)
            vmGetCadObjects();
    }

private:
    bool wasOpen_;
    // Declared after wasOpen_ so it is built second; it lives as long as the call object.
    TLinkForCall link_;
};

// A TurboCAD view point in world coordinates: x into Y, y into X.
void TurboToWorld(const TVariant& vertex, double z, double& X, double& Y, double* Z)
{
    // View x, y and the given z go in; the three trailing zeros are output slots read back from
    // indices 3 to 5 after CallOut.
    TAutoArgs a{vmGet(vertex, "X"), vmGet(vertex, "Y"), TVariant(z), TVariant(0.0), TVariant(0.0), TVariant(0.0)};
    CallOut(vmState.View, "ViewToWorld", a);
    // Index 3 goes into Y and index 4 into X; e.g. a[3] = 10, a[4] = 20 gives Y = 10, X = 20.
    Y = a[3].AsDouble();
    X = a[4].AsDouble();
    if (Z)
        *Z = a[5].AsDouble();
}

TVariant TurboPick(int kind)
{
    // Kind 0 is used for the point pick and 1 for the rectangle; the six flags are always false.
    return vmCall(vmState.Document, "PickInteractive",
                  {std::int32_t{kind}, false, false, false, false, false, false});
}

TVariant Vertex(const TVariant& pick, int i)
{
    return vmCall(vmGet(pick, "Vertices"), "Item", {std::int32_t{i}});
}

bool DesignCadUserPoint(double& X, double& Y, double* Z)
{
    const TVariant cmd = vmGet(vmState.Document, "CmdPoints");
    // Two output slots, plus a third unless DesignCadNoBoundingBox is set; Z is filled only when
    // that third slot exists.
    TAutoArgs a{0.0, 0.0};
    if (!vmState.DesignCadNoBoundingBox)
        a.push_back(0.0);
    // A false result returns false with the outputs left unchanged.
    if (!CallOut(cmd, "GetUserPoint", a).AsBool())
        return false;
    Y = a[0].AsDouble();
    X = a[1].AsDouble();
    if (Z && a.size() > 2)
        *Z = a[2].AsDouble();
    return true;
}

void DesignCadPrompt(const std::string& Prompt)
{
    vmCall(vmGet(vmState.Document, "CmdPoints"), "Prompt", {Prompt});
}

int OtherCadPoint(const std::string& Prompt, double& X, double& Y, double& Z)
{
    TOtherCadCall call;
    const TCadLinkState& s = vmState;
    try {
        if (s.Platform == cpTurboCad) {
            // The first vertex of a kind-0 pick, converted with its own Z.
            const TVariant v = Vertex(TurboPick(0), 0);
            TurboToWorld(v, vmGet(v, "Z").AsDouble(), X, Y, &Z);
            return 1;
        }
        if (s.Platform == cpDesignCad) {
            DesignCadPrompt(Prompt);
            return DesignCadUserPoint(X, Y, &Z) ? 1 : 0;
        }
        // Corel
        try {
            TAutoArgs a{0.0, 0.0, std::int32_t{0}, std::int32_t{10}, false, std::int32_t{2}};
            // A true result from the document's GetUserClick returns 0; only false reads the
            // point.
            if (CallOut(s.Document, "GetUserClick", a).AsBool())
                return 0;
            Y = a[0].AsDouble();
            X = a[1].AsDouble();
            return 1;
        } catch (const std::exception&) {
        }
        // Reached only when the document call threw: the CorelScript road is tried next.
        TAutoArgs a{std::int32_t{0}, std::int32_t{0}, std::int32_t{10000}, false};
        const bool taken = CallOut(vmGet(s.App, "CorelScript"), "GetUserClick", a).AsBool();
        const TVariant page = vmGet(s.Document, "ActivePage");
        // The click is placed around the page centre: half the page size plus the offset divided
        // by 250000; e.g. height 11 and a[1] = 500000 give X = 5.5 + 2 = 7.5.
        X = vmGet(page, "SizeHeight").AsDouble() / 2 + a[1].AsDouble() / 250000;
        Y = vmGet(page, "SizeWidth").AsDouble() / 2 + a[0].AsDouble() / 250000;
        // X and Y are set even when taken is false.
        return taken ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- rectangle ----

int AcadRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    TCadLinkState& s = vmState;
    TLinkForCall link;
    vmGetCadObjects();
    vmActivateCadWindow();
    if (UsesLispPicks()) {
        std::vector<std::string> v;
        // Four values are required (Y1, X1, Y2, X2), and a failed start still waits for the
        // answer.
        if (!LispPick("NV_GET_RECT", Prompt, s.NvGetRectDefined, false, ClickRectText(), 4, v))
            return 0;
        Y1 = Field(v, 0);
        X1 = Field(v, 1);
        Y2 = Field(v, 2);
        X2 = Field(v, 3);
        return 1;
    }
    // Kept outside the first try so the second step can pass it to GetCorner as the base point.
    TVariant first;
    try {
        vmCall(s.Utility, "Prompt", {Prompt + " "});
        first = vmCall(s.Utility, "GetPoint");
    } catch (const std::exception&) {
        return 0;
    }
    try {
        const TVariant second = vmCall(s.Utility, "GetCorner", {first, Click2CornerText() + " "});
        double z = 0;
        // z is a shared throwaway; both corners drop their third coordinate.
        vmReadPoint(first, Y1, X1, z);
        vmReadPoint(second, Y2, X2, z);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

void SetFencePlaceMode(const TVariant& app)
{
    // Both expression names are tried and each failure is ignored, so whichever one the running
    // version accepts takes effect.
    for (const char* name : {"tcb->msToolSettings.fence.placeMode", "msToolSettings.fence.placeMode"}) {
        try {
            vmCall(app, "SetCExpressionValue", {name, std::int32_t{0}});
        } catch (const std::exception&) {
        }
    }
}

TVariant MstnPointValue(double x, double y, double z)
{
    return TVariant::DoubleArray({x, y, z}, 0);
}

// Places a fence through the input queue: a dummy fence from (0,0) to (1,1) is placed and reset,
// then the user's first point is sent on so the fence follows the cursor, and the second point
// ends the pick.
int MstnFenceRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    const TVariant& app = vmState.App;
    int result = 0;
    try {
        const TVariant queue = vmGet(app, "CadInputQueue");
        const TVariant state = vmGet(app, "CommandState");
        auto fields = [&](const std::string& prompt) {
            vmCall(app, "ShowCommand", {""});
            vmCall(app, "ShowPrompt", {prompt});
            vmCall(app, "ShowStatus", {""});
        };
        auto startFence = [&] {
            vmCall(queue, "SendCommand", {"PLACE FENCE ICON "});
            SetFencePlaceMode(app);
        };
        auto input = [&](double& X, double& Y, TVariant& view) {
            const TVariant in = vmCall(queue, "GetInput",
                                       {std::int32_t{3}, std::int32_t{2}, std::int32_t{2}, std::int32_t{2}});
            // InputType 2 returns false and result stays 0; a short point makes p.at throw, which
            // the inner catch absorbs.
            if (vmGet(in, "InputType").AsInt() == 2)
                return false;
            const std::vector<double> p = vmGet(in, "Point").AsDoubles();
            X = p.at(1);
            Y = p.at(0);
            view = vmGet(in, "View");
            return true;
        };
        fields("");
        startFence();
        // Two points and a reset remove an older fence.
        const TVariant view = vmGet(state, "LastView");
        vmCall(queue, "SendDataPoint", {MstnPointValue(0, 0, 0), view});
        vmCall(queue, "SendDataPoint", {MstnPointValue(1, 1, 0), view});
        vmCall(queue, "SendReset");
        vmCall(queue, "SendCommand", {"NOECHO"});
        startFence();
        vmCall(app, "ShowPrompt", {Prompt});
        TVariant firstView;
        try {
            if (input(X1, Y1, firstView)) {
                // Sent back in CAD order (Y1 as x, X1 as y), so the fence starts at the point the
                // user clicked.
                vmCall(queue, "SendDataPoint", {MstnPointValue(Y1, X1, 0), firstView});
                TVariant secondView;
                if (input(X2, Y2, secondView))
                    result = 1;
            }
        } catch (const std::exception&) {
        }
        // The cleanup below runs after any end of the inner pick, so the fence tool, NOECHO and
        // the prompt are undone whether or not input threw.
        startFence();
        vmCall(queue, "SendReset");
        vmCall(queue, "SendCommand", {"ECHO"});
        fields("");
        vmCall(state, "StartDefaultCommand");
    } catch (const std::exception&) {
    }
    // result stays 0 unless both points were taken; an error outside the inner pick also leaves 0.
    return result;
}

int MstnMacroRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    TTempFiles files;
    const std::string D = files.Add(UniqueTempFileName(".tmp"));
    // M is D without its extension plus "_.tmp"; e.g. x.tmp gives x_.tmp.
    const std::string M = files.Add(PathWithoutExt(D) + "_.tmp");
    const std::string placeMode1 = "MbeSetAppVariable \"\", \"tcb->msToolSettings.fence.placeMode\", 0& ";
    const std::string placeMode2 = "MbeSetAppVariable \"\", \"msToolSettings.fence.placeMode\", 0& ";
    // The macro writes x then y for each point into D and writes M last, after closing D,
    // resetting the fence and starting the default command.
    vmMacroLines = {"Sub main",
                    "Dim Point as MbePoint",
                    "Dim view%",
                    "Dim x0,y0 as Double",
                    "MbeSendCommand \"PLACE FENCE ICON \"",
                    placeMode1,
                    placeMode2,
                    " point.x=0",
                    " point.y=0",
                    "     MbeSendDataPoint point, 1%",
                    " point.x=1",
                    " point.y=1",
                    "     MbeSendDataPoint point, 1%",
                    " MbeSendReset",
                    "MbeSendCommand \"PLACE FENCE ICON \"",
                    placeMode1,
                    placeMode2,
                    "Open " + vmBasicString(D) + " For Output As #1",
                    "MbeWritePrompt  " + vmBasicString(Prompt),
                    " MbeGetInput MBE_DataPointInput , MBE_CommandInput , MBE_ResetInput",
                    " If MbeState.inputType = MBE_DataPointInput Then",
                    "  If MbeState.getInputDataPoint(Point, view) = MBE_Success Then",
                    "   MbeSendDataPoint point, 1%",
                    "   print #1, point.x",
                    "   print #1, point.y",
                    "   MbeGetInput MBE_DataPointInput , MBE_CommandInput , MBE_ResetInput",
                    "   If MbeState.inputType = MBE_DataPointInput Then",
                    "    If MbeState.getInputDataPoint(Point, view) = MBE_Success Then",
                    "     MbeSendDataPoint point, 1%",
                    "     print #1, point.x",
                    "     print #1, point.y",
                    "    End If",
                    "   End If",
                    "  End If",
                    " End If",
                    " Close #1",
                    " MbeSendCommand \"PLACE FENCE ICON \"",
                    " MbeSendReset",
                    " MbeStartDefaultCommand",
                    " Open " + vmBasicString(M) + " For Output As #2",
                    " print #2, \"123\"",
                    " Close #2",
                    "End Sub"};
    vmSleep(vmState.UseOle ? 100 : 300);
    vmRunMacro();
    // Only a wait result of 0 counts as failure; vmRunMacro's result is not checked.
    if (CadLinkGui().WaitForFile(M, 2, Prompt, 1, 20, ClickRectText()) == 0) {
        vmEndActiveCommand(true);
        return 0;
    }
    Remove(M);
    // Blank lines are dropped; the first line (point.x) becomes Y1 and the second X1, so one point
    // sets X1, Y1 but still returns 0.
    const std::vector<std::string> lines = NonEmptyLines(D);
    Remove(D);
    if (lines.size() < 2)
        return 0;
    Y1 = StrToFloatTolerant(lines[0]);
    X1 = StrToFloatTolerant(lines[1]);
    if (lines.size() < 4)
        return 0;
    Y2 = StrToFloatTolerant(lines[2]);
    X2 = StrToFloatTolerant(lines[3]);
    return 1;
}

int MstnRectangle(const std::string& RawPrompt, double& X1, double& Y1, double& X2, double& Y2)
{
    const std::string Prompt = vmPreparePrompt(RawPrompt, false);
    TLinkForCall link;
    vmActivateCadWindow();
    // The fence road needs OLE and CadVersion 10 or later; otherwise the macro road runs, with no
    // fallback between them.
    if (vmState.UseOle && vmState.CadVersion >= 10)
        return MstnFenceRectangle(Prompt, X1, Y1, X2, Y2);
    return MstnMacroRectangle(Prompt, X1, Y1, X2, Y2);
}

int OtherCadRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    TOtherCadCall call;
    const TCadLinkState& s = vmState;
    try {
        if (s.Platform == cpTurboCad) {
            const TVariant pick = TurboPick(1);
            // Vertices 0 and 2 of the kind-1 pick are taken as opposite corners, both converted
            // with z = 0.
            TurboToWorld(Vertex(pick, 0), 0, X1, Y1, nullptr);
            TurboToWorld(Vertex(pick, 2), 0, X2, Y2, nullptr);
            return 1;
        }
        if (s.Platform == cpDesignCad) {
            DesignCadPrompt(Prompt + " " + GetTranslatedMessage("Click1Corner", "Określ narożnik prostokąta:"));
            if (!DesignCadUserPoint(X1, Y1, nullptr))
                return 0;
            DesignCadPrompt(Prompt + " " + Click2CornerText());
            return DesignCadUserPoint(X2, Y2, nullptr) ? 1 : 0;
        }
        // Four output slots for the corners come first; as with the Corel point, a true result
        // returns 0.
        TAutoArgs a{0.0, 0.0, 0.0, 0.0, std::int32_t{0}, std::int32_t{10}, true, std::int32_t{2}};
        if (CallOut(s.Document, "GetUserArea", a).AsBool())
            return 0;
        Y1 = a[0].AsDouble();
        X1 = a[1].AsDouble();
        Y2 = a[2].AsDouble();
        X2 = a[3].AsDouble();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

int GetPoint(const std::string& Prompt, double& X, double& Y, double& Z)
{
    vmEnsureConnected();
    // Zeroed before the busy check, so a refused pick returns zeros.
    X = Y = Z = 0;
    // Held for the whole pick; a second pick during the wait sees Busy and returns 0 at once.
    TPickScope scope;
    if (scope.Busy())
        return 0;
    switch (vmState.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        return MstnPoint(Prompt, X, Y, Z);
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad:
        return AcadPoint(Prompt, X, Y, Z);
    case cpTurboCad:
    case cpDesignCad:
    case cpCorel:
        return OtherCadPoint(Prompt, X, Y, Z);
    default:
        // Platforms with no pick road return vmNoPicks.
        return vmNoPicks;
    }
}

int GetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    vmEnsureConnected();
    TPickScope scope;
    if (scope.Busy())
        return 0;
    int result;
    switch (vmState.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        result = MstnRectangle(Prompt, X1, Y1, X2, Y2);
        break;
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad:
        result = AcadRectangle(Prompt, X1, Y1, X2, Y2);
        break;
    case cpTurboCad:
    case cpDesignCad:
    case cpCorel:
        result = OtherCadRectangle(Prompt, X1, Y1, X2, Y2);
        break;
    default:
        return vmNoPicks;
    }
    // Corners are ordered only on success, so X1 <= X2 and Y1 <= Y2; e.g. (5, 9)-(2, 3) becomes
    // (2, 3)-(5, 9).
    if (result > 0) {
        if (X2 < X1)
            std::swap(X1, X2);
        if (Y2 < Y1)
            std::swap(Y1, Y2);
    }
    return result;
}

} // namespace vmpicks
