#pragma once
// The channels through which the CAD link makes the CAD program act:
// commands and key-ins, DDE, AutoLISP, generated MicroStation BASIC macros,
// VBA macros, system variables, and the point values of the object model.
// Every routine picks its road by vmState's platform, variant and switches
// and opens the link for the call when it is not open.
// The macro lines and the trusted-path mode are in CadLinkState.h.
#include "cadlink/link/CadLinkState.h"
#include "platform/Automation.h"

#include <string>
#include <vector>

// Result of a routine on a platform without the channel asked for.
constexpr int vmNoChannel = -100;

// 1 sent, 0 failed, -100 no command channel; over DDE the result of
// vmDdeExecute. With Wait, returns when the CAD program has finished.
int vmSendCommandEx(const std::string& Text, bool Wait);
int vmSendCommand(const std::string& Text);
// 1 when the DDE conversation accepted the text, else 0 (also for a text
// over 1023 characters, which the buffer cannot hold).
int vmDdeExecute(const std::string& Text, bool Wait);
// Ends the CAD's active command: 1 done, -100 other platforms, else the
// result of vmSendCommand.
int vmEndActiveCommand(bool Wait);
// 1 set, -100 other platforms, else the result of vmSendCommand. Raises
// when Value has no text, integer or number form for the command line.
int vmSetSystemVariable(const std::string& Name, const TVariant& Value);

// Runs AutoLISP (one or more expressions, lines separated by CR): 1 done
// or sent, 0 failed, else the result of vmSendCommandEx.
int vmRunLisp(const std::string& Expression);

// What the load of an AutoLISP file needs until the CAD program has read
// it: the ".lsp" file and the temporary folder added to "TRUSTEDPATHS"
// (in the document that took it). End puts "TRUSTEDPATHS" back and removes
// the file (inside DorvikLib64 registers it, as the CAD may still read it);
// the destructor ends a load not ended.
class TLispLoad {
public:
    TLispLoad() = default;
    ~TLispLoad();
    TLispLoad(TLispLoad&& other) noexcept;
    TLispLoad& operator=(TLispLoad&& other) noexcept;
    void End();
    // Taken by the channel when it sends a load (TrustForm 0: the folder
    // was not added), after ending what it held.
    void Keep(const std::string& File, const TVariant& Document, int TrustForm, const std::string& TrustOld);

private:
    std::string file_;
    TVariant document_;
    int trustForm_ = 0;  // 0: "TRUSTEDPATHS" not set
    std::string trustOld_;
};
// vmRunLisp without waiting for the end of the command that loads the
// program: for a program whose answer its caller waits for with a window
// of its own (the CAD program may run the load only at its idle point,
// after the send). Load keeps what the load needs until the caller ends it
// after that wait.
int vmStartLisp(const std::string& Expression, TLispLoad& Load);
// A path inside an AutoLISP string: backslash and double quote escaped, CR
// and LF as \r and \n.
std::string vmLispPathText(const std::string& Path);
// The AutoLISP that writes "123" into the file: the last step of a program
// whose end is awaited (vmRunLisp may return once the program is sent).
std::string vmLispEndMarker(const std::string& Path);
// True when the end marker holds "123": the program ran through (an error
// handler writes the CAD's error into it instead).
bool vmLispEndMarkerDone(const std::string& Path);

// Text as one MicroStation BASIC string literal on one macro line: in
// double quotes, a quote doubled, CR and LF joined in as Chr$(13) and
// Chr$(10). Every path, name and value put into a generated macro goes
// through it.
std::string vmBasicString(const std::string& Text);
// Whether a path can stand in a MicroStation key-in: ";" would start the
// next key-in and a line end would end the line.
bool vmKeyInPathAllowed(const std::string& Path);
// Whether a path can stand in double quotes on an AutoCAD-family command
// line: a double quote or a line end cannot be quoted there.
bool vmCommandPathAllowed(const std::string& Path);

// The values of an AutoLISP answer: its first non-empty line without
// double quotes, split at blanks. Cancelled when that line is "nil" (the
// user cancelled or the error handler ran); then Values is empty.
struct TLispAnswer {
    bool Cancelled = false;
    std::vector<std::string> Values;
};
TLispAnswer vmParseLispAnswer(const std::string& Text);
// The same from an answer file (ANSI); no values when it cannot be read.
TLispAnswer vmReadLispAnswer(const std::string& FileName);

// Runs a generated macro (MicroStation below version 10). With Wait: the
// result of the wait for its end marker (0 aborted) or 1; without: 1; 0
// when the macro was not started.
int vmRunMacroList(const std::vector<std::string>& Lines, bool Wait, const std::string& WaitText,
                   int Options, int LimitSeconds, const std::string& WaitText2);
// vmRunMacroList with Wait, the communication text, options 1,
// vmAnswerWaitSeconds and the not-responding text.
int vmRunMacroListAndWait(const std::vector<std::string>& Lines);
// The limit of the waits for a generated program's answer: this long the
// wait goes on unseen, as long again behind its window, before the window
// with its abort comes up (WaitForFile, options 1).
constexpr int vmAnswerWaitSeconds = 12;
// "Komunikacja z <CAD>...": the first text of those waits.
std::string vmCommunicationText();
// vmRunMacroListAndWait on vmMacroLines.
int vmRunMacroAndWait();
// How a macro run of vmRunStartedMacro ended.
enum class TMacroRun { Done, KeyInRefused, NotStarted, NotFinished };
// Runs a macro whose first statement writes a start marker: that marker is
// awaited silently for vmAnswerWaitSeconds (a key-in the CAD dropped, or a
// macro it could not compile, ends there), then the end marker as by
// vmRunMacroListAndWait. Lines must begin a "Sub main" and end "End Sub".
TMacroRun vmRunStartedMacro(const std::vector<std::string>& Lines);
// vmRunMacroList on vmMacroLines without waiting.
int vmRunMacro();
// Waits until MicroStation has worked through its input queue: -100 for
// other platforms, 0 when the wait was aborted or the key-in not sent, else 1.
int vmWaitForMicroStation();

// Runs a macro of the CAD-side VBA project ("ThisDrawing.Transform"): 1
// run, 0 VBA switched off or the run failed, -100 other platforms. On
// MicroStation with OLE Automation errors of the object model pass on.
int vmRunVbaMacro(const std::string& Macro);
// Why the last vmRunVbaMacro gave 0 on the AutoCAD family: the CAD's error,
// or that no project is set (an empty path is never loaded); "" after a run.
const std::string& vmLastVbaMacroError();

// The supplied application when there is one, else the running object of
// ProgID (kept as the last application interface); raises
// EAutoError(aeNotRunning) when nothing runs under ProgID.
void vmGetActiveApplication(const std::string& ProgID, TVariant& App);

// A point value of the object model in the CAD's own order (x east, y
// north): an object from Library.CreatePoint in the IntelliCAD family with
// point objects, else an array of three doubles, bounds 0 to 2. Errors of
// the object model pass on.
void vmMakePoint(TVariant& Point, double X, double Y, double Z);
// Reads such a point; leaves X, Y, Z unchanged when it cannot be read. A Z
// of the array form below 1e-100 in magnitude reads as 0.
void vmReadPoint(const TVariant& Point, double& X, double& Y, double& Z);
// Sets vmState.ModelSpaceIndexBase: 1 when the IntelliCAD family's first
// model-space item (index 0) has no handle, else 0.
void vmCheckModelSpaceHandles();
