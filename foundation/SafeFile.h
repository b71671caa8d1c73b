#pragma once
// Files written in place: the new content goes to a new file in the same
// folder, which is renamed over the old one only when it is complete, so
// no failure can leave neither the old nor the new file.
#include <cstdio>
#include <string>
#include <string_view>

// Writes bytes to path through a new file and a rename; false on failure
// (the old file is then untouched and no new file is left behind).
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// True for an existing regular file that has no write permission at all or
// that this user may not write. Writers refuse to replace such a file.
bool IsReadOnlyFile(const std::string& path);

// Reads a whole file as bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Streaming form: write, then Commit() to rename into place. Destroying
// it without a successful Commit() removes the partial new file.
class TSafeFileWriter {
public:
    explicit TSafeFileWriter(std::string path);
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    bool Write(std::string_view bytes);
    // Flushes, syncs and renames over the target; false on any failure.
    bool Commit();
    const std::string& TempPath() const { return tempPath_; }

private:
    std::string path_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};
