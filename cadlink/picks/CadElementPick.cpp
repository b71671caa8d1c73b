// The element pick: AutoCAD and IntelliCAD families, MicroStation.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/picks/CadPickFiles.h"
#include "cadlink/picks/CadPicks.h"
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadElementIdentity.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

using namespace vmpicks;

namespace {

// Handle and pick point through AutoLISP.
void AcadLispElement(const std::string& Prompt, double& X, double& Y, std::string& Handle)
{
    // The LISP command appends its answer to path, so a file left by an earlier pick is removed
    // before the command starts; the handle comes on the first line and the pick point's
    // coordinates on the next two.
    TCadLinkState& s = vmState;
    const std::string path = UniqueTempFileName();
    SendPickLisp("NV_GET_ELEM", Prompt, path, s.NvGetElemDefined);
    Remove(path);
    vmSendCommand(PickCommandText("NV_GET_ELEM", false));
    bool wait = true;
    // Through OLE the command state is read after 500 ms; when no command is active the pick has
    // already answered and the file is read without waiting, and an unreadable state falls back to
    // waiting.
    if (s.UseOle) {
        vmSleep(500);
        try {
            wait = vmReadCmdActive() != 0;
        } catch (const std::exception&) {
            wait = true;
        }
    }
    // A quick pick may have answered before the command state was read.
    if (wait && CadLinkGui().WaitForFile(path, 2, Prompt, 1, 15, "Czekam na kliknięcie elementu.") == 0)
        return;
    // When the wait gives up or no file came, Handle, X and Y keep their incoming values.
    if (!Exists(path))
        return;
    std::vector<std::string> lines = NonEmptyLines(path);
    Remove(path);
    for (std::string& line : lines)
        ReplaceAll(line, "\"", "");
    if (lines.empty())
        return;
    std::string handle = lines[0];
    RemoveSpaces(handle);
    // The LISP side writes nil when entsel found nothing or its error handler ran.
    if (handle == "nil" || handle.empty())
        return;
    Handle = handle;
    if (lines.size() > 1)
        Y = StrToFloatTolerant(Trimmed(lines[1]));
    if (lines.size() > 2)
        X = StrToFloatTolerant(Trimmed(lines[2]));
}

// Gets the picked element's handle and point, then records them in the link state as the last
// pick; Z stays 0 unless GetEntity answered, and a refused end of the active command gives an
// empty handle.
void AcadElement(const std::string& Prompt, double& X, double& Y, std::string& Handle)
{
    TCadLinkState& s = vmState;
    if (vmEndActiveCommand(false) != 1) {
        Handle.clear();
        return;
    }
    vmActivateCadWindow();
    Handle.clear();
    double z = 0;
    const bool pointObjects = s.Platform == cpIntelliCad && s.PointObjects;
    // IntelliCAD with point objects and the cvGstarCad2010 and cvZwCad2019 version codes take the
    // LISP route instead of GetEntity.
    if (s.UseOle && !pointObjects && s.VersionCode != cvGstarCad2010 && s.VersionCode != cvZwCad2019) {
        try {
            TAutoArgs a{TVariant(), TVariant(), TVariant(Prompt)};
            CallOut(s.Utility, "GetEntity", a);
            Handle = vmGet(a[0], "Handle").AsString();
            // The inputs are swapped in so that coordinates vmReadPoint leaves unwritten keep the
            // caller's X and Y after the swap back.
            double x = Y, y = X;
            vmReadPoint(a[1], x, y, z);
            Y = x;
            X = y;
        } catch (const std::exception&) {
            // Any failure of the call or its reads clears the handle, so a pick without a handle
            // is recorded as empty.
            Handle.clear();
        }
    } else {
        AcadLispElement(Prompt, X, Y, Handle);
    }
    s.LastPickHandle = Handle;
    s.LastPickX = X;
    s.LastPickY = Y;
    s.LastPickZ = z;
}

// Waits for input in a loop: an input of type 2 ends it, types other than 2 and 3 ask again, and a
// type 3 point records the pick point and asks again until an element gets selected there.
// Afterwards the prompt lines are cleared and the default command restarted; a thrown failure
// skips that and leaves Handle as it was.
void MstnObjectModelElement(const std::string& Prompt, double& X, double& Y, std::string& Handle)
{
    TCadLinkState& s = vmState;
    const TVariant& app = s.App;
    try {
        // Selections already present are dropped so GetSelectedElements yields only what this pick
        // selected.
        vmCall(vmGet(app, "ActiveModelReference"), "UnselectAllElements");
        const TVariant queue = vmGet(app, "CadInputQueue");
        for (;;) {
            // The default command is restarted each round so the point sent back by SendLastInput
            // goes to it.
            vmCall(vmGet(app, "CommandState"), "StartDefaultCommand");
            vmSleep(100);
            vmCall(app, "ShowCommand", {""});
            vmCall(app, "ShowStatus", {""});
            vmCall(app, "ShowPrompt", {Prompt});
            const TVariant in = vmCall(queue, "GetInput",
                                       {std::int32_t{3}, std::int32_t{2}, std::int32_t{2}, std::int32_t{2}});
            const int type = vmGet(in, "InputType").AsInt();
            if (type == 2)
                break;
            if (type != 3)
                continue;
            // The point array is x, y, z; X takes index 1 and Y index 0, and a shorter array
            // throws into the catch.
            const std::vector<double> p = vmGet(in, "Point").AsDoubles();
            X = p.at(1);
            Y = p.at(0);
            s.LastPickX = X;
            s.LastPickY = Y;
            s.LastPickZ = p.at(2);
            // The default command selects the element under the point.
            vmCall(queue, "SendLastInput");
            const TVariant model = vmGet(app, "ActiveModelReference");
            const TVariant selected = vmCall(model, "GetSelectedElements");
            if (vmCall(selected, "MoveNext").AsBool()) {
                const TVariant element = vmGet(selected, "Current");
                // The found element is unselected so the pick leaves no selection behind.
                vmCall(model, "UnselectElement", {element});
                vmElementHandle(element, Handle);
                s.LastPickHandle = Handle;
                break;
            }
        }
        vmCall(app, "ShowCommand", {""});
        vmCall(app, "ShowStatus", {""});
        vmCall(app, "ShowPrompt", {""});
        vmCall(vmGet(app, "CommandState"), "StartDefaultCommand");
    } catch (const std::exception&) {
    }
}

// Runs a BASIC macro that writes the located element's file position, point and model number to D
// only when an element was found, and always writes the marker file M at its end. The caller waits
// for M, then reads D; TTempFiles holds both names.
void MstnMacroElement(const std::string& Prompt, double& X, double& Y, std::string& Handle)
{
    TCadLinkState& s = vmState;
    TTempFiles files;
    const std::string D = files.Add(UniqueTempFileName(".tmp"));
    // M is named after D, so each pick gets its own pair of files.
    const std::string M = files.Add(PathWithoutExt(D) + "_.tmp");
    vmMacroLines = {"Sub Main",
                    "Dim saveMsgs as Integer",
                    "Dim elemSet as New MbeElementSet",
                    "Dim elem as New MbeElement",
                    "Dim filePos as Long",
                    "Dim point as MbePoint",
                    "Dim firstScreenPt as MbePoint",
                    "Dim view as Integer",
                    "Dim haveAcceptPoint as Integer",
                    "Dim continueLocate as Integer",
                    "Dim cmdString as String",
                    "On Error resume next",
                    "SaveMsgs=MbeState.messages",
                    "MbeSendCommand \"NULL\"",
                    "If elemSet.fromSelectionSet (1) = MBE_Success Then",
                    "elemSet.clear",
                    "End If",
                    "MbeState.messages=0",
                    "MbeWritePrompt  " + vmBasicString(Prompt),
                    "MbeStartLocate 0,0,0,FALSE",
                    "MbeGetInput MBE_DataPointInput, MBE_ResetInput, MBE_CommandInput",
                    "If MbeState.inputType = MBE_DataPointInput Then",
                    "stat = MbeState.getInputDataPoint (point, view, firstScreenPt)",
                    "MbeSendLastInput",
                    "Else",
                    "GoTo Lab1",
                    "End If",
                    "filePos = elem.fromLocate ()",
                    "If filepos>=0 Then",
                    "if MbeState.locateHeaderFilePos<>MbeState.locateComponentFilePos Then",
                    "filePos = elem.fromFile (MbeState.locateHeaderFilePos, MbeState.locateFileNum)",
                    "End If",
                    "Open " + vmBasicString(D) + " For Output As #1",
                    "print #1,Str$(filePos)",
                    "print #1,Str$(point.x)",
                    "print #1,Str$(point.y)",
                    "print #1,Str$(point.z)",
                    "If elem.isFromActiveModel Then",
                    "print #1,0",
                    "Else",
                    "print #1,Str$(elem.fileNum)",
                    "End If",
                    "Close #1",
                    "elem.display MBE_NormalDraw",
                    "End If",
                    "Lab1:",
                    "MbeState.messages   = saveMsgs",
                    "MbeWriteStatus",
                    "MbeWritePrompt",
                    "MbeWriteCommand",
                    "If MbeState.inputType = MBE_CommandInput Then",
                    "If MbeState.getInputCommand (cmdString) = MBE_Success Then",
                    "MbeSendCommand cmdString",
                    "End If",
                    "Else",
                    "MbeStartDefaultCommand",
                    "End If",
                    "Open " + vmBasicString(M) + " For Output As #1",
                    "print #1, \"123\"",
                    "Close #1",
                    "End Sub"};
    vmSleep(s.UseOle ? 100 : 300);
    // Only a macro run reporting a positive value is waited for, and only a positive wait lets D
    // be read.
    int waited = vmRunMacro();
    if (waited > 0)
        waited = CadLinkGui().WaitForFile(M, 2, Prompt, 1, 20, "Wskaż element, lub kliknij przerwij aby zakończyć.");
    Remove(M);
    // D was made empty for its name: only the macro's lines count.
    const std::vector<std::string> lines = waited > 0 ? ReadLines(D) : std::vector<std::string>();
    Remove(D);
    if (lines.empty())
        return;
    // Missing lines read as empty, so a short file gives a position and coordinates of 0.
    auto line = [&lines](size_t i) { return i < lines.size() ? Trimmed(lines[i]) : std::string(); };
    int filePos = 0;
    try {
        // Str$ puts a leading space before the number, which Trimmed removes before parsing; an
        // unparsable position becomes 0.
        filePos = std::stoi(line(0));
    } catch (const std::exception&) {
        filePos = 0;
    }
    const double x = StrToFloatTolerant(line(1));
    const double y = StrToFloatTolerant(line(2));
    const double z = StrToFloatTolerant(line(3));
    std::string fileNum = line(4);
    // The macro prints 0 for an element of the active model, which is kept as an empty
    // LastPickModel and model number 0.
    if (fileNum == "0")
        fileNum.clear();
    std::int64_t model = 0;
    try {
        model = fileNum.empty() ? 0 : std::stoll(fileNum);
    } catch (const std::exception&) {
        model = 0;
    }
    s.LastPickModel = fileNum;
    s.LastPickZ = z;
    vmElementHandleAtFilePos(filePos, Handle, model);
    s.LastPickHandle = Handle;
    X = s.LastPickX = y;
    Y = s.LastPickY = x;
}

} // namespace

// Refuses a pick while another one waits, clearing Handle. Otherwise it clears the last-pick
// handle and model and picks by platform: MicroStation uses its object model through OLE from
// version 8 and the macro otherwise. Platforms outside AutoCAD, IntelliCAD and MicroStation give
// an empty handle.
void vmGetElement(const std::string& Prompt, double& X, double& Y, std::string& Handle)
{
    TCadLinkState& s = vmState;
    TPickScope scope;
    if (scope.Busy()) {
        Handle.clear();
        return;
    }
    TLinkForCall link;
    s.LastPickHandle.clear();
    s.LastPickModel.clear();
    if (vmIsAcadOrIcad(s.Platform)) {
        AcadElement(Prompt, X, Y, Handle);
    } else if (vmIsMicroStation(s.Platform)) {
        Handle.clear();
        vmActivateCadWindow();
        // The prompt is cleaned without LISP escaping, since both MicroStation routes show it
        // directly.
        const std::string prepared = vmPreparePrompt(Prompt, false);
        if (s.UseOle && s.CadVersion >= 8)
            MstnObjectModelElement(prepared, X, Y, Handle);
        else
            MstnMacroElement(prepared, X, Y, Handle);
    } else {
        Handle.clear();
    }
}
