#pragma once
// The CAD link's registry settings and its command-line switches.
// Settings live under "SOFTWARE\Norvel\" + the settings name, in both
// roots: a general key and one key per platform (vmPlatformKey).
#include <string>
#include <vector>

// The name the settings dialog keeps the switches in use under.
inline constexpr const char* vmTempSettingsName = "Velmor\\Temp";

// Reads the switches of the current platform key and the general values,
// machine-wide first, then per user; an empty Name means "Velmor".
void vmReadSettings(const std::string& Name);
// Writes them to both roots (a machine-wide write that is not allowed has
// no effect); an empty Name means "Velmor".
void vmWriteSettings(const std::string& Name);

// The CAD-link switches of the program's command line: "/cad:" with
// "/cadddde", "/cadnoprefervba" and "/cadnousevba", and "/vmsvr:".
void vmParseCommandLine();
// The same over the given arguments (the program's name not included).
void vmParseCommandLineArgs(const std::vector<std::string>& Args);
