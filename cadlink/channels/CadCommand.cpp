// Commands and key-ins, DDE, ending the active command, system variables.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadSeams.h"
#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/TempEx.h"
#include "platform/Windows.h"

#include <filesystem>
#include <optional>

namespace {

constexpr size_t kKeyInLimit = 255;   // a MicroStation key-in line
constexpr size_t kDdeLimit = 1023;    // the DDE buffer without its zero
// The CMDACTIVE bits of a command that is still running: an ordinary
// command (0), a transparent one (1), a dialog (3).
constexpr int kBusyBits = 0x01 | 0x02 | 0x08;
// Failed CMDACTIVE reads in a row after which the CAD program counts as gone.
constexpr int kMaxFailedReads = 10;
// The pauses of the CMDACTIVE polls.
constexpr int kBeforeSecondReadMs = 500;
constexpr int kIcadBeforeFirstReadMs = 600;
constexpr int kBusyPollMs = 700;
// How long a command sent with Wait is watched: a command still running
// then waits for input that will not come, or runs what its caller waits
// for anyway (an AutoLISP dump): the send counts as done and the caller's
// own wait, with its window, goes on. (The in-host request is not sent
// with Wait: its library walks the whole drawing.)
constexpr int kCommandEndBoundMs = 60000;

// Whether MicroStation has run everything queued so far: awaited through
// the marker macro where it runs BASIC (below version 10); from version 10
// the object model's key-ins have run when the call returns.
bool KeyInQueueRanThrough()
{
    if (vmState.Platform == cpMicroStation8 && (vmState.CadVersion > 0 ? vmState.CadVersion : vmGetCadVersion()) >= 10)
        return true;
    return vmWaitForMicroStation() == 1;
}

// A MicroStation key-in over 255 characters: the key-ins after the last
// ";" that leaves room for ";@" and the file name go into a key-in file.
int SendLongKeyIn(const std::string& Text, bool Wait)
{
    const std::string file = UniqueTempFileName();
    const std::string ansi = Utf8ToAnsi(Text);
    const size_t nameLength = Utf8ToAnsi(file).size();
    // 1-based positions 254 - L down to 1.
    size_t cut = std::string::npos;
    if (nameLength < 254) {
        for (size_t p = 254 - nameLength; p >= 1; --p)
            if (p <= ansi.size() && ansi[p - 1] == ';') {
                cut = p - 1;
                break;
            }
    }
    if (cut == std::string::npos || cut == 0 || cut + 1 >= ansi.size()) {
        DebugLog("Polecenie dłuższe niż 255 znaków nie zostało wysłane: " + Text.substr(0, 80));
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return 0;
    }
    const std::string head = AnsiToUtf8(ansi.substr(0, cut));
    const std::string rest = AnsiToUtf8(ansi.substr(cut + 1));
    std::string shortPath = WriteStringToFile(rest, file) ? GetShortPath(file) : std::string();
    if (!vmKeyInPathAllowed(shortPath))
        shortPath.clear();
    if (shortPath.empty()) {
        DebugLog("Nie można zapisać pliku " + file);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return 0;
    }
    const int result = vmSendCommandEx(head + ";@" + shortPath, Wait);
    // MicroStation reads the file when its queue comes to "@": with Wait the
    // file stays until the queue has run through it (the marker macro,
    // where MicroStation runs BASIC), and a rest that did not run gives 0.
    const bool ran = Wait && result == 1 && KeyInQueueRanThrough();
    if (ran) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    } else {
        RegisterTempFile(file, 0);
    }
    return Wait && !ran ? 0 : result;
}

