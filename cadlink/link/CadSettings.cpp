/*
 * Reads and writes the link's switches in the registry and applies the "/cad:" and "/vmsvr:"
 * command-line switches to the link state. vmReadSettings first resets the switches to their
 * defaults, then reads the current platform's key and the general key, each in two passes, machine
 * root first and user root second, so user values override. vmWriteSettings writes only to the
 * user root, and writes each platform-specific value only for the platform keys it applies to.
 * TCadSwitchesInUse copies the switches out of the state and puts them back.
 */
#include "cadlink/link/CadSettings.h"

#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadServer.h"
#include "cadlink/link/CadText.h"
#include "foundation/GWindows.h"
#include "platform/Shell.h"


#include <initializer_list>

namespace {

// The order of this array decides which root wins: the machine root is read first and the user
// root second.
constexpr TRegRoot kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
constexpr const char* kDefaultOrder[] = {"2", "1", "21", "12", "11", "41", "31", "60"};

std::string BaseKey(const std::string& name)
{
    return "SOFTWARE\\Norvel\\" + (name.empty() ? std::string("Velmor") : name);
}

std::string PlatformKeyPath(const std::string& base)
{
    return base + "\\" + vmPlatformKey(vmState.Platform, vmState.VersionCode);
}

// A missing or empty value leaves the field as it is.
void ReadBool(TRegRoot root, const std::string& key, const char* name, bool& field)
{
    const std::string v = RegReadString(root, key, name);
    // Any non-empty text other than "1" reads as False, so "true" gives False.
    if (!v.empty())
        field = v == "1";
}

void ReadText(TRegRoot root, const std::string& key, const char* name, std::string& field)
{
    const std::string v = RegReadString(root, key, name);
    if (!v.empty())
        field = v;
}

// Both passes over the platform key; a number that cannot be read ends both.
void ReadPlatformKey(const std::string& key)
{
    TCadLinkState& s = vmState;
    for (TRegRoot root : kRoots) {
        ReadBool(root, key, "useaxauto", s.UseOle);
        const std::string mode = RegReadString(root, key, "vmGetComObjMode");
        // A number that cannot be read ends the whole read, skipping the rest of this pass and all
        // of the user pass.
        if (!mode.empty() && !vmTryParseInt(mode, s.ComObjMode))
            return;
        ReadBool(root, key, "vmUseVbaMacro", s.UseVba);
        ReadBool(root, key, "vmPreferVbaMacro", s.PreferVba);
        ReadBool(root, key, "vmlock", s.Lock);
        ReadBool(root, key, "icadUseDXF", s.IcadUseDxf);
        ReadBool(root, key, "icadTestRasterObjBug", s.IcadTestRasterObjBug);
        ReadBool(root, key, "icadOnlyTFW", s.IcadOnlyTfw);
        ReadText(root, key, "vmIcadClassString", s.IcadClassString);
    }
}

// Both passes over the general key; each pass fills a missing position of
// the order with its default.
void ReadGeneralKey(const std::string& key)
{
    TCadLinkState& s = vmState;
    for (TRegRoot root : kRoots) {
        ReadBool(root, key, "vmUseAutoSettings", s.UseAutoSettings);
        ReadBool(root, key, "vmAutoDetectPlatform", s.AutoDetectPlatform);
        // Every pass rewrites all eight positions. If the machine root sets vmPlatform1 to 60 and
        // the user root lacks it, the user pass puts back the default 2.
        for (size_t n = 0; n < s.PlatformOrder.size(); ++n) {
            std::string v = RegReadString(root, key, "vmPlatform" + std::to_string(n + 1));
            if (v.empty())
                v = kDefaultOrder[n];
            if (!vmTryParseInt(v, s.PlatformOrder[n]))
                return;
        }
    }
}

const char* BoolText(bool b)
{
    return b ? "1" : "0";
}

void CadSwitch(const std::vector<std::string>& args, const std::string& code)
{
    TCadLinkState& s = vmState;
    int platform = 0;
    // A code that is not a number counts as 0.
    if (!vmTryParseInt(code, platform))
        platform = 0;
    s.Platform = platform;
    // A code of 0 or less still changes Platform, but the stored command-line switches are left as
    // they were.
    if (platform <= 0)
        return;
    TCadCommandLineSwitches& c = s.CommandLine;
    // Reset so that only the switches of this command line remain.
    c = TCadCommandLineSwitches();
    c.Platform = platform;
    for (const std::string& a : args) {
        // The three flags are looked for anywhere among the arguments, before or after "/cad:".
        c.Dde = c.Dde || vmSameText(a, "/cadddde");
        c.NoPreferVba = c.NoPreferVba || vmSameText(a, "/cadnoprefervba");
        c.NoUseVba = c.NoUseVba || vmSameText(a, "/cadnousevba");
    }
    // The switches are applied after vmInitialize and after the link is closed, so they override
    // whatever those steps set.
    vmInitialize();
    if (s.Linked)
        vmCloseLink();
    vmApplyCommandLineSwitches();
}

void ServerSwitch(const std::string& text)
{
    int index = -1;
    // A negative or non-numeric index is ignored.
    if (!vmTryParseInt(text, index) || index < 0)
        return;
    try {
        // Indices count from 0. When the server is absent the count is 0, so nothing is taken.
        if (index >= vmServerItemCount())
            return;  // past the list
        vmTakeServerItem(index);
        vmInitialize();
        vmCloseLink();
    } catch (const std::exception&) {
        // What was taken before the error stays.
    }
}

} // namespace

