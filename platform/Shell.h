#pragma once
// Opening files through the desktop and starting programs. Nothing here
// goes through a shell: programs get an argument list.
#include <string>
#include <sys/types.h>
#include <vector>

// Show commands of the callers; a desktop program decides itself.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;

// Results below 33 are failures, as the callers expect.
constexpr int SE_ERR_FNF = 2;       // file not found
constexpr int SE_ERR_NOASSOC = 31;  // nothing could open it
constexpr int SE_OK = 42;

// Starts program (a path, or a name looked up in PATH when it holds no
// "/") with args, in dir when dir is not empty, without waiting for it.
// Returns the process id, or -1 when it could not be started. Finished
// programs are reaped by later calls and by ReapStartedPrograms().
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir = std::string());
void ReapStartedPrograms();
// Whether the process runs; one that has ended but is not yet reaped
// counts as ended.
bool ProcessRunning(pid_t pid);
// Runs program as above and waits for it: its exit code, or -1 when it
// could not be started or did not exit normally.
int RunProgramAndWait(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir = std::string());

// Opens a file, folder or URL with the desktop's default application
// ("xdg-open", or $DORVIK_OPENER when set). SE_OK or a failure code.
int ShellOpen(const std::string& target);

// An executable file (a path, or a name found in PATH) is started with
// params split into arguments by the Windows command-line rules; any
// other existing file, folder or URL is opened through the desktop.
int ShellExecuteFile(const std::string& fileName, const std::string& params,
                     const std::string& dir, int showCmd);

// Splits a Windows-style parameter text into arguments (blanks separate,
// double quotes group, backslashes escape a quote).
std::vector<std::string> SplitCommandLine(const std::string& params);
