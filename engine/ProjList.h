#pragma once
// The coordinate-system list file "proj.txt": where it lies and its readers.
// One system a line; fields split by GetField with flags 0:
//   1 name ("#" first: switched off), 2..5 Xmin Ymin Xmax Ymax,
//   6 EPSG code, 7 PROJ definition, 8 extras ("name=value;...").
#include <functional>
#include <string>
#include <vector>

// Folder of "proj.txt" (no trailing "/"), empty until found; the list
// dialog may point it at the per-user folder.
extern std::string TransfDir;
// The folder "Grids" inside TransfDir, set when a pair is prepared.
extern std::string GridsDir;

// The folders searched for "proj.txt", in order.
std::vector<std::string> TransfDirCandidates();
// Finds and remembers TransfDir; when no folder holds the file, shows the
// error "ProjectionsMsg2" and gives false (and searches again next time).
bool FindTransfDir();
// TransfDir + "/proj.txt".
std::string ProjListPath();

// The lines of the list file, as UTF-8 text; nothing when FindTransfDir
// fails. Raises EDorvikError when the file cannot be read.
std::vector<std::string> ReadProjListLines();

// Names of lines with a non-empty name and more than six fields, in file
// order; with onlyEnabled, names beginning with "#" are left out.
std::vector<std::string> GetProjectionNames(bool OnlyEnabled);
// Fields 2 to 5 of the first line named Name; false (and all four 0)
// without such a line or when all four are 0.
bool GetProjectionBounds(const std::string& Name, double& Xmin, double& Ymin, double& Xmax,
                         double& Ymax);
// The first switched-on line whose box holds (X, Y) strictly inside;
// Name is empty when there is none.
void FindProjectionByPoint(std::string& Name, double X, double Y);

// Messages the engine shows. The program installs a handler that puts
// them in a message box; without one they go to the log.
enum TEngineMessageKind {
    mkError,   // an error box with an OK button
    mkPlain,   // a plain message box
};
using TEngineMessageHandler = std::function<void(TEngineMessageKind kind, const std::string& text)>;
void SetEngineMessageHandler(TEngineMessageHandler handler);
void EngineShowMessage(TEngineMessageKind kind, const std::string& text);
