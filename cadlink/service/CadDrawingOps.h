#pragma once
// Small operations on the CAD program's drawing and window: the active
// drawing's name, opening a drawing, the main window to the front, the
// cancel helper Karvex and the MicroStation batch switch. Errors of the CAD
// program never reach the caller.
#include <string>
#include <vector>

// The full name of the active drawing (platforms 1, 2, 12, 21); empty
// elsewhere or when it cannot be read.
void vmGetActiveDrawingName(std::string& Name);
// MicroStation: 1 opened through the object model, else the key-in's
// result (0 when the path is refused). AutoCAD family: 1 when the drawing
// asked for is then the active one (read through the object model, or
// without it through AutoLISP after the "_FILEOPEN" command), else 0.
// -100 on other platforms.
int vmOpenDrawing(const std::string& Path);
// AutoCAD family: saves and closes the active drawing (Path) through the
// command line and waits (bounded) until the save has run and, with OLE
// Automation, the drawing is closed. True when Path was written; false
// with the CAD program's reason (the last line it printed) otherwise.
bool vmSaveAndCloseDrawing(const std::string& Path, std::string& Reason);
// The CAD's main window to the front (all platforms but 11).
void vmActivateCadWindow();
// The program that starts the cancel helper: the helper ends when that
// process has ended (Pid 0: not watched) and opens centred over its window
// (Width or Height 0: where the window system puts it).
struct TCancelHelperOwner {
    int Pid = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
// Starts Karvex, when it is found beside the link, with its texts as
// separate arguments; Flag adds "X", the owner "--parent=<pid>" and
// "--over=<left>,<top>,<width>,<height>". False when it was not started.
bool vmStartCancelHelper(const std::string& Title, const std::string& ButtonCaption,
                         const std::string& OperationFile, const std::string& CancelFile, bool Flag,
                         const TCancelHelperOwner& Owner = {});
// Ends MicroStation's batch mode when it goes from on to off (platform 2
// with OLE Automation).
void vmSetBatchMode(bool On);

// The texts the operations send. False (and nothing to send) for a path
// the command cannot carry: ";" splits MicroStation key-ins; a double
// quote or a line break breaks "_FILEOPEN".
bool vmDesignOpenKeyIn(const std::string& Path, std::string& KeyIn);
bool vmFileOpenCommand(const std::string& Path, std::string& Command);
// "_qsave", then the answer (LASTPROMPT) into AnswerFile, then "_CLOSE".
std::string vmSaveAndCloseCommand(const std::string& AnswerFile);
std::vector<std::string> vmCancelHelperArgs(const std::string& Title, const std::string& ButtonCaption,
                                            const std::string& OperationFile,
                                            const std::string& CancelFile, bool Flag, const TCancelHelperOwner& Owner = {});
