#pragma once
// The CAD link's registry settings and its command-line switches.
// Settings live under "SOFTWARE\Norvel\" + the settings name, in both
// roots: a general key and one key per platform (vmPlatformKey).
#include <string>
#include <vector>

#include <array>

// Reads the switches of the current platform key and the general values,
// machine-wide first, then per user; an empty Name means "Velmor".
void vmReadSettings(const std::string& Name);
// Writes them to the user's root only: the machine-wide values are read,
// never written by a user's run. An empty Name means "Velmor".
void vmWriteSettings(const std::string& Name);

// The switches in use, kept in memory while the settings dialog reads and
// writes the stored ones, and put back afterwards.
class TCadSwitchesInUse {
public:
    TCadSwitchesInUse();  // takes them from the link state
    void Restore() const;

private:
    bool UseOle, UseVba, PreferVba, UseAutoSettings, AutoDetectPlatform, Lock, IcadUseDxf,
        IcadTestRasterObjBug, IcadOnlyTfw, DesignCadEx17DisableMacros;
    int ComObjMode;
    std::string IcadClassString;
    std::array<int, 8> PlatformOrder;
};

// The CAD-link switches of the program's command line: "/cad:" with
// "/cadddde", "/cadnoprefervba" and "/cadnousevba", and "/vmsvr:".
void vmParseCommandLine();
// The same over the given arguments (the program's name not included).
void vmParseCommandLineArgs(const std::vector<std::string>& Args);
// The roads "/cadddde", "/cadnoprefervba" and "/cadnousevba" turn off, put
// into the link state (after the first connection to the platform "/cad:"
// named, also to a program of that platform recognised afresh later).
void vmApplyCommandLineSwitches();

// A text value of the general key ("SOFTWARE\Norvel\Velmor"), the user's
// over the machine's; empty when neither is set.
std::string vmGeneralSetting(const std::string& ValueName);
// The support addresses of the not-running dialog and of the first VBA
// warning, values of the general key.
inline constexpr const char* vmSupportUrlValue = "vmSupportUrl";
inline constexpr const char* vmVbaSupportUrlValue = "vmVbaSupportUrl";
// An http or https address; any other text is not a support address.
bool vmIsSupportUrl(const std::string& Url);
// Opens Url with the desktop when it is a support address.
void vmOpenSupportUrl(const std::string& Url);