void vmReadSettings(const std::string& Name)
{
    TCadLinkState& s = vmState;
    // Resetting the defaults first keeps values of a previously read platform from carrying over.
    // UseOle starts off only for MicroStation 7.
    s.UseAutoSettings = true;
    s.UseOle = s.Platform != cpMicroStation7;
    s.ComObjMode = 1;
    s.UseVba = true;
    s.PreferVba = true;
    s.Lock = false;
    s.IcadUseDxf = true;
    s.IcadTestRasterObjBug = false;
    s.IcadOnlyTfw = false;
    s.IcadClassString = "ICAD.Application";
    const std::string base = BaseKey(Name);
    // The platform key follows the current Platform and VersionCode, so callers set those first.
    ReadPlatformKey(PlatformKeyPath(base));
    ReadGeneralKey(base);
    // Programs without a DDE road keep OLE Automation on.
    if (vmIsOleOnlyPlatform(s.Platform, s.VersionCode))
        s.UseOle = true;
}

void vmWriteSettings(const std::string& Name)
{
    const TCadLinkState& s = vmState;
    const TRegRoot root = HKEY_CURRENT_USER;
    const std::string base = BaseKey(Name);
    const std::string key = PlatformKeyPath(base);
    // forKeys tells whether the current platform key is one of those listed; a value outside its
    // list is left unwritten for other platforms.
    const std::string platformKey = vmPlatformKey(s.Platform, s.VersionCode);
    auto forKeys = [&](std::initializer_list<const char*> keys) {
        for (const char* k : keys)
            if (vmSameText(platformKey, k))
                return true;
        return false;
    };
    if (forKeys({"USTN", "USTN7", "ACAD"}))
        RegWriteString(root, key, "useaxauto", BoolText(s.UseOle));
    if (forKeys({"USTN", "USTN7", "USTNXM"}))
        RegWriteString(root, key, "vmGetComObjMode", std::to_string(s.ComObjMode));
    if (forKeys({"USTN", "ACAD", "USTNXM"})) {
        RegWriteString(root, key, "vmUseVbaMacro", BoolText(s.UseVba));
        RegWriteString(root, key, "vmPreferVbaMacro", BoolText(s.PreferVba));
    }
    // vmlock is written for every platform.
    RegWriteString(root, key, "vmlock", BoolText(s.Lock));
    if (forKeys({"ICAD"})) {
        RegWriteString(root, key, "icadUseDXF", BoolText(s.IcadUseDxf));
        RegWriteString(root, key, "icadTestRasterObjBug", BoolText(s.IcadTestRasterObjBug));
        RegWriteString(root, key, "icadOnlyTFW", BoolText(s.IcadOnlyTfw));
        RegWriteString(root, key, "vmIcadClassString", s.IcadClassString);
    }
    if (forKeys({"DCAD"}))
        RegWriteString(root, key, "vmDcadEx17DisableMacros", BoolText(s.DesignCadEx17DisableMacros));
    // General values go into the base key, not the platform key.
    RegWriteString(root, base, "vmUseAutoSettings", BoolText(s.UseAutoSettings));
    RegWriteString(root, base, "vmAutoDetectPlatform", BoolText(s.AutoDetectPlatform));
    for (size_t n = 0; n < s.PlatformOrder.size(); ++n)
        RegWriteString(root, base, "vmPlatform" + std::to_string(n + 1), std::to_string(s.PlatformOrder[n]));
}

