#include "foundation/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

bool IsReadOnlyFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0);
}

TSafeFileWriter::TSafeFileWriter(std::string path) : path_(std::move(path))
{
    // A link keeps pointing at the file: the file it names is replaced.
    struct stat lst {};
    if (::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path_.c_str(), nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    // The rename would bypass a file's read-only state: refuse it as an
    // overwrite would.
    if (IsReadOnlyFile(path_)) {
        failed_ = true;
        return;
    }
    std::string pattern = path_ + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        failed_ = true;
        return;
    }
    tempPath_ = pattern;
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
}

bool TSafeFileWriter::Write(std::string_view bytes)
{
    if (!file_ || failed_)
        return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        failed_ = true;
    return !failed_;
}

bool TSafeFileWriter::Commit()
{
    if (!file_ || failed_)
        return false;
    bool ok = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) {
        failed_ = true;
        return false;
    }
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        failed_ = true;
        return false;
    }
    tempPath_.clear();
    SyncDir(path_);
    return true;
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
