// Macros of the CAD-side VBA projects, by each variant's road.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadErrorText.h"
#include "cadlink/link/CadSeams.h"
#include "foundation/Funkcje.h"

namespace {

// Holds the text of the last failure in RunAcadVba. vmRunVbaMacro clears it at each start, and
// vmLastVbaMacroError hands it out. Only a missing project or an automation call that throws sets
// it, so other zero results leave it empty.
std::string LastVbaError;

// Macro is taken by value because each variant rewrites its "ThisDrawing." prefix in place before
// running it.
int RunAcadVba(std::string Macro)
{
    TCadLinkState& s = vmState;
    const std::string& project = s.VbaProject;
    if (project.empty()) {
        LastVbaError = "no VBA project is set";
        return 0;
    }
    // Without OLE the run and unload go as command-line text. That is why the project path must
    // first pass vmCommandPathAllowed.
    if (!s.UseOle) {
        if (!vmCommandPathAllowed(project))
            return 0;
        // Reported as run only when the run command went out.
        const int sent =
            vmSendCommand(s.CancelPrefix + "_-VBARUN \"" + project + "!" + Macro + "\"" + "\r");
        // The unload is sent whatever the run's result was, and its own result is ignored.
        vmSendCommand(s.CancelPrefix + "_VBAUNLOAD \"" + project + "\"" + "\r");
        return sent == 1 ? 1 : 0;
    }
    try {
        const TVariant& app = s.App;
        // An unload failure before LoadVBI is swallowed, since the project may not be loaded yet.
        if (s.VersionCode == cvGstarCad2010 || s.VersionCode == cvGstarCad2012) {
            const bool pause = s.VersionCode == cvGstarCad2012;
            try {
                vmCall(app, "UnloadVBI", {project});
            } catch (const std::exception&) {
            }
            vmCall(app, "LoadVBI", {project});
            // For example, "ThisDrawing.Main" becomes "Main", which is the name sent after
            // "-vbarun".
            ReplaceAll(Macro, "ThisDrawing.", "");
            if (pause)
                vmSleep(100);
            // Only GstarCAD 2012 gets the 100 ms pauses around this send, which waits for the
            // command's end.
            const int sent = vmSendCommandEx(s.CancelPrefix + "-vbarun\r" + Macro + "\r", true);
            if (pause)
                vmSleep(100);
            vmCall(app, "UnloadVBI", {project});
            return sent == 1 ? 1 : 0;
        }
        if (s.CadName == "ZwCAD") {
            vmCall(app, "LoadZVB", {project});
            // For example, "ThisDrawing.Main" becomes "ThisDocument.Main" for ZwCAD.
            ReplaceAll(Macro, "ThisDrawing.", "ThisDocument.");
            vmCall(app, "RunMacro", {Macro});
            vmCall(app, "UnloadZVB", {project});
            return 1;
        }
        vmCall(app, "LoadDVB", {project});
        // IntelliCAD takes the macro name without the "ThisDrawing." prefix. Other programs keep
        // it as given.
        if (s.Platform == cpIntelliCad)
            ReplaceAll(Macro, "ThisDrawing.", "");
        vmCall(app, "RunMacro", {Macro});
        // progeCAD keeps the project loaded.
        if (s.CadName != "progeCAD")
            vmCall(app, "UnloadDVB", {project});
        return 1;
    } catch (const std::exception& e) {
        LastVbaError = vmErrorText(e);
        return 0;
    }
}

// Runs a MicroStation VBA macro by loading, running and unloading the project, in that order. The
// route depends on the link: CadInputQueue key-ins for MicroStation 8 over OLE, MbeSendCommand for
// other OLE links, and a generated BASIC macro without OLE. Exceptions from the automation calls
// are not caught here.
int RunMicroStationVba(const std::string& Macro)
{
    TCadLinkState& s = vmState;
    const std::string& project = s.VbaProject;
    if (project.empty() || !vmKeyInPathAllowed(project))
        return 0;
    if (s.UseOle && s.Platform == cpMicroStation8) {
        // Named in double quotes there.
        if (!vmCommandPathAllowed(project))
            return 0;
        const TVariant queue = vmGet(s.App, "CadInputQueue");
        vmCall(queue, "SendKeyIn", {"VBA LOAD \"" + project + "\""});
        vmCall(queue, "SendKeyIn", {"VBA RUN " + Macro});
        vmCall(queue, "SendKeyIn", {"VBA UNLOAD " + project});
        return 1;
    }
    if (s.UseOle) {
        vmCall(s.App, "MbeSendCommand", {"VBA LOAD " + project});
        vmCall(s.App, "MbeSendCommand", {"VBA RUN " + Macro});
        vmCall(s.App, "MbeSendCommand", {"VBA UNLOAD " + project});
        return 1;
    }
    // Replaces vmMacroLines with a fresh macro. vmBasicString quotes each key-in, doubling any
    // quote in the project path or macro name.
    vmMacroLines = {"Sub main",
                    "MbeSendCommand " + vmBasicString("VBA LOAD " + project),
                    "MbeSendCommand " + vmBasicString("VBA RUN " + Macro),
                    "MbeSendCommand " + vmBasicString("VBA UNLOAD " + project),
                    "End Sub"};
    // Reported as run only when the macro ran.
    return vmRunMacroAndWait() >= 1 ? 1 : 0;
}

} // namespace

const std::string& vmLastVbaMacroError()
{
    return LastVbaError;
}

// Returns 0 when VBA is off and vmNoChannel for platforms other than AutoCAD, IntelliCAD and
// MicroStation. A TLinkForCall is held for the whole run.
int vmRunVbaMacro(const std::string& Macro)
{
    LastVbaError.clear();
    vmEnsureConnected();
    TCadLinkState& s = vmState;
    if (!s.UseVba)
        return 0;
    if (vmIsAcadOrIcad(s.Platform)) {
        TLinkForCall link;
        return RunAcadVba(Macro);
    }
    if (vmIsMicroStation(s.Platform)) {
        TLinkForCall link;
        return RunMicroStationVba(Macro);
    }
    return vmNoChannel;
}
