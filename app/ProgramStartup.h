#pragma once
// The modules' start-up routines in their fixed order, and their shutdown
// routines in the reverse order; the program's entry calls them around the
// main window's life (after creating the application object).
void DorvikProgramStartup();
void DorvikProgramShutdown();
