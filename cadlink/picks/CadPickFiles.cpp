/*
 * Helpers shared by the pick routines: reading the answer files that the CAD side writes, one flag
 * guarding against a pick started while another is waiting, and the AutoLISP text that defines and
 * starts the pick commands. A LISP pick goes through SendPickLisp, which builds text with
 * vmPickLispText and runs it. PickCommandText then gives the command that starts it, and
 * NonEmptyLines reads the answer file. TPickScope instances share gPickWaiting, so only the
 * outermost scope of a nested pair clears it.
 */
#include "cadlink/picks/CadPickFiles.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/picks/CadPicks.h"
#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <filesystem>

namespace vmpicks {

namespace {
bool gPickWaiting = false;
} // namespace

bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status counts a dangling link as present; any error is absorbed by the error code
    // and reads as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void Remove(const std::string& path)
{
    std::error_code ec;
    // A missing file or a failed removal is ignored through the error code.
    std::filesystem::remove(path, ec);
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return {};
    // The file's bytes are converted from ANSI to UTF-8 before splitting; an unreadable file gives
    // no lines.
    return SplitTextLines(AnsiToUtf8(bytes));
}

std::string Trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    // Spaces, tabs and line ends are cut at both ends, e.g. " 12.5\r" gives "12.5"; an all-blank
    // string gives "".
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::vector<std::string> NonEmptyLines(const std::string& path)
{
    std::vector<std::string> lines;
    for (const std::string& line : ReadLines(path)) {
        std::string t = Trimmed(line);
        if (!t.empty())
            lines.push_back(std::move(t));
    }
    return lines;
}

TVariant CallOut(const TVariant& object, const std::string& name, TAutoArgs& args)
{
    // args is passed by reference so out-parameters such as the two points of GetEntity or
    // GetBoundingBox come back in it.
    return object.AsObject()->Invoke(name, args);
}

int SendPickLisp(const std::string& Command, const std::string& Prompt, const std::string& AnswerPath,
                 bool& Defined)
{
    // Definitions are sent only while Defined is false, and Defined turns true only when that run
    // returned 1.
    const bool define = !Defined;
    const int result = vmRunLisp(vmPickLispText(Command, Prompt, AnswerPath, define));
    // A definition that did not run is sent again next time.
    if (define && result == 1)
        Defined = true;
    return result;
}

std::string PickCommandText(const std::string& Command, bool WithCancelPrefix)
{
    // For the cvNanoCad version code the command is typed through the LSP, E, C: sequence and no
    // cancel prefix is used.
    if (vmState.VersionCode == cvNanoCad)
        return "LSP\rE\rC:" + Command + "\r";
    return (WithCancelPrefix ? vmState.CancelPrefix : std::string()) + Command + "\r";
}

TPickScope::TPickScope() : busy_(gPickWaiting)
{
    // The constructor keeps the flag's earlier value, so a scope made while another waits reports
    // Busy and its destructor leaves the flag set.
    gPickWaiting = true;
}

TPickScope::~TPickScope()
{
    if (!busy_)
        gPickWaiting = false;
}

} // namespace vmpicks

// Line ends and double quotes become spaces so the prompt fits one quoted string; backslashes are
// doubled only for LISP, e.g. a\b gives a\\b.
std::string vmPreparePrompt(const std::string& Prompt, bool ForLisp)
{
    std::string out;
    for (char c : Prompt) {
        if (c == '\r' || c == '\n' || c == '"')
            out += ' ';
        else if (c == '\\' && ForLisp)
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string vmPickLispText(const std::string& Command, const std::string& Prompt,
                           const std::string& AnswerPath, bool WithDefinition)
{
    std::string path = AnswerPath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::vector<std::string> lines = {
        "(setq nv_msg \"\\n" + vmPreparePrompt(Prompt, true) + "\")",
        "(setq nvfp \"" + vmLispPathText(path) + "\")",
    };
    // Each definition installs an error handler that appends "nil" to the answer file, so a failed
    // or ended pick still leaves an answer; any command name other than the two tested gets the
    // NV_GET_RECT definition.
    if (WithDefinition) {
        lines.insert(lines.end(), {"(defun NV_ERR:error (s)", "(setq f (open nvfp \"a\"))", "(print \"nil\" f)",
                                   "(close f)", "(setq *error* nvolderr))"});
        const std::string install = "(setq nvolderr *error* *error*  NV_ERR:error)";
        // Every command puts the previous error handler back at its end.
        const std::string restore = "(setq *error* nvolderr)";
        if (Command == "NV_GET_POINT2")
            lines.insert(lines.end(),
                         {"(defun C:NV_GET_POINT2 ()", "(print)", install, "(setq p nil)",
                          "(setq p (getpoint nv_msg))", "(setq f (open nvfp \"a\"))", "(if p",
                          "(print (strcat (rtos (car p) 2 6) \" \" (rtos (cadr p) 2 6) \" \" (rtos (caddr p) 2 6)) f)",
                          "(print \"nil\" f))", restore, "(close f))"});
        else if (Command == "NV_GET_ELEM")
            lines.insert(lines.end(),
                         {"(defun C:NV_GET_ELEM ()", install, "(setq e (entsel nv_msg))",
                          "(setq f (open nvfp \"a\"))", "(if e", "(progn",
                          "(print (cdr (assoc 5 (entget (car e)))) f)", "(print (rtos (car (cadr e)) 2 6) f)",
                          "(print (rtos (cadr (cadr e)) 2 6) f))", "(print \"nil\" f))", restore, "(princ)",
                          "(close f))"});
        else
            lines.insert(lines.end(),
                         {"(defun C:NV_GET_RECT ()", install, "(print)", "(setq q nil)",
                          "(if (setq p (getpoint nv_msg)) (setq q (getcorner p \"\")))",
                          "(setq f (open nvfp \"a\"))", "(if q",
                          "(print (strcat (rtos (car p) 2 6) \" \" (rtos (cadr p) 2 6) \" \" (rtos (car q) 2 6) "
                          "\" \" (rtos (cadr q) 2 6) ) f)",
                          "(print \"nil\" f))", restore, "(close f))"});
    }
    std::string text;
    // Each line ends with a carriage return, as if typed at the command line.
    for (const std::string& line : lines)
        text += line + "\r";
    return text;
}
