#pragma once
// Files written in place: the new content goes to a new file in the same
// folder, which is renamed over the old one only when it is complete, so
// no failure can leave neither the old nor the new file.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Writes bytes to path through a new file and a rename; false on failure
// (the old file is then untouched and no new file is left behind).
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// True for an existing regular file that has no write permission at all or
// that this user may not write. Writers refuse to replace such a file.
bool IsReadOnlyFile(const std::string& path);

// Reads a whole file as bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// What a file was when it was read: a rename over it may only replace
// that (another program may have saved it meanwhile).
struct TFileIdentity {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity FileIdentityOf(const std::string& path);

// The first free name of path + ".new", ".2.new", ...: where a result is
// kept when the file it was to replace changed meanwhile.
std::string KeptResultName(const std::string& path);

// Copies src to dst through a new file linked under dst only when it is
// complete, never over an existing dst; Exists when dst was there.
enum class TCopyResult { Copied, Exists, Failed };
TCopyResult CopyFileAsNew(const std::string& src, const std::string& dst);

// Removes the new files of rewrites whose process has ended (registered
// in the temporary folder's "rewrites"); called at start-up.
void RemoveStaleRewriteFiles();

// The names in a folder that do not start with '.'; none when it cannot be
// read.
std::vector<std::string> FolderEntryNames(const std::string& dir);

// Streaming form: write, then Commit() to rename into place (CommitAsNew:
// link it under the target's name, never over an existing file). Destroying
// it without a successful Commit() removes the partial new file, which is
// named "<name>.dorvik-<pid>-XXXXXX" beside the target.
// In a folder others can write, a link at the target is refused rather
// than followed, and only a regular file of this user is replaced.
// A Rewrite also registers its new file (RemoveStaleRewriteFiles) and
// checks at Commit() that the target is still the file it found: when it
// changed, the new content is kept under KeptResultName and Changed()
// is true.
class TSafeFileWriter {
public:
    enum TKind { Plain, Rewrite };
    explicit TSafeFileWriter(std::string path, TKind kind = Plain);
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    bool Write(std::string_view bytes);
    // Flushes and renames over the target, syncing first when it replaces
    // a file (a new name is not synced); false on any failure.
    bool Commit();
    bool CommitAsNew();
    const std::string& TempPath() const { return tempPath_; }
    // After a Commit() refused because the target changed meanwhile.
    bool Changed() const { return !keptPath_.empty(); }
    const std::string& KeptPath() const { return keptPath_; }

private:
    bool Finish(bool sync);
    std::string path_;
    std::string tempPath_;
    std::string record_;
    std::string keptPath_;
    TKind kind_;
    TFileIdentity found_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};
