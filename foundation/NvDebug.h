#pragma once
#include <string>

// Start-up after AppIniFileStartup: reads "DEBUG"/"log" and prepares the log.
void NvDebugStartup();
void NvDebugShutdown();
bool DebugLogOn();
const std::string& DebugLogPath();
// Appends one line when the log is on; never fails.
void DebugLog(const std::string& text);
