/*
 * Finds the CAD application over automation and runs macro lines. vmGetActiveApplication prefers
 * the application held in vmState to the running object. vmRunMacroAndWait passes the shared
 * vmMacroLines through vmRunMacroListAndWait to vmRunMacroList, which starts nothing and returns
 * 0.
 */
#include "cadlink/CadChannels.h"

#include "cadlink/CadLinkState.h"
#include "foundation/NvLang.h"

// Callers fill this before vmRunMacroAndWait, and a run does not clear it.
std::vector<std::string> vmMacroLines;

void vmGetActiveApplication(const std::string& ProgID, TVariant& App)
{
    if (vmState.AppSupplied) {
        App = vmState.SuppliedApp;
        return;
    }
    TAutoObjectPtr object = GetActiveObject(ProgID);
    vmState.LastAppInterface = object;
    App = TVariant(object);
}

int vmRunMacroList(const std::vector<std::string>&, bool, const std::string&, int, int,
                   const std::string&)
{
    return 0;
}

int vmRunMacroListAndWait(const std::vector<std::string>& Lines)
{
    const std::string waitText =
        FormatMessageText(GetTranslatedMessage("VelmorconMsg", "Komunikacja z %s"), {vmState.CadName}) +
        "...";
    return vmRunMacroList(Lines, true, waitText, 1, 12, vmState.NotRespondingText);
}

int vmRunMacroAndWait()
{
    return vmRunMacroListAndWait(vmMacroLines);
}
