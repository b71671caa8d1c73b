#pragma once
// The bridge to the point-database viewer's import library
// "sarnevobase.so": finding it, loading a point base through it, its
// readable formats, and the program's own registration in the registry.
// The library is loaded only from the program folder.
#include <string>

// Called by the library once per point while it loads a base (texts are
// zero-terminated Windows-1250). It carries no context: a caller puts its
// target into a module variable before the load.
extern "C" {
typedef void (*TPointBaseCallback)(const char* nr, const char* code, double x, double y, double h);
}

// The library's file name in the program folder.
extern const char* const PointLibraryFileName;
// The viewer program beside it.
extern const char* const PointViewerFileName;
// Longest path handed to the library; a longer one is not loaded.
constexpr std::size_t PointBaseMaxPath = 260;

// The library's path, or empty. Reads (creating them when missing) the
// viewer's two registry keys; a folder named there is taken only when it
// is the program folder.
void GetPointLibraryPath(std::string& Path);
// Writes the program folder under the two registration keys of Name (the
// program's file name without extension when empty); errors are ignored.
void RegisterProgramPath(const std::string& Name);
// Loads one base through the library: nothing happens when the base file or
// the library is missing, or the path is longer than PointBaseMaxPath.
void LoadPointBase(TPointBaseCallback Callback, const std::string& Path);
// The open-dialog filter of the readable formats, translated; empty when
// the library is missing.
void GetPointBaseFilter(std::string& Filter);
// False, after a warning, when the library is missing.
bool PointLibraryInstalled();
