#pragma once
// LibraryParamFile: the parameter file that Dorvik writes for the in-host
// library and the VBA macro (ANSI, lines ended by CR LF), and the library's
// result file beside it. Both sides use these routines, so the layout is
// written in one place. No Qt: the in-host library builds it too.
#include "cadlink/walkers/TransformFunc.h"
#include "platform/Windows.h"

#include <string>

struct TLibraryParams {
    TWindowHandle TargetWindow = 0;  // Dorvik's main window
    std::string CancelFile;          // the cancel marker's full path
    bool ProcessXrefs = false;
    bool ProcessImages = false;
    bool NoRotateUnrotatedText = false;
    bool NoRotateUnrotatedSymbol = false;
    bool NoScaleSymbol = false;
    std::string ProgressText;
    TDrawingRun Run;  // its Source, Destination and Key
};

// The nine lines: "Transform", the window, the cancel file, the five
// options as "1"/"0", the progress text; with a run's key three more for
// the record the walk keeps in the drawing: the source, the destination
// and the key (a file of nine lines keeps none). Texts from UTF-8 to ANSI.
std::string LibraryParamFileBytes(const TLibraryParams& params);
// Raises EConvertError when the file cannot be read, has fewer than nine
// lines, or line 2 or one of lines 4 to 8 is not an integer (an option
// is on when its integer is not 0).
TLibraryParams ReadLibraryParamFile(const std::string& path);

// The result file's name for a parameter file's path.
std::string LibraryResultFileName(const std::string& paramPath);
// Where the request's AutoLISP writes the CAD-side server's failure to
// load or call the library (vmRunDllFunc): no result file will come.
std::string LibraryFailureFileName(const std::string& paramPath);
// Replaces the result file: "1" when the drawing was transformed, else "0";
// when entities were left, two lines more: their number and their kinds
// (`LeftKindsField`); when entities were found wrong after their change,
// two lines more of theirs (after the two of those left, "0" and "" when
// none was left). Then, with a Changed count (not negative) or a reason
// the walk stopped, one line more: the number of entities the walk changed
// ("" when not told); and a walk stopped on its way adds why (the CAD's
// error) on a seventh line. The lines before an added one are written as
// "0" and "" when empty. False when it cannot be written. The CAD-side VBA
// macro answers with the same file beside its parameter file.
bool WriteLibraryResultFile(const std::string& paramPath, bool transformed, const TLeftEntities& left = {},
                            const TLeftEntities& wrong = {}, int changed = -1, const std::string& stopped = {});
struct TLibraryResult {
    bool Present = false;      // the file was read
    bool Transformed = false;  // its first line is "1"
    TLeftEntities Left;
    TLeftEntities Wrong;       // changed, but found elsewhere when read back
    int Changed = -1;          // entities the walk changed; -1 not told
    std::string Stopped;       // why the walk stopped on its way
};
TLibraryResult ReadLibraryResultFile(const std::string& paramPath);
// True only when the result file's first line is "1" and no entity was left.
bool LibraryResultSucceeded(const std::string& paramPath);
