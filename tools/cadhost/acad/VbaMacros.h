#pragma once
// The macros of the CAD-side VBA projects, written natively: VbaCheck,
// AddCadApp, ThisDrawing.Transform and ThisDrawing.GetDrawingBoundingBox.
// A project is any existing file; loading it makes its macros available.
#include <string>

#include "tools/cadhost/acad/CadSession.h"

// Raise EAutoError when VBA is not installed or the file does not exist.
void VbaLoadProject(TCadSession& s, const std::string& path);
void VbaUnloadProject(TCadSession& s, const std::string& path);
// "project!Module.Macro", "Module.Macro" or "Macro"; false when there is no
// such macro (or no project is loaded). A profile with VBA blocked runs
// the macro without effect.
bool VbaRunMacro(TCadSession& s, const std::string& macroText);

// The answer, marker and parameter files of the macros, in the user's
// temporary folder (the foundation's rule, with its overrides).
std::string VbaTempFile(const std::string& name);
