/*
 * Brings the program's modules up in a fixed sequence and takes them down in roughly the reverse
 * order. The locale-based number format is set before any module starts, and the main window's
 * module starts last.
 */
#include "app/ProgramStartup.h"

#include "app/DorvikMain.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/rasters/NVimgcvt.h"
#include "engine/BuiltIn.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/FormatSettings.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/TempEx.h"
#include "foundation/gui/LangForms.h"
#include "foundation/gui/SmallMessage.h"

void DorvikProgramStartup()
{
    // Number texts of the process-wide format follow the user's locale
    // until the engine sets a point.
    InitFormatSettingsFromLocale();
    AppIniFileStartup();
    NvDebugStartup();
    NvLangStartup();
    InstallFormTranslator();
    TempExStartup();
    TransformStartup();
    CadLinkStartup();
    NVimgcvtStartup();
    DorvikMainStartup();
}

// The main window's module shuts down first and the settings file last; BuiltInShutdown and
// CloseSmallMessage have no matching call in the start-up list.
void DorvikProgramShutdown()
{
    DorvikMainShutdown();
    NVimgcvtShutdown();
    CadLinkShutdown();
    TransformShutdown();
    BuiltInShutdown();
    CloseSmallMessage();
    TempExShutdown();
    NvLangShutdown();
    NvDebugShutdown();
    AppIniFileShutdown();
}
