/*
 * Keeps two registers of temporary files and deletes the files later, but only those whose entries
 * lie inside the temporary folder. The first register lives in the settings file: RegisterTempFile
 * adds keys from a running counter, and CleanTempFileSection empties a section at start and end.
 * The second is made of record files under the temporary folder's "runs" directory. TRunTempFiles
 * creates a record holding this process's pid and the CAD pid, RecordRunTempFile appends paths to
 * it while it lives, and RemoveStaleRunTempFiles deletes the files of records whose processes have
 * all ended. gRunMutex guards the current record those three share.
 */
#include "foundation/TempEx.h"

#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "platform/Shell.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kNewSection = "NewTmpFiles";
const char* const kOldSection = "OldTmpFiles";

// Running number for register keys; TempExStartup resets it, and no lock guards it.
int tempCounter = 0;

// Resolves symlinks and ".." so paths compare by real location; any realpath failure, such as a
// missing folder, gives "".
std::string RealFolder(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return std::string();
    return buf;
}

// True when path names an entry directly or further inside the temporary folder.
bool InsideTempDir(const std::string& path)
{
    // The last component must be the entry itself, so relative paths and paths ending in "/" are
    // refused. Only the parent is resolved, so a final symlink is judged by where it sits, not by
    // where it points.
    if (path.empty() || path[0] != '/' || path.back() == '/')
        return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..")
        return false;
    // slash == 0 means the entry sits directly under the root, e.g. "/a" gives parent "/", which
    // can only match a temp folder of "/", and that is refused below.
    const std::string parent = RealFolder(slash == 0 ? "/" : path.substr(0, slash));
    std::string temp = GetTempDir();
    temp = RealFolder(temp);
    // A temporary folder resolving to "/" would make every absolute path count, so it is rejected.
    if (parent.empty() || temp.empty() || temp == "/")
        return false;
    // Matching against temp + "/" keeps "/tmp/ab2" from passing for temp "/tmp/ab"; parent
    // "/tmp/ab/sub" matches the prefix "/tmp/ab/" and counts.
    return parent == temp || parent.compare(0, temp.size() + 1, temp + "/") == 0;
}

bool EntryExists(const std::string& path)
{
    struct stat st;
    // Any lstat error other than ENOENT, such as a permission error, counts as existing, so an
    // entry whose absence cannot be proven keeps its register key.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The record of the run under way in this process ("" none).
std::mutex gRunMutex;
std::string gRunRecord;

// "runs" is appended directly to GetTempDir's result. A failing mkdir (for instance because the
// folder exists) is ignored; callers notice when opening or listing records fails.
std::string RunRecordFolder()
{
    const std::string temp = GetTempDir();
    if (temp.empty())
        return std::string();
    const std::string dir = temp + "runs";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

bool AppendLine(const std::string& record, const std::string& line, int flags)
{
    // O_NOFOLLOW refuses a symlink at the record path. The caller's flags add O_CREAT|O_EXCL when
    // a record is created, so an existing file makes creation fail.
    const int fd = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | flags, 0600);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    // A short write counts as failure, and the partial line stays in the file.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A record: the processes on its first line, then the files.
struct TRunRecord {
    std::vector<long> pids;
    std::vector<std::string> files;
};

// A missing or unreadable file gives an empty record. The first line is read as
// whitespace-separated pids, and parsing stops at the first non-number; empty later lines are
// skipped.
TRunRecord ReadRunRecord(const std::string& path)
{
    TRunRecord r;
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return r;
    std::istringstream in(bytes);
    std::string line;
    if (std::getline(in, line)) {
        std::istringstream pids(line);
        for (long pid = 0; pids >> pid;)
            r.pids.push_back(pid);
    }
    while (std::getline(in, line))
        if (!line.empty())
            r.files.push_back(line);
    return r;
}

// Non-positive pids, such as the 0 stored for an unknown CAD pid, are ignored. This process's own
// pid counts as running without asking ProcessRunning.
bool AnyRunning(const std::vector<long>& pids)
{
    for (long pid : pids)
        if (pid > 0 && (pid == ::getpid() || ProcessRunning(static_cast<pid_t>(pid))))
            return true;
    return false;
}

} // namespace

TRunTempFiles::TRunTempFiles(int cadPid)
{
    // The serial makes each record name unique within the process: "<pid>.<n>", e.g. "4711.1",
    // then "4711.2".
    static std::atomic<unsigned> serial {0};
    const std::string dir = RunRecordFolder();
    if (dir.empty())
        return;
    const std::string record = dir + "/" + std::to_string(::getpid()) + "." + std::to_string(++serial);
    // O_EXCL fails if a leftover record with the same name exists; then gRunRecord stays unset and
    // RecordRunTempFile does nothing.
    if (!AppendLine(record, std::to_string(::getpid()) + " " + std::to_string(cadPid), O_CREAT | O_EXCL))
        return;
    std::lock_guard<std::mutex> lock(gRunMutex);
    gRunRecord = record;
}

// Only the record is deleted; the listed files stay. Clearing gRunRecord makes later
// RecordRunTempFile calls do nothing.
TRunTempFiles::~TRunTempFiles()
{
    std::lock_guard<std::mutex> lock(gRunMutex);
    if (!gRunRecord.empty())
        ::unlink(gRunRecord.c_str());
    gRunRecord.clear();
}

void RecordRunTempFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gRunMutex);
    // Each record line is one path, so a path containing a newline is refused.
    if (!gRunRecord.empty() && !path.empty() && path.find('\n') == std::string::npos)
        AppendLine(gRunRecord, path, 0);
}

