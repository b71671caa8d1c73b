#pragma once
// The lines the user drew last in the CAD program, written to a temporary
// line file: one record per end point, "index x y z level [position or
// handle]", fields separated by one blank, x east and y north.
#include <string>

// Picks the road by platform: MicroStation's BASIC macro (before version
// 8), the entity reader (MicroStation 8, AutoCAD and IntelliCAD families),
// the object models of TurboCAD, DesignCAD and Corel. FileName receives
// the file's name when one was written and keeps its value otherwise.
// Automation errors other than a TurboCAD vertex read pass on.
void vmExportCadSelection(std::string& FileName);