int SendMicroStation(const std::string& Text, bool Wait)
{
    TCadLinkState& s = vmState;
    TLinkForCall link;
    if (!s.UseOle) {
        vmReopenLink();
        try {
            return vmDdeExecute(Text, Wait);
        } catch (const std::exception&) {
            return 0;
        }
    }
    try {
        if (s.Platform == cpMicroStation8) {
            const TVariant queue = vmGet(s.App, "CadInputQueue");
            if (Wait)
                vmCall(queue, "SendKeyIn", {Text});
            else
                vmCall(queue, "SendCommand", {Text, false});
        } else {
            vmCall(s.App, "MbeSendCommand", {Text});
        }
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// Sends a command text by the family's road: RunCommand, else (or when that
// raised) the active document's SendCommand, whose error passes on.
void SendAcadText(const std::string& Text)
{
    TCadLinkState& s = vmState;
    if (vmUsesRunCommand()) {
        try {
            vmCall(s.App, "RunCommand", {Text});
            return;
        } catch (const std::exception&) {
        }
    }
    vmCall(vmGet(s.App, "ActiveDocument"), "SendCommand", {Text});
}

// Waits for the end of the command just sent. False when the CAD program
// stopped answering.
bool AwaitCommandEnd(bool anyReadSucceeded)
{
    if (vmState.Platform == cpIntelliCad)
        vmSleep(kIcadBeforeFirstReadMs);
    int failed = 0;
    for (int waited = 0;; waited += kBusyPollMs) {
        if (waited >= kCommandEndBoundMs) {
            DebugLog("CMDACTIVE: " + vmState.CadName + " nadal zajęty, polecenie trwa dalej");
            return true;
        }
        int value;
        try {
            value = vmReadCmdActive();
            failed = 0;
        } catch (const std::exception&) {
            if (!anyReadSucceeded)
                return true;
            if (++failed >= kMaxFailedReads) {
                DebugLog("CMDACTIVE: " + vmState.CadName + " nie odpowiada");
                return false;
            }
            value = 1;
        }
        if ((value & kBusyBits) == 0)
            return true;
        vmSleep(kBusyPollMs);
    }
}

int SendAcad(std::string Text, bool Wait)
{
    TCadLinkState& s = vmState;
    if (Text.empty())
        return 1;
    if (s.VersionCode == cvNanoCad) {
        // AutoLISP runs through the LSP command there. The prefix is looked
        // for first: "(command)" itself begins with "(".
        if (!s.CancelPrefix.empty() && Text.compare(0, s.CancelPrefix.size() + 1, s.CancelPrefix + "(") == 0)
            Text = s.CancelPrefix + "LSP\rE\r" + Text;
        else if (Text[0] == '(')
            Text = "LSP\rE\r" + Text;
    }
    TLinkForCall link;
    if (!s.UseOle) {
        vmReopenLink();
        try {
            return vmDdeExecute(Text, Wait);
        } catch (const std::exception&) {
            return 0;
        }
    }
    try {
        int value = 0;
        bool anyRead = false;
        std::optional<TIdlePriorityScope> idle;
        if (Wait) {
            idle.emplace();
            auto read = [&] {
                try {
                    value = vmReadCmdActive();
                    anyRead = true;
                } catch (const std::exception&) {
                }
            };
            read();
            if (value & kBusyBits) {
                vmSleep(kBeforeSecondReadMs);
                read();
            }
        }
        if (value & 1)
            SendAcadText(s.CancelPrefix);
        try {
            SendAcadText(Text);
        } catch (const std::exception&) {
            return 0;
        }
        if (Wait && !AwaitCommandEnd(anyRead))
            return 0;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

bool vmKeyInPathAllowed(const std::string& Path)
{
    return Path.find_first_of(";\r\n") == std::string::npos;
}

bool vmCommandPathAllowed(const std::string& Path)
{
    return Path.find_first_of("\"\r\n") == std::string::npos;
}

int vmReadCmdActive()
{
    return vmCall(vmState.Document, "GetVariable", {"CMDACTIVE"}).AsInt();
}

int vmSendCommandEx(const std::string& Text, bool Wait)
{
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    switch (s.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        if (Utf8ToAnsi(Text).size() > kKeyInLimit)
            return SendLongKeyIn(Text, Wait);
        return SendMicroStation(Text, Wait);
    case cpAutoCadR14: {
        if (s.UseOle)
            return vmNoChannel;
        TLinkForCall link;
        try {
            return vmDdeExecute(Text, Wait);
        } catch (const std::exception&) {
            return 0;
        }
    }
    case cpAutoCad:
    case cpIntelliCad:
        return SendAcad(Text, Wait);
    default:
        return vmNoChannel;
    }
}

int vmSendCommand(const std::string& Text)
{
    return vmSendCommandEx(Text, false);
}

int vmDdeExecute(const std::string& Text, bool Wait)
{
    if (Utf8ToAnsi(Text).size() > kDdeLimit) {
        DebugLog("Tekst DDE dłuższy niż 1023 znaki nie został wysłany");
        return 0;
    }
    if (!vmState.DdeConv)
        return 0;
    try {
        return vmState.DdeConv->ExecuteMacro(Text, Wait) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int vmEndActiveCommand(bool Wait)
{
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    if (!vmIsMicroStation(s.Platform) && s.Platform != cpAutoCadR14 && !vmIsAcadOrIcad(s.Platform))
        return vmNoChannel;
    TLinkForCall link;
    if (s.Platform == cpMicroStation8 && s.UseOle) {
        try {
            if (Wait)
                vmCall(vmGet(s.App, "CommandState"), "StartDefaultCommand");
            else
                vmCall(vmGet(s.App, "CadInputQueue"), "SendCommand", {"null", false});
            return 1;
        } catch (const std::exception&) {
            return 0;
        }
    }
    if (vmIsMicroStation(s.Platform)) {
        if (!Wait)
            return vmSendCommand("null");
        vmMacroLines = {"Sub main", "MbeStartDefaultCommand", "End Sub"};
        return vmRunMacroAndWait() >= 1 ? 1 : 0;
    }
    if (s.UseOle) {
        int value = 1;  // a failed read counts as busy
        try {
            value = vmReadCmdActive();
        } catch (const std::exception&) {
        }
        if (value == 0)
            return 1;
    }
    return vmSendCommand(s.CancelPrefix);
}

int vmSetSystemVariable(const std::string& Name, const TVariant& Value)
{
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    if (!vmIsAcadOrIcad(s.Platform))
        return vmNoChannel;
    TLinkForCall link;
    if (s.UseOle) {
        // As it is, then as an integer, a double and a string.
        using TForm = TVariant (*)(const TVariant&);
        const TForm forms[] = {
            [](const TVariant& v) { return v; },
            [](const TVariant& v) { return TVariant(v.AsInt()); },
            [](const TVariant& v) { return TVariant(v.AsDouble()); },
            [](const TVariant& v) { return TVariant(v.AsString()); },
        };
        for (TForm form : forms) {
            try {
                vmCall(s.Document, "SetVariable", {Name, form(Value)});
                return 1;
            } catch (const std::exception&) {
            }
        }
    }
    std::string text;
    try {
        text = Value.AsString();
    } catch (const std::exception&) {
        try {
            text = std::to_string(Value.AsInt64());
        } catch (const std::exception&) {
            text = FloatToStrRounded(Value.AsDouble(), 5);
        }
    }
    return vmSendCommand(Name + " " + text + "\r");
}
