#pragma once
// Register of temporary files written for other programs, kept in the
// settings file: "NewTmpFiles" entries are deleted when the program ends
// and at the next start, "OldTmpFiles" entries (files a CAD program may
// still read after we end) only at the next start. Only files inside our
// own temporary folder (GetTempDir) are ever deleted; an entry naming any
// other path is dropped from the register and its file left alone.
#include <string>

// Resets the running number and cleans "OldTmpFiles", then "NewTmpFiles",
// then the new files of rewrites whose process ended (SafeFile.h).
void TempExStartup();
// Cleans "NewTmpFiles".
void TempExShutdown();

// Kind 1: "OldTmpFiles", any other kind: "NewTmpFiles". The key is the next
// running number ("1", "2", ... in this run) not still held by an entry of
// that section whose file could not be deleted. Failures are silent.
void RegisterTempFile(const std::string& FileName, int Kind);

// Deletes the registered files of one section that are gone afterwards
// from the register; any failure ends it silently.
void CleanTempFileSection(const std::string& section);
