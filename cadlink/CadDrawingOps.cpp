/*
 * Opens drawings, reads the active drawing's name, brings the CAD window to the front and starts
 * the cancel helper, choosing the route from vmState.Platform and vmState.UseOle.
 * vmGetActiveDrawingName, vmOpenDrawing and vmActivateCadWindow first call vmEnsureConnected, and
 * their object-model calls run with a TLinkForCall in scope. Without automation, or when
 * automation fails, key-ins and commands go through vmSendCommand. Without automation on
 * MicroStation V8, and always on V7, the design name comes from a BASIC macro that writes it to a
 * temporary file. Window lookups use the optional hooks of CadWindowOps, and each hook is checked
 * before it is called.
 */
#include "cadlink/CadDrawingOps.h"

#include "cadlink/CadCall.h"
#include "cadlink/CadChannels.h"
#include "cadlink/CadConnect.h"
#include "cadlink/CadLink.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadWindowOps.h"
#include "cadlink/MstnObjects.h"
#include "foundation/MyUtls.h"
#include "platform/Shell.h"

#include <filesystem>

namespace {

// Replaces the shared vmMacroLines with a macro that writes MbeDgnInfo.dgnFileName to a new
// temporary file, or writes an empty quoted string when reading the name raises. It then reads the
// first line back. If the run returns below 1 or the file is missing, the result is empty.
std::string MacroDesignName()
{
    const std::string file = UniqueTempFileName() + ".tmp";
    vmMacroLines = {"Sub main",
                    "Open " + vmBasicString(file) + " For Output As #1",
                    "On Error Goto lab1",
                    "Write #1,MbeDgnInfo.dgnFileName",
                    "Goto lab2",
                    "lab1:",
                    "Write #1,\"\"",
                    "lab2:",
                    "Close #1",
                    "End Sub"};
    std::string name;
    if (vmRunMacroAndWait() >= 1 && vmRegularFileExists(file)) {
        name = vmFirstLineOfFile(file);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        // Write # puts quotes around the text. Erasing every quote turns "C:\d\a.dgn" into
        // C:\d\a.dgn, and the error case's "" into an empty name.
        std::erase(name, '"');
    }
    return name;
}

TAutoObjectPtr AppObject()
{
    return vmState.App.AsObject();
}

// After an open over OLE: the link closed when this call opened it, else
// attached to the new drawing.
void EndOleOpen(TLinkForCall& link)
{
    // The CAD objects are re-read only when the link was already open before this call, so they
    // follow the drawing just opened.
    if (!link.Opened())
        vmGetCadObjects();
}

// Tries OpenDesignFile over automation first. If automation is off or the call throws, it falls
// back to an RD= key-in, which gives 0 when the path is refused and otherwise vmSendCommand's
// result.
int OpenMicroStationDrawing(const std::string& Path)
{
    TLinkForCall link;
    int result = 0;
    bool opened = false;
    if (vmState.UseOle) {
        try {
            AppObject()->Call("OpenDesignFile", {Path});
            result = 1;
            opened = true;
        } catch (const std::exception&) {
        }
    }
    if (!opened) {
        std::string keyIn;
        result = vmDesignOpenKeyIn(Path, keyIn) ? vmSendCommand(keyIn) : 0;
    }
    // This runs whenever automation is on, even when the key-in did the opening.
    if (vmState.UseOle)
        EndOleOpen(link);
    return result;
}

// Over automation it opens through the Documents collection and gives 1, or 0 when that throws. On
// the command route the return value is 0.
int OpenAutoCadDrawing(const std::string& Path)
{
    int result = 0;
    if (vmState.UseOle) {
        TLinkForCall link;
        try {
            AppObject()->Get("Documents").AsObject()->Call("Open", {Path});
            result = 1;
        } catch (const std::exception&) {
            result = 0;
        }
        EndOleOpen(link);
    } else {
        std::string command;
        if (vmFileOpenCommand(Path, command))
            vmSendCommand(command);
    }
    vmClearPickCommandFlags();
    return result;
}

// The caption of the application, empty when it cannot be read.
std::string AppCaption()
{
    try {
        return AppObject()->Get("Caption").AsString();
    } catch (const std::exception&) {
        return std::string();
    }
}

TWindowHandle FindByClass(const std::string& className)
{
    const TCadWindowOps& ops = CadWindowOps();
    // Returns 0 when the platform gives no class lookup.
    return ops.FindByClass ? ops.FindByClass(className) : 0;
}

// Dorvik's own window, whose title may name the CAD, is kept out of the search.
TWindowHandle FindByCaptionText(const std::string& text, int mode)
{
    const TCadWindowOps& ops = CadWindowOps();
    std::string saved;
    // The caption is swapped only when both hooks exist, because without the setter it could not
    // be restored.
    if (ops.MainCaption && ops.SetMainCaption) {
        saved = ops.MainCaption();
        ops.SetMainCaption("...");
    }
    TWindowHandle h = 0;
    try {
        h = FindWindowByCaption(text, mode);
    } catch (...) {
        if (ops.MainCaption && ops.SetMainCaption)
            ops.SetMainCaption(saved);
        throw;
    }
    if (ops.MainCaption && ops.SetMainCaption)
        ops.SetMainCaption(saved);
    return h;
}

void BringToFront(TWindowHandle h)
{
    const TCadWindowOps& ops = CadWindowOps();
    // A visible window is only raised. A hidden one is shown normally and sent vmWM_USER instead.
    // Either way it is then made the foreground window, and each step is skipped when its hook is
    // missing.
    if (ops.IsVisible && ops.IsVisible(h)) {
        if (ops.Raise)
            ops.Raise(h);
    } else {
        if (ops.ShowNormal)
            ops.ShowNormal(h);
        if (ops.Send)
            ops.Send(h, vmWM_USER);
    }
    if (ops.SetForeground)
        ops.SetForeground(h);
}

} // namespace

