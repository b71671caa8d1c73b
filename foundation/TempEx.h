#pragma once
// Register of temporary files written for other programs, kept in the
// settings file: "NewTmpFiles" entries are deleted when the program ends
// and at the next start, "OldTmpFiles" entries (files a CAD program may
// still read after we end) only at the next start. Only files inside our
// own temporary folder (GetTempDir) are ever deleted; an entry naming any
// other path is dropped from the register and its file left alone.
#include <string>

// Resets the running number and cleans "OldTmpFiles", then "NewTmpFiles",
// then the new files of rewrites whose process ended (SafeFile.h), then the
// files of CAD runs whose processes ended (TRunTempFiles).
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

// The temporary files of a CAD run while it lasts: every name
// UniqueTempFileName makes meanwhile in this process, and those added (fixed
// names, answers the CAD program writes), listed in the temporary folder's
// "runs" under this process and the CAD's (0 unknown). A start finds the
// record of a run that was killed and removes its files once neither process
// runs and no running process's record names them. A normal end removes only
// the record: the files are their callers'.
class TRunTempFiles {
public:
    explicit TRunTempFiles(int cadPid);
    ~TRunTempFiles();
    TRunTempFiles(const TRunTempFiles&) = delete;
    TRunTempFiles& operator=(const TRunTempFiles&) = delete;
};

// Adds a file to the record of the run under way in this process, if any.
void RecordRunTempFile(const std::string& path);

// Removes the files of the records of ended runs (at start-up).
void RemoveStaleRunTempFiles();
