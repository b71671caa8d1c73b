#include "foundation/SafeFile.h"

#include "foundation/MyUtls.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string DirOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void SyncDir(const std::string& path)
{
    int fd = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The mode the new file gets: that of the file it replaces, else the
// default mode of a new file under the current umask.
mode_t TargetMode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder where someone else may create or replace entries.
bool OthersCanWrite(const std::string& folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) != 0 || (st.st_mode & 0022) != 0 || st.st_uid != ::getuid();
}

// The folder of the records of rewrites under way.
std::string RecordFolder()
{
    const std::string temp = GetTempDir();
    if (temp.empty())
        return std::string();
    const std::string dir = temp + "rewrites";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// A record naming a rewrite's new file, so a later start can remove it
// once this process has ended; empty when none could be written.
std::string RecordRewrite(const std::string& tempPath)
{
    static std::atomic<unsigned> serial {0};
    const std::string dir = RecordFolder();
    if (dir.empty())
        return std::string();
    const std::string record = dir + "/" + std::to_string(::getpid()) + "." + std::to_string(++serial);
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::string();
    const bool ok = ::write(fd, tempPath.data(), tempPath.size()) == static_cast<ssize_t>(tempPath.size());
    ::close(fd);
    if (!ok) {
        ::unlink(record.c_str());
        return std::string();
    }
    return record;
}

std::string TempMarker(long pid)
{
    return ".dorvik-" + std::to_string(pid) + "-";
}

} // namespace

TFileIdentity FileIdentityOf(const std::string& path)
{
    TFileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

std::string KeptResultName(const std::string& path)
{
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? path + ".new" : path + "." + std::to_string(n) + ".new";
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    return path + ".new";
}

std::vector<std::string> FolderEntryNames(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent* de = ::readdir(d))
        if (de->d_name[0] != '.')
            names.emplace_back(de->d_name);
    ::closedir(d);
    return names;
}

void RemoveStaleRewriteFiles()
{
    const std::string dir = RecordFolder();
    for (const std::string& name : FolderEntryNames(dir)) {
        const long pid = std::atol(name.c_str());
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        const std::string record = dir + "/" + name;
        std::string tempPath;
        if (ReadFileBytes(record, tempPath)) {
            // Only a new file of that process, by its name, and our own.
            struct stat st {};
            if (NameOf(tempPath).find(TempMarker(pid)) != std::string::npos && ::lstat(tempPath.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && st.st_uid == ::getuid())
                ::unlink(tempPath.c_str());
        }
        ::unlink(record.c_str());
    }
}

bool IsReadOnlyFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0);
}

TSafeFileWriter::TSafeFileWriter(std::string path, TKind kind) : path_(std::move(path)), kind_(kind)
{
    // A link keeps pointing at the file: the file it names is replaced,
    // unless someone else could have planted the link.
    struct stat lst {};
    if (::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (OthersCanWrite(DirOf(path_))) {
            failed_ = true;
            return;
        }
        if (char* real = ::realpath(path_.c_str(), nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    // Only a regular file is replaced, in a shared folder only one of ours.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || (st.st_uid != ::getuid() && OthersCanWrite(DirOf(path_))))) {
        failed_ = true;
        return;
    }
    // The rename would bypass a file's read-only state: refuse it as an
    // overwrite would.
    if (IsReadOnlyFile(path_)) {
        failed_ = true;
        return;
    }
    found_ = FileIdentityOf(path_);
    std::string pattern = path_ + TempMarker(::getpid()) + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        failed_ = true;
        return;
    }
    tempPath_ = pattern;
    if (kind_ == Rewrite)
        record_ = RecordRewrite(tempPath_);
    ::fchmod(fd, TargetMode(path_));
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        failed_ = true;
    }
}

TSafeFileWriter::~TSafeFileWriter()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
    if (!record_.empty()) {
        ::unlink(record_.c_str());
        // The records' folder goes with its last record (no-op while others remain).
        ::rmdir(DirOf(record_).c_str());
    }
}

bool TSafeFileWriter::Write(std::string_view bytes)
{
    if (!file_ || failed_)
        return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        failed_ = true;
    return !failed_;
}

// Closes the new file, with sync once all of it is on disk.
bool TSafeFileWriter::Finish(bool sync)
{
    if (!file_ || failed_)
        return false;
    bool ok = std::fflush(file_) == 0 && (!sync || ::fsync(fileno(file_)) == 0);
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    failed_ = !ok;
    return ok;
}

bool TSafeFileWriter::Commit()
{
    // Only a file that replaces another must be on disk before the rename:
    // a crash then leaves the old one or the new one. A new name puts
    // nothing at risk, and syncing it costs the whole file's writing.
    const bool replaces = found_.exists;
    if (!Finish(replaces))
        return false;
    if (kind_ == Rewrite && FileIdentityOf(path_) != found_) {
        // Another program saved the file meanwhile: both are kept.
        const std::string kept = KeptResultName(path_);
        if (::link(tempPath_.c_str(), kept.c_str()) == 0)
            keptPath_ = kept;
        failed_ = true;
        return false;
    }
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        failed_ = true;
        return false;
    }
    tempPath_.clear();
    if (replaces)
        SyncDir(path_);
    return true;
}

bool TSafeFileWriter::CommitAsNew()
{
    if (!Finish(true))
        return false;
    if (::link(tempPath_.c_str(), path_.c_str()) != 0) {
        failed_ = true;
        return false;
    }
    SyncDir(path_);
    return true;
}

TCopyResult CopyFileAsNew(const std::string& src, const std::string& dst)
{
    struct stat st {};
    if (::lstat(dst.c_str(), &st) == 0 || errno != ENOENT)
        return TCopyResult::Exists;
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return TCopyResult::Failed;
    TSafeFileWriter out(dst);
    bool ok = out.IsOpen() && ::fstat(in, &st) == 0;
    char buf[1 << 16];
    for (ssize_t n; ok && (n = ::read(in, buf, sizeof buf)) != 0;)
        ok = n > 0 ? out.Write(std::string_view(buf, static_cast<size_t>(n))) : errno == EINTR;
    ::close(in);
    if (ok && out.CommitAsNew()) {
        ::chmod(dst.c_str(), st.st_mode & 07777);
        return TCopyResult::Copied;
    }
    return ::lstat(dst.c_str(), &st) == 0 ? TCopyResult::Exists : TCopyResult::Failed;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    TSafeFileWriter writer(path);
    return writer.IsOpen() && writer.Write(bytes) && writer.Commit();
}

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}