// Works in two passes: the first collects every file listed by a record with a live process into
// inUse, the second deletes only the stale records' files that are not in that set.
void RemoveStaleRunTempFiles()
{
    const std::string dir = RunRecordFolder();
    const std::vector<std::string> names = FolderEntryNames(dir);
    if (names.empty())
        return;
    // A file a running process still lists stays, whoever else listed it.
    std::set<std::string> inUse;
    std::vector<std::pair<std::string, TRunRecord>> stale;
    for (const std::string& name : names) {
        const std::string record = dir + "/" + name;
        TRunRecord r = ReadRunRecord(record);
        // A record whose first line gave no pid, for instance one left empty by a crash before the
        // first write, falls back to the pid in its file name: atol("4711.2") gives 4711.
        if (AnyRunning(r.pids) || (r.pids.empty() && AnyRunning({std::atol(name.c_str())})))
            inUse.insert(r.files.begin(), r.files.end());
        else
            stale.emplace_back(record, std::move(r));
    }
    for (const auto& [record, r] : stale) {
        for (const std::string& file : r.files) {
            struct stat st {};
            // lstat is used so a symlink is never followed. Only regular files inside the temp
            // folder and owned by this user are unlinked; the record is removed even when some of
            // its files stay.
            if (!inUse.count(file) && InsideTempDir(file) && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::getuid())
                ::unlink(file.c_str());
        }
        ::unlink(record.c_str());
    }
}

// For each key, the file is deleted when it lies inside the temp folder and is not a directory,
// and the key is kept only while the entry still exists. Empty paths and paths outside the temp
// folder only lose their key. Any exception ends the pass silently.
void CleanTempFileSection(const std::string& section)
{
    try {
        TIniFile ini(GetSettingsIniPath());
        for (const std::string& key : ini.ReadSection(section)) {
            const std::string path = ini.ReadString(section, key, "");
            if (!path.empty() && InsideTempDir(path)) {
                struct stat st;
                if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                    ::unlink(path.c_str());
                if (EntryExists(path))
                    continue;
            }
            ini.DeleteKey(section, key);
        }
    } catch (...) {
    }
}

void TempExStartup()
{
    // The counter restarts, so this run's keys begin at "1"; RegisterTempFile skips keys that
    // cleanup could not free.
    tempCounter = 0;
    CleanTempFileSection(kOldSection);
    CleanTempFileSection(kNewSection);
    RemoveStaleRewriteFiles();
    RemoveStaleRunTempFiles();
}

void TempExShutdown()
{
    CleanTempFileSection(kNewSection);
}

void RegisterTempFile(const std::string& FileName, int Kind)
{
    try {
        const std::string section = Kind == 1 ? kOldSection : kNewSection;
        std::string key;
        do {
            ++tempCounter;
            key = std::to_string(tempCounter);
        } while (!SettingsReadString(section, key, "").empty());
        SettingsWriteString(section, key, FileName);
    } catch (...) {
    }
}