TCadSwitchesInUse::TCadSwitchesInUse()
{
    const TCadLinkState& s = vmState;
    UseOle = s.UseOle;
    UseVba = s.UseVba;
    PreferVba = s.PreferVba;
    UseAutoSettings = s.UseAutoSettings;
    AutoDetectPlatform = s.AutoDetectPlatform;
    Lock = s.Lock;
    IcadUseDxf = s.IcadUseDxf;
    IcadTestRasterObjBug = s.IcadTestRasterObjBug;
    IcadOnlyTfw = s.IcadOnlyTfw;
    DesignCadEx17DisableMacros = s.DesignCadEx17DisableMacros;
    ComObjMode = s.ComObjMode;
    IcadClassString = s.IcadClassString;
    PlatformOrder = s.PlatformOrder;
}

void TCadSwitchesInUse::Restore() const
{
    TCadLinkState& s = vmState;
    s.UseOle = UseOle;
    s.UseVba = UseVba;
    s.PreferVba = PreferVba;
    s.UseAutoSettings = UseAutoSettings;
    s.AutoDetectPlatform = AutoDetectPlatform;
    s.Lock = Lock;
    s.IcadUseDxf = IcadUseDxf;
    s.IcadTestRasterObjBug = IcadTestRasterObjBug;
    s.IcadOnlyTfw = IcadOnlyTfw;
    s.DesignCadEx17DisableMacros = DesignCadEx17DisableMacros;
    s.ComObjMode = ComObjMode;
    s.IcadClassString = IcadClassString;
    s.PlatformOrder = PlatformOrder;
}

void vmApplyCommandLineSwitches()
{
    TCadLinkState& s = vmState;
    const TCadCommandLineSwitches& c = s.CommandLine;
    // The DDE switch is ignored on a platform that has only OLE Automation.
    if (c.Dde && !vmIsOleOnlyPlatform(s.Platform, s.VersionCode))
        s.UseOle = false;
    if (c.NoPreferVba)
        s.PreferVba = false;
    if (c.NoUseVba)
        s.UseVba = false;
}

void vmParseCommandLineArgs(const std::vector<std::string>& Args)
{
    for (const std::string& a : Args) {
        // Arguments of 5 characters or fewer are skipped, so a bare "/cad:" does nothing.
        if (a.size() <= 5)
            continue;
        if (vmStartsWithText(a, "/cad:")) {
            CadSwitch(Args, a.substr(5));
            // Only the first "/cad:" or "/vmsvr:" argument is handled.
            return;
        }
        if (vmStartsWithText(a, "/vmsvr:")) {
            ServerSwitch(a.substr(7));
            return;
        }
    }
}

std::string vmGeneralSetting(const std::string& ValueName)
{
    const std::string user = RegReadString(HKEY_CURRENT_USER, BaseKey(""), ValueName);
    // An empty user value counts as unset, so the machine value is used instead.
    return user.empty() ? RegReadString(HKEY_LOCAL_MACHINE, BaseKey(""), ValueName) : user;
}

bool vmIsSupportUrl(const std::string& Url)
{
    return (vmStartsWithText(Url, "http://") || vmStartsWithText(Url, "https://")) && Url.size() > 8 &&
           Url.find_first_of(" \t\r\n\"") == std::string::npos;
}

void vmOpenSupportUrl(const std::string& Url)
{
    if (vmIsSupportUrl(Url))
        ShellOpen(Url);
}