bool vmDesignOpenKeyIn(const std::string& Path, std::string& KeyIn)
{
    // A refused path leaves KeyIn unchanged. Otherwise C:\p\a.dgn gives RD=C:\p\a.dgn.
    if (!vmKeyInPathAllowed(Path))
        return false;
    KeyIn = "RD=" + Path;
    return true;
}

bool vmFileOpenCommand(const std::string& Path, std::string& Command)
{
    if (!vmCommandPathAllowed(Path))
        return false;
    // A path with a space is quoted so the command does not split it. C:\My Files\a.dwg becomes
    // the cancel prefix, then _FILEOPEN "C:\My Files\a.dwg", then the carriage return that submits
    // it.
    const bool blank = Path.find(' ') != std::string::npos;
    Command = vmState.CancelPrefix + "_FILEOPEN " + (blank ? "\"" + Path + "\"" : Path) + "\r";
    return true;
}

std::vector<std::string> vmCancelHelperArgs(const std::string& Title, const std::string& ButtonCaption,
                                            const std::string& OperationFile,
                                            const std::string& CancelFile, bool Flag)
{
    std::vector<std::string> args{Title, ButtonCaption, OperationFile, CancelFile};
    // The helper gets four arguments in a fixed order, and a fifth, X, only when Flag is set.
    if (Flag)
        args.emplace_back("X");
    return args;
}

void vmGetActiveDrawingName(std::string& Name)
{
    // Clearing first makes every failure, and every platform not handled below (cpAutoCadR14 among
    // them), return an empty name.
    Name.clear();
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    try {
        if (s.Platform == cpMicroStation7 || s.Platform == cpMicroStation8) {
            TLinkForCall link;
            // Only V8 with automation reads the name from the object model. V7, or V8 without
            // automation, runs the BASIC macro instead.
            if (s.UseOle && s.Platform == cpMicroStation8)
                Name = TMstnApplication::FromLink().ActiveDesignFileName();
            else
                Name = MacroDesignName();
        } else if (s.Platform == cpAutoCad || s.Platform == cpIntelliCad) {
            TLinkForCall link;
            // The AutoCAD family without automation leaves the name empty.
            if (s.UseOle)
                Name = s.Document.AsObject()->Get("FullName").AsString();
        }
    } catch (const std::exception&) {
        Name.clear();
    }
}

