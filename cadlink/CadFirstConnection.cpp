/*
 * Makes the first connection. It reads the settings, clears the pick flags, makes sure a platform
 * is set, builds the platform's name and not-responding text, then opens the link and logs the
 * outcome.
 */
#include "cadlink/CadFirstConnection.h"

#include "cadlink/CadConnect.h"
#include "cadlink/CadDetect.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadSettings.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"

bool vmInitialize()
{
    TCadLinkState& s = vmState;
    DebugLog("Inicjalizacja Velmor");
    vmReadSettings("");
    vmClearPickCommandFlags();
    s.ServerTested = -1;
    // A platform already set by the settings skips detection and choice. Otherwise one of them
    // must set a platform, or the link stays closed and false is returned.
    if (s.Platform == cpNone) {
        if (s.AutoDetectPlatform)
            vmDetectPlatform();
        else
            vmChoosePlatform();
        if (s.Platform == cpNone) {
            s.Connected = false;
            return false;
        }
    }
    s.CadName = vmPlatformName(s.Platform);
    // vmRunMacroListAndWait shows this text when the program does not answer, so it must be built
    // before any macro waits.
    s.NotRespondingText = FormatMessageText(
        GetTranslatedMessage("VelmorNotResponding", "Program %s nie odpowiedział."), {s.CadName});
    DebugLog("Początkowe podłączanie do " + s.CadName + " " + std::to_string(s.Platform));
    const bool result = vmOpenLink();
    DebugLog(s.Connected ? "Początkowe podłączanie CAD zakończono sukcesem"
                         : "Początkowe podłączanie CAD zakończono niepowodzeniem");
    return result;
}
