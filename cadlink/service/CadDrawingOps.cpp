/*
 * Works with the drawing in the connected CAD program: it reads the active drawing's name, opens a
 * drawing, brings the program's window forward, saves and closes a drawing, starts a cancel helper
 * program and ends batch mode. The drawing operations call vmEnsureConnected first and branch on
 * vmState.Platform. With vmState.UseOle they talk to the program's automation objects; otherwise
 * they send key-ins or commands. Answers only the program can give come back through temporary
 * files, written by a BASIC macro or by AutoLISP and awaited with a bound. Exceptions from the
 * automation objects become empty names, zero results or fallbacks.
 */
#include "cadlink/service/CadDrawingOps.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/channels/MstnObjects.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadWindowOps.h"
#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "platform/Shell.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

namespace {

// The macro writes MbeDgnInfo.dgnFileName to a temporary file, or an empty string when that fails;
// Write # puts the text in double quotes, which are erased. A run result below 1 or a missing file
// gives an empty name.
std::string MacroDesignName()
{
    TTempFiles files;
    const std::string file = files.Add(UniqueTempFileName(".tmp"));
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
    if (!link.Opened())
        vmGetCadObjects();
}

// Over OLE it tries OpenDesignFile and, on any exception, falls back to the "RD=" key-in. The
// result is 1 after an OLE open; otherwise it is what vmSendCommand returns, or 0 when the path is
// not allowed in a key-in. EndOleOpen runs whenever OLE is in use, even after the fallback.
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
    if (vmState.UseOle)
        EndOleOpen(link);
    return result;
}

// The bound of the waits for the CAD program's answers about its drawings.
constexpr int kDrawingAnswerSeconds = 30;

void RemoveFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::string NotRespondingText()
{
    return FormatMessageText(GetTranslatedMessage("VelmorNotResponding", "Program %s nie odpowiedział."),
                             {vmState.CadName});
}

// Waits (bounded, the wait window after the bound) for an AutoLISP answer
// file; its text, empty when none came.
bool AwaitLispAnswer(const std::string& file, std::string& text)
{
    const std::string info =
        FormatMessageText(GetTranslatedMessage("VelmorconMsg", "Komunikacja z %s"), {vmState.CadName}) + "...";
    // A WaitForFile result above 0 counts as an answer. The file is read as ANSI text, converted
    // to UTF-8 and removed in every case.
    const bool came = CadLinkGui().WaitForFile(file, 2, info, 1, kDrawingAnswerSeconds, NotRespondingText()) > 0;
    std::string bytes;
    text = came && ReadFileBytes(file, bytes) ? AnsiToUtf8(bytes) : std::string();
    RemoveFile(file);
    return came;
}

// The full name of the drawing the AutoCAD family has active, asked
// through AutoLISP; empty when no answer came.
std::string LispActiveDrawingName()
{
    // The answer file is removed first, so a leftover file cannot pass for the answer.
    const std::string answer = UniqueTempFileName();
    RemoveFile(answer);
    // DWGPREFIX joined with DWGNAME gives the full path, written as one line.
    vmRunLisp("(setq vmdwgf (open \"" + vmLispPathText(answer) + "\" \"w\"))\r"
              "(write-line (strcat (getvar \"DWGPREFIX\") (getvar \"DWGNAME\")) vmdwgf)\r"
              "(close vmdwgf)\r");
    std::string text;
    if (!AwaitLispAnswer(answer, text))
        return std::string();
    const std::vector<std::string> lines = SplitTextLines(text);
    return lines.empty() ? std::string() : lines.front();
}

// Paths compared as the program's home system does: either separator,
// letters in any case; the same file by its identity when both exist.
bool SameDrawingPath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // With an error code, equivalent gives false rather than throwing when a file is missing, and
    // the text comparison decides: "C:\Dwg\A.DWG" and "c:/dwg/a.dwg" match. An empty a never
    // matches.
    if (!a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec))
        return true;
    auto norm = [](std::string s) {
        for (char& c : s)
            c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return !a.empty() && norm(a) == norm(b);
}

