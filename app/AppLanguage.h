#pragma once
// The name of the language chosen in "Languages.ini" ("Name"), set by the
// main window at start; the update check and the about box read it.
#include <string>

inline std::string AppLanguageName = "Polski";