int vmOpenDrawing(const std::string& Path)
{
    vmEnsureConnected();
    switch (vmState.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        return OpenMicroStationDrawing(Path);
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad:
        return OpenAutoCadDrawing(Path);
    default:
        // -100 is returned for platforms that have no open route.
        return -100;
    }
}

// Collects up to three keys: a window handle from the object model, a class name and a caption
// text. It tries them in that order. For example, AutoCAD with a readable Hwnd skips both
// searches. If Hwnd and Hwnd32 both throw, the application caption is searched. If that caption is
// also empty, "AutoCAD" is searched. Exceptions are swallowed, so a failed activation is silent.
void vmActivateCadWindow()
{
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    TWindowHandle handle = 0;
    std::string className, text;
    // mode is passed to the caption search and is 1 unless a platform sets 0.
    int mode = 1;
    try {
        switch (s.Platform) {
        case cpMicroStation7:
            className = "MstnTop";
            break;
        case cpMicroStation8: {
            TLinkForCall link;
            if (s.UseOle)
                text = AppCaption();
            // An empty caption, from automation being off or Caption being unreadable, falls back
            // to the MicroStation top window class.
            if (text.empty())
                className = "MstnTop";
            break;
        }
        case cpAutoCad: {
            TLinkForCall link;
            if (s.UseOle) {
                try {
                    handle = static_cast<TWindowHandle>(AppObject()->Get("Hwnd").AsInt64());
                } catch (const std::exception&) {
                    try {
                        handle = static_cast<TWindowHandle>(AppObject()->Get("Hwnd32").AsInt64());
                    } catch (const std::exception&) {
                        text = AppCaption();
                    }
                }
            }
            if (handle == 0 && text.empty())
                text = "AutoCAD";
            break;
        }
        case cpIntelliCad: {
            TLinkForCall link;
            try {
                text = AppObject()->Get("Caption").AsString();
            } catch (const std::exception&) {
                // When the caption cannot be read, the class depends on the CAD name. A further
                // class is tried when the first one finds no window.
                className = s.CadName == "ZwCAD" ? "ZwCADApplicationWindow" : "IntelliCADApplicationWindow";
                if (FindByClass(className) == 0)
                    className = "ICADApplicationWindow";
            }
            break;
        }
        case cpTurboCad:
            text = "TurboCAD";
            mode = 0;
            break;
        case cpDesignCad:
            className = s.VersionCode == cvDesignCadExpress ? "DesignCADExpress16" : "DesignCAD3DMAX16";
            break;
        case cpCorel:
            text = "Corel";
            mode = 0;
            break;
        default:
            // Platforms not listed do nothing.
            return;
        }
        if (handle == 0 && !className.empty())
            handle = FindByClass(className);
        if (handle == 0 && !text.empty())
            handle = FindByCaptionText(text, mode);
        if (handle != 0)
            BringToFront(handle);
    } catch (const std::exception&) {
    }
}

void vmStartCancelHelper(const std::string& Title, const std::string& ButtonCaption,
                         const std::string& OperationFile, const std::string& CancelFile, bool Flag)
{
    const std::string program = vmFindCadFile("Karvex");
    // If no helper program is found, nothing starts and no error is raised.
    if (program.empty())
        return;
    StartProgram(program, vmCancelHelperArgs(Title, ButtonCaption, OperationFile, CancelFile, Flag));
}

void vmSetBatchMode(bool On)
{
    TCadLinkState& s = vmState;
    // The object model is told to leave batch mode only on a change from on to off, on
    // MicroStation V8 with automation. A failure there is ignored, and the flag is updated anyway.
    if (s.BatchMode && !On && s.Platform == cpMicroStation8 && s.UseOle) {
        TLinkForCall link;
        try {
            TMstnApplication::FromLink().SetBatchMode(false);
        } catch (const std::exception&) {
        }
    }
    s.BatchMode = On;
}
