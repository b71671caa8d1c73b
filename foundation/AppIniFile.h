#pragma once
// The settings file: one INI file per user, named after the executable.
#include "foundation/IniFile.h"
#include <string>

// Start-up: records the program path (the running executable, or
// $DORVIK_PROGRAM_PATH when set, so tests can place it in a scratch folder).
void AppIniFileStartup();
void AppIniFileShutdown();
const std::string& ProgramPath();
// Folder of the program, with a trailing "/".
std::string ProgramDir();
void SetProgramPath(const std::string& path);

// Decided once per run (see the settings rules); ResetSettingsIniPath()
// forgets the decision (tests).
std::string GetSettingsIniPath();
void ResetSettingsIniPath();

// The shared settings object; null while nobody holds it open.
extern TIniFile* SettingsIni;
bool OpenSettingsIni();
void CloseSettingsIni();

bool SettingsReadBool(const std::string& section, const std::string& key, bool defaultValue);
void SettingsWriteBool(const std::string& section, const std::string& key, bool value);
int SettingsReadInteger(const std::string& section, const std::string& key, int defaultValue);
void SettingsWriteInteger(const std::string& section, const std::string& key, int value);
void SettingsWriteString(const std::string& section, const std::string& key, const std::string& value);
std::string SettingsReadString(const std::string& section, const std::string& key,
                               const std::string& defaultValue);
