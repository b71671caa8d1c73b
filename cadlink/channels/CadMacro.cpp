// Generated MicroStation BASIC macros: written to "nvustnc.bas", run by
// the key-in "MACRO", awaited through the end marker the runner adds.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadText.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/TempEx.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace {

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void Remove(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Deletes the files, a second time after a second when one is left; true
// when none is left.
bool DeleteFiles(std::initializer_list<std::string> files)
{
    auto gone = [&] {
        for (const std::string& f : files)
            if (Exists(f))
                return false;
        return true;
    };
    for (const std::string& f : files)
        Remove(f);
    if (gone())
        return true;
    vmSleep(1000);
    for (const std::string& f : files)
        Remove(f);
    return gone();
}

// ANSI lines ended by CR LF; raises EDorvikError when the file cannot be written.
void SaveLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    if (!WriteFileAtomically(path, Utf8ToAnsi(text)))
        throw EDorvikError(CannotWriteFileText(path));
}

std::string Trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The key-in running a macro file: over OLE Automation by vmSendCommandEx,
// else over a fresh DDE conversation without waiting.
bool SendMacroKeyIn(const std::string& file, bool wait)
{
    if (!vmKeyInPathAllowed(file)) {
        DebugLog("Ścieżka makra nie mieści się w poleceniu: " + file);
        return false;
    }
    const std::string keyIn = "MACRO " + file;
    if (vmState.UseOle)
        return vmSendCommandEx(keyIn, wait) > 0;
    vmReopenLink();
    return vmDdeExecute(keyIn, false) > 0;
}

} // namespace

std::string vmCommunicationText()
{
    return FormatMessageText(GetTranslatedMessage("VelmorconMsg", "Komunikacja z %s"), {vmState.CadName}) +
           "...";
}

namespace {

// vmRunMacroList; with Started, the macro's first statement writes a start
// marker, awaited silently before the end marker. How: why it failed.
int RunMacroList(const std::vector<std::string>& Lines, bool Wait, const std::string& WaitText, int Options,
                 int LimitSeconds, const std::string& WaitText2, bool Started, TMacroRun& How)
{
    How = TMacroRun::KeyInRefused;
    vmEnsureConnected();
    if (vmState.CadVersion >= 10) {
        DebugLog("Makra BASIC nie są uruchamiane w wersji " + std::to_string(vmState.CadVersion));
        return 0;
    }
    const std::string B = GetTempDir() + "nvustnc.ba";
    const std::string S = B + "s";
    const std::string A = B + "b";
    for (const std::string& f : {B, S, A})
        RecordRunTempFile(f);
    if (!DeleteFiles({B, S})) {
        // A macro of an earlier call may still be running.
        DebugLog("Nie można usunąć pliku " + S);
        return 0;
    }
    DeleteFiles({A});
    TLinkForCall link;

    std::vector<std::string> lines = Lines;
    std::string marker, start;
    TTempFiles markerFile;
    if (Wait && !lines.empty() && vmSameText(Trimmed(lines.back()), "END SUB")) {
        // The macro writes its end marker after all its own work.
        marker = markerFile.Add(UniqueTempFileName());
        lines.back().clear();
        lines.insert(lines.end(), {"Open " + vmBasicString(marker) + " For Output As #9", "Print #9,123", "Close #9",
                                   "End Sub"});
        if (Started) {
            start = markerFile.Add(UniqueTempFileName());
            const auto sub = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return vmSameText(Trimmed(l), "SUB MAIN"); });
            if (sub == lines.end())
                return 0;
            lines.insert(sub + 1, {"Open " + vmBasicString(start) + " For Output As #9", "Print #9,1", "Close #9"});
        }
    }
    if (Wait)
        CadLinkGui().PauseDetection();
    int result = 0;
    try {
        SaveLines(S, lines);
        if (!Wait) {
            result = SendMacroKeyIn(S, false) ? 1 : 0;
        } else if (!marker.empty()) {
            if (SendMacroKeyIn(S, true)) {
                How = TMacroRun::NotStarted;
                if (start.empty() || CadLinkGui().WaitForFile(start, 2, WaitText, 2, LimitSeconds, "") > 0) {
                    How = TMacroRun::NotFinished;
                    result = CadLinkGui().WaitForFile(marker, 2, WaitText, Options, LimitSeconds, WaitText2);
                }
                if (result == 0) {
                    try {
                        SaveLines(A, {" "});
                    } catch (const std::exception&) {
                    }
                }
            }
            Remove(marker);
        } else if (SendMacroKeyIn(S, false)) {
            // No marker can be added: wait until MicroStation has run the queue.
            vmWaitForMicroStation();
            result = 1;
        }
    } catch (const std::exception&) {
        result = 0;
    }
    if (Wait) {
        CadLinkGui().ResumeDetection();
        Remove(S);
        Remove(B);
    }
    if (result != 0)
        How = TMacroRun::Done;
    return result;
}

} // namespace

int vmRunMacroList(const std::vector<std::string>& Lines, bool Wait, const std::string& WaitText,
                   int Options, int LimitSeconds, const std::string& WaitText2)
{
    TMacroRun how;
    return RunMacroList(Lines, Wait, WaitText, Options, LimitSeconds, WaitText2, false, how);
}

TMacroRun vmRunStartedMacro(const std::vector<std::string>& Lines)
{
    TMacroRun how;
    RunMacroList(Lines, true, vmCommunicationText(), 1, vmAnswerWaitSeconds, vmState.NotRespondingText, true, how);
    return how;
}

std::string vmBasicString(const std::string& Text)
{
    std::string out = "\"";
    bool open = true;  // inside the quotes
    for (char c : Text) {
        if (c == '\r' || c == '\n') {
            out += std::string(open ? "\"" : "") + " & Chr$(" + (c == '\r' ? "13" : "10") + ")";
            open = false;
            continue;
        }
        if (!open) {
            out += " & \"";
            open = true;
        }
        out += c;
        if (c == '"')
            out += '"';
    }
    return open ? out + "\"" : out;
}

int vmRunMacroListAndWait(const std::vector<std::string>& Lines)
{
    return vmRunMacroList(Lines, true, vmCommunicationText(), 1, vmAnswerWaitSeconds, vmState.NotRespondingText);
}

int vmRunMacroAndWait()
{
    return vmRunMacroListAndWait(vmMacroLines);
}

int vmRunMacro()
{
    return vmRunMacroList(vmMacroLines, false, "", 0, 0, "");
}

int vmWaitForMicroStation()
{
    vmEnsureConnected();
    if (!vmIsMicroStation(vmState.Platform))
        return vmNoChannel;
    TLinkForCall link;
    const std::string dir = GetTempDir();
    const std::string B = dir + "wait.ba";
    const std::string S = dir + "wait.bas";
    const std::string M = dir + "wait.bas.tmp";
    Remove(M);
    int result = 0;
    try {
        if (!Exists(S))
            SaveLines(S, {"Sub main", "Open " + vmBasicString(M) + " For Output As #1", "Print #1,123", "Close #1",
                          "End Sub"});
        // MicroStation runs queued key-ins in order: the marker comes after
        // everything queued before. Awaited over OLE Automation too, so the
        // macro files are not deleted before MicroStation has read them.
        if (SendMacroKeyIn(S, false))
            result = CadLinkGui().WaitForFile(M, 1, vmCommunicationText(), 1, vmAnswerWaitSeconds, vmState.NotRespondingText) > 0 ? 1 : 0;
    } catch (const std::exception&) {
        result = 0;
    }
    Remove(S);
    Remove(B);
    return result;
}