// Returns 1 only when the open was sent and the active drawing then names Path; without OLE, the
// name is asked through AutoLISP. EndOleOpen runs even when Open threw.
int OpenAutoCadDrawing(const std::string& Path)
{
    bool sent = false;
    if (vmState.UseOle) {
        TLinkForCall link;
        try {
            AppObject()->Get("Documents").AsObject()->Call("Open", {Path});
            sent = true;
        } catch (const std::exception&) {
        }
        EndOleOpen(link);
    } else {
        std::string command;
        sent = vmFileOpenCommand(Path, command) && vmSendCommand(command) == 1;
    }
    // Pick-command flags are cleared whether or not the open was sent.
    vmClearPickCommandFlags();
    if (!sent)
        return 0;
    // Opened only when the drawing asked for is the active one now.
    std::string active;
    if (vmState.UseOle)
        vmGetActiveDrawingName(active);
    else
        active = LispActiveDrawingName();
    return SameDrawingPath(active, Path) ? 1 : 0;
}

// What tells a save of the file: its identity, size and time.
struct TFileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

// A path that cannot be stat'ed gives a default stamp with exists false. mtimeNs joins seconds and
// nanoseconds, so 10 s and 5 ns give 10000000005.
TFileStamp StampOf(const std::string& path)
{
    TFileStamp f;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return f;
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

// Gives 0 when the window operations provide no FindByClass.
TWindowHandle FindByClass(const std::string& className)
{
    const TCadWindowOps& ops = CadWindowOps();
    return ops.FindByClass ? ops.FindByClass(className) : 0;
}

// Dorvik's own window, whose title may name the CAD, is kept out of the search.
TWindowHandle FindByCaptionText(const std::string& text, int mode)
{
    const TCadWindowOps& ops = CadWindowOps();
    std::string saved;
    // The caption is swapped only when both accessors exist, and it is restored on both the normal
    // and the exception path.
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

// A visible window is raised; any other window is shown normally and sent vmWM_USER. It is then
// made foreground in either case. Each step is skipped when its operation is not provided.
void BringToFront(TWindowHandle h)
{
    const TCadWindowOps& ops = CadWindowOps();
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

// Fails, leaving KeyIn untouched, when the path may not be used in a key-in.
bool vmDesignOpenKeyIn(const std::string& Path, std::string& KeyIn)
{
    if (!vmKeyInPathAllowed(Path))
        return false;
    KeyIn = "RD=" + Path;
    return true;
}

bool vmFileOpenCommand(const std::string& Path, std::string& Command)
{
    if (!vmCommandPathAllowed(Path))
        return false;
    // A path with a space is quoted: "C:/a b.dwg" gives CancelPrefix, then _FILEOPEN "C:/a b.dwg",
    // then a carriage return.
    const bool blank = Path.find(' ') != std::string::npos;
    Command = vmState.CancelPrefix + "_FILEOPEN " + (blank ? "\"" + Path + "\"" : Path) + "\r";
    return true;
}

std::vector<std::string> vmCancelHelperArgs(const std::string& Title, const std::string& ButtonCaption,
                                            const std::string& OperationFile,
                                            const std::string& CancelFile, bool Flag,
                                            const TCancelHelperOwner& Owner)
{
    // The four strings always come first in this order. "X" follows for Flag, then --parent only
    // for a positive Pid and --over only for a positive width and height; Pid 42 with zero Width
    // adds just --parent=42.
    std::vector<std::string> args{Title, ButtonCaption, OperationFile, CancelFile};
    if (Flag)
        args.emplace_back("X");
    if (Owner.Pid > 0)
        args.push_back("--parent=" + std::to_string(Owner.Pid));
    if (Owner.Width > 0 && Owner.Height > 0)
        args.push_back("--over=" + std::to_string(Owner.Left) + "," + std::to_string(Owner.Top) + "," +
                       std::to_string(Owner.Width) + "," + std::to_string(Owner.Height));
    return args;
}

// Name is cleared first and again on any exception. MicroStation 8 over OLE asks the application
// object, and the other MicroStation cases run the macro. AutoCAD and IntelliCAD answer only over
// OLE, through the document's FullName. Other platforms, cpAutoCadR14 among them, leave Name
// empty.
void vmGetActiveDrawingName(std::string& Name)
{
    Name.clear();
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    try {
        if (s.Platform == cpMicroStation7 || s.Platform == cpMicroStation8) {
            TLinkForCall link;
            if (s.UseOle && s.Platform == cpMicroStation8)
                Name = TMstnApplication::FromLink().ActiveDesignFileName();
            else
                Name = MacroDesignName();
        } else if (s.Platform == cpAutoCad || s.Platform == cpIntelliCad) {
            TLinkForCall link;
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
        // Platforms not listed return -100.
        return -100;
    }
}

void vmActivateCadWindow()
{
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    TWindowHandle handle = 0;
    std::string className, text;
    // mode is passed to FindWindowByCaption; TurboCAD and Corel use 0, all other platforms 1.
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
            if (text.empty())
                className = "MstnTop";
            break;
        }
        // Hwnd is tried first, then Hwnd32, then the caption. Without OLE, or when no handle and
        // no text came back, the caption search uses "AutoCAD".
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
            // The caption is read even without OLE. When that throws, the window class is chosen
            // by CadName, and ICADApplicationWindow is used when no window of the first class
            // exists.
            try {
                text = AppObject()->Get("Caption").AsString();
            } catch (const std::exception&) {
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
            return;
        }
        // A handle from OLE wins, then a class search, then a caption search; an exception
        // anywhere leaves the window as it is.
        if (handle == 0 && !className.empty())
            handle = FindByClass(className);
        if (handle == 0 && !text.empty())
            handle = FindByCaptionText(text, mode);
        if (handle != 0)
            BringToFront(handle);
    } catch (const std::exception&) {
    }
}

std::string vmSaveAndCloseCommand(const std::string& AnswerFile)
{
    // The order matters: the save runs first, the answer file then records LASTPROMPT, and only
    // then is the drawing closed.
    return "(command \"_qsave\")\r"
           "(setq vmsavef (open \"" + vmLispPathText(AnswerFile) + "\" \"w\"))\r"
           "(write-line (vl-princ-to-string (getvar \"LASTPROMPT\")) vmsavef)\r"
           "(close vmsavef)\r"
           "(command \"_CLOSE\")\r";
}

bool vmSaveAndCloseDrawing(const std::string& Path, std::string& Reason)
{
    Reason.clear();
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    // Only AutoCAD and IntelliCAD have the command line this needs; cpAutoCadR14 is refused as
    // well.
    if (s.Platform != cpAutoCad && s.Platform != cpIntelliCad) {
        Reason = "no command line";
        return false;
    }
    // The stamp taken before the save is what a save is later detected against.
    const TFileStamp before = StampOf(Path);
    const std::string answer = UniqueTempFileName();
    RemoveFile(answer);
    if (vmSendCommand(vmSaveAndCloseCommand(answer)) != 1) {
        Reason = NotRespondingText();
        return false;
    }
    // The answer is written once the save has run, with the last line the
    // CAD program printed (its reason when the save failed).
    std::string printed;
    if (!AwaitLispAnswer(answer, printed)) {
        Reason = NotRespondingText();
        return false;
    }
    const TFileStamp after = StampOf(Path);
    if (s.UseOle) {
        // The close follows the answer: the next drawing opens only after it.
        constexpr int kCloseChecks = 100, kCloseCheckMs = 100;
        for (int i = 0; i < kCloseChecks; ++i) {
            std::string active;
            vmGetActiveDrawingName(active);
            if (!SameDrawingPath(active, Path))
                break;
            vmSleep(kCloseCheckMs);
        }
    }
    // Saved means the file exists now and its identity, size or time differ; a file that was
    // missing before and exists now also counts.
    if (after.exists && !(after == before))
        return true;
    const std::vector<std::string> lines = SplitTextLines(printed);
    // The first printed line becomes the reason unless it is empty or "nil", in which case a
    // translated default is used.
    Reason = lines.empty() || lines.front().empty() || lines.front() == "nil"
                 ? GetTranslatedMessage("msgDrawingNotSaved", "Rysunek nie został zapisany")
                 : lines.front();
    return false;
}

bool vmStartCancelHelper(const std::string& Title, const std::string& ButtonCaption,
                         const std::string& OperationFile, const std::string& CancelFile, bool Flag,
                         const TCancelHelperOwner& Owner)
{
    // False when the helper program is not found or when StartProgram returns 0 or less.
    const std::string program = vmFindCadFile("Karvex");
    if (program.empty())
        return false;
    return StartProgram(program, vmCancelHelperArgs(Title, ButtonCaption, OperationFile, CancelFile, Flag, Owner)) > 0;
}

void vmSetBatchMode(bool On)
{
    TCadLinkState& s = vmState;
    // Only a switch from on to off on MicroStation 8 over OLE is passed to the application, and a
    // failure there is ignored; the flag is stored in every case.
    if (s.BatchMode && !On && s.Platform == cpMicroStation8 && s.UseOle) {
        TLinkForCall link;
        try {
            TMstnApplication::FromLink().SetBatchMode(false);
        } catch (const std::exception&) {
        }
    }
    s.BatchMode = On;
}
