#pragma once
// Special folders, mapped to XDG folders; each can be overridden by an
// environment variable so that tests run in a scratch folder.
#include <string>

constexpr int CSIDL_PERSONAL = 12;
constexpr int CSIDL_APPDATA = 26;          // $XDG_CONFIG_HOME
constexpr int CSIDL_LOCAL_APPDATA = 28;    // $XDG_DATA_HOME
constexpr int CSIDL_COMMON_APPDATA = 35;   // first of $XDG_DATA_DIRS
constexpr int CSIDL_WINDOWS = 36;
constexpr int CSIDL_SYSTEM = 37;
constexpr int CSIDL_PROGRAM_FILES = 38;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;

// Without a trailing "/"; empty when unknown.
std::string GetSpecialFolderPath(int csidl);
