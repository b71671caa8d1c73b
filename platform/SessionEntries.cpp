/*
 * Keeps the runtime folder and the entry files other processes look up in it. Publish writes an
 * entry "<kind>.<key>.<pid>.<serial>" whose first line is a stamp and whose rest is content, and
 * Withdraw removes it. Entries lists the entries of one kind, drops those of dead owners and sorts
 * them newest first. ForgetProcess and ForgetEndedProcesses clear what ended processes left.
 * Publish and Entries call Start before touching the folder; the other helpers only check that
 * Folder is set.
 */
#include "platform/Session.h"
#include "platform/SessionInternal.h"
#include "platform/UserFolder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The runtime folder and the entry files published in it.
namespace {

// Per-process counter shared by temporary names and entry names, so neither repeats within one
// process.
std::uint64_t gNextSerial = 1;

// Two lowercase hex digits per byte, high nibble first, so any key becomes a name made only of
// [0-9a-f] that cannot contain a dot.
std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

namespace {

// Creates dir (0700) when missing; true when it is a folder of this user
// (not a link), narrowed to 0700. Otherwise why says what is wrong.
bool OwnPrivateFolder(const std::string& dir, std::string& why)
{
    // An existing path (EEXIST) is not an error here; whether it is usable is decided next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    why = WhyNotPrivateFolder(dir);
    struct stat st {};
    // The user's own folder, only widened, is narrowed again.
    if (!why.empty() && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        why = ::chmod(dir.c_str(), 0700) == 0 ? std::string() : std::strerror(errno);
    return why.empty();
}

void Report(const std::string& dir, const std::string& why, const std::string& instead)
{
    // Prints at most once per process, however often RuntimeFolder is called.
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    std::fprintf(stderr, "Dorvik: the runtime folder %s is not used: %s. %s\n", dir.c_str(), why.c_str(),
                 instead.empty() ? "Objects and windows stay within this process."
                                 : ("The session uses " + instead + " instead.").c_str());
}

} // namespace

std::string RuntimeFolder()
{
    std::string why;
    // An explicit folder that fails gives an empty result and no fallback to another folder.
    if (const char* own = std::getenv("DORVIK_RUNTIME_DIR"); own && *own) {
        if (OwnPrivateFolder(own, why))
            return own;
        Report(own, why, std::string());
        return std::string();
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        const std::string dir = std::string(xdg) + "/dorvik";
        if (OwnPrivateFolder(dir, why))
            return dir;
        Report(dir, why, std::string());
        return std::string();
    }
    // A shared folder: another user may have made the name first.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    const std::string name = "dorvik-" + std::to_string(::getuid());
    // In the shared case the folder UserPrivateFolder returns is used even when why is set; the
    // message then names it as the folder used instead.
    const std::string dir = UserPrivateFolder(base, name, &why);
    if (!why.empty())
        Report(base + "/" + name, why, dir);
    return dir;
}

bool session::ProcessAlive(pid_t pid)
{
    // EPERM means the process exists but belongs to someone else, so it counts as alive.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string session::SocketPathOf(pid_t pid)
{
    return Folder() + "/p" + std::to_string(pid) + ".sock";
}

std::string session::KeyOf(const std::string& name)
{
    std::string lower;
    // Only ASCII A-Z are folded, so keys match case-insensitively for ASCII only; e.g. "Ab"
    // becomes "ab" and then "6162".
    for (char c : name)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return Hex(lower);
}

std::uint64_t session::NowStamp()
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Keeps stamps strictly increasing within the process even when the clock repeats or steps
    // back: if v equals last, the stamp is last + 1.
    static std::uint64_t last = 0;
    std::uint64_t v = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
    last = v > last ? v : last + 1;
    return last;
}

void session::Rewrite(const std::string& file, std::uint64_t stamp, const std::string& content)
{
    std::string path = Folder() + "/" + file;
    // Written under a dot name first and renamed into place, so a reader sees either the whole new
    // file or the old one. The leading dot keeps ForgetProcess from matching it.
    std::string tmp = Folder() + "/.tmp." + std::to_string(::getpid()) + "." + std::to_string(gNextSerial++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string text = std::to_string(stamp) + "\n" + content;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // On a short write or failed rename the temporary file is removed and the entry is simply not
    // written; no error is returned.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0)
        ::unlink(tmp.c_str());
}

std::string session::Publish(const std::string& kind, const std::string& key, const std::string& content)
{
    if (!Start())
        return std::string();
    // The serial makes each publication a separate file, so two publications of one key by one
    // process do not overwrite each other.
    std::string file = kind + "." + key + "." + std::to_string(::getpid()) + "." + std::to_string(gNextSerial++);
    Rewrite(file, NowStamp(), content);
    return file;
}

void session::Withdraw(const std::string& file)
{
    if (!file.empty() && !Folder().empty())
        ::unlink((Folder() + "/" + file).c_str());
}

bool session::ReadEntry(const std::string& file, TEntry& e)
{
    // "<kind>.<key>.<pid>.<serial>"
    size_t last = file.rfind('.');
    // The pid sits between the last two dots; a name with fewer than two dots is not an entry.
    size_t prev = last == std::string::npos || last == 0 ? std::string::npos : file.rfind('.', last - 1);
    if (prev == std::string::npos)
        return false;
    // atoi gives 0 for a non-numeric field, and ProcessAlive rejects 0, so Entries then deletes
    // such a file.
    e.pid = static_cast<pid_t>(std::atoi(file.substr(prev + 1, last - prev - 1).c_str()));
    e.file = file;
    int fd = ::open((Folder() + "/" + file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reading stops once 64 KiB have been gathered, which can run past that by up to one buffer.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t nl = text.find('\n');
    if (nl == std::string::npos)
        return false;
    // A file without a newline (e.g. empty) is refused.
    e.stamp = std::strtoull(text.substr(0, nl).c_str(), nullptr, 10);
    e.content = text.substr(nl + 1);
    return true;
}

std::vector<session::TEntry> session::Entries(const std::string& kind, const std::string& key)
{
    std::vector<TEntry> out;
    if (!Start())
        return out;
    // An empty key matches every entry of the kind.
    std::string prefix = kind + "." + (key.empty() ? std::string() : key + ".");
    DIR* d = ::opendir(Folder().c_str());
    if (!d)
        return out;
    std::vector<std::string> names;
    while (dirent* de = ::readdir(d)) {
        std::string name = de->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    ::closedir(d);
    // Names are collected first and read after closedir, so unlinking stale files never happens
    // during the directory walk.
    for (const std::string& name : names) {
        TEntry e;
        if (!ReadEntry(name, e))
            continue;
        if (!ProcessAlive(e.pid)) {
            ::unlink((Folder() + "/" + name).c_str());
            continue;
        }
        out.push_back(std::move(e));
    }
    // Newest stamp first, so callers taking the first entry get the latest registration.
    std::sort(out.begin(), out.end(), [](const TEntry& a, const TEntry& b) { return a.stamp > b.stamp; });
    return out;
}

void session::ForgetProcess(pid_t pid)
{
    if (Folder().empty())
        return;
    DIR* d = ::opendir(Folder().c_str());
    if (!d)
        return;
    std::string tail = "." + std::to_string(pid) + ".";
    std::vector<std::string> names;
    while (dirent* de = ::readdir(d)) {
        std::string name = de->d_name;
        size_t last = name.rfind('.');
        // Matches names whose part before the last dot ends in ".<pid>."; e.g. for pid 42,
        // "rot.6162.42.7" matches and "rot.6162.142.7" does not. Dot names (temporary files, "."
        // and "..") are skipped.
        if (name[0] != '.' && last != std::string::npos && last >= tail.size() &&
            name.compare(last - tail.size() + 1, tail.size(), tail) == 0)
            names.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : names)
        ::unlink((Folder() + "/" + name).c_str());
    // A process forgetting itself keeps its own socket.
    if (pid != ::getpid())
        ::unlink(SocketPathOf(pid).c_str());
}


void session::ForgetEndedProcesses()
{
    if (Folder().empty())
        return;
    DIR* d = ::opendir(Folder().c_str());
    if (!d)
        return;
    std::vector<pid_t> ended;
    while (dirent* de = ::readdir(d)) {
        // "p<pid>.sock"
        const std::string name = de->d_name;
        if (name.size() < 7 || name[0] != 'p' || name.compare(name.size() - 5, 5, ".sock") != 0)
            continue;
        const std::string digits = name.substr(1, name.size() - 6);
        // At most nine digits, so atoi cannot overflow; e.g. "p123.sock" yields "123".
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(digits.c_str()));
        if (pid != ::getpid() && !ProcessAlive(pid))
            ended.push_back(pid);
    }
    ::closedir(d);
    for (pid_t pid : ended)
        ForgetProcess(pid);
}
