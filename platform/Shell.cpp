/*
 * Starts programs through posix_spawn with an argument list, never through a shell, and opens
 * files, folders or URLs by starting a desktop opener program. Programs started without waiting go
 * into a mutex-guarded pid list, which is reaped without blocking on each later start and on
 * ReapStartedPrograms, so finished children do not stay as zombies. RunProgramAndWait waits on its
 * own child and never adds it to that list. ShellExecuteFile chooses between starting an
 * executable, with params split by SplitCommandLine, and passing any other target to ShellOpen.
 */
#include "platform/Shell.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex gChildrenMutex;
// Pids from StartProgram that are not yet reaped; read and changed only while gChildrenMutex is
// held.
std::vector<pid_t> gChildren;

// The caller must hold gChildrenMutex. A pid is dropped once waitpid collects it or reports ECHILD
// (no longer a child of this process); a result of 0 means it still runs, so it stays.
void ReapLocked()
{
    for (auto it = gChildren.begin(); it != gChildren.end();) {
        int status = 0;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = gChildren.erase(it);
        else
            ++it;
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// argv[0] is the program text as given. Returns -1 for an empty program or when spawning fails.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& dir)
{
    if (program.empty())
        return -1;
    // argvStore owns the strings that argv points into, so it must stay alive and unchanged until
    // the spawn call returns.
    std::vector<std::string> argvStore;
    argvStore.reserve(args.size() + 1);
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    // Without a "/", posix_spawnp searches PATH; with one, the path is used as it stands.
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // rc is the spawn function's error number, not errno; any nonzero value becomes -1.
    return rc == 0 ? pid : -1;
}

// A program name looked up in PATH, as the shell's program search does.
std::string FindInPath(const std::string& name)
{
    // Empty and relative PATH entries are skipped. For example, PATH "::/opt/x" gives "" at 0
    // (skipped), "" at 1 (skipped), then "/opt/x". A trailing ":" ends with an empty piece and
    // then stops at the missing colon.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t colon = dirs.find(':', pos);
        std::string d = dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!d.empty() && d[0] == '/' && IsExecutableFile(d + "/" + name))
            return d + "/" + name;
        if (colon == std::string::npos)
            break;
        pos = colon + 1;
    }
    return std::string();
}

} // namespace

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir)
{
    pid_t pid = Spawn(program, args, dir);
    // Reaping runs even when the spawn failed; only a real pid is recorded.
    std::lock_guard<std::mutex> lock(gChildrenMutex);
    ReapLocked();
    if (pid > 0)
        gChildren.push_back(pid);
    return pid;
}

int RunProgramAndWait(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir)
{
    pid_t pid = Spawn(program, args, dir);
    if (pid <= 0)
        return -1;
    int status = 0;
    // Retries after a signal interrupts the wait; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ReapStartedPrograms()
{
    std::lock_guard<std::mutex> lock(gChildrenMutex);
    ReapLocked();
}

int ShellOpen(const std::string& target)
{
    if (target.empty())
        return SE_ERR_FNF;
    // An empty DORVIK_OPENER counts as unset.
    const char* opener = std::getenv("DORVIK_OPENER");
    std::string program = (opener && *opener) ? opener : "xdg-open";
    // A name beginning with "-" must not be read as an option.
    std::string arg = target[0] == '-' ? "./" + target : target;
    // SE_OK means only that the opener started, not that it could open the target.
    return StartProgram(program, {arg}) > 0 ? SE_OK : SE_ERR_NOASSOC;
}

int ShellExecuteFile(const std::string& fileName, const std::string& params,
                     const std::string& dir, int showCmd)
{
    (void)showCmd;
    if (fileName.empty())
        return SE_ERR_FNF;
    // When no executable is found in PATH, the name falls through to being opened as a file.
    std::string program = fileName.find('/') != std::string::npos ? fileName : FindInPath(fileName);
    if (!program.empty() && IsExecutableFile(program))
        return StartProgram(program, SplitCommandLine(params), dir) > 0 ? SE_OK : SE_ERR_NOASSOC;
    bool isUrl = fileName.find("://") != std::string::npos || fileName.rfind("mailto:", 0) == 0;
    if (!isUrl) {
        struct stat st {};
        std::string path = fileName;
        // A relative name is taken against dir. path[0] is safe because fileName is not empty.
        if (path[0] != '/' && !dir.empty())
            path = dir + "/" + path;
        if (::stat(path.c_str(), &st) != 0)
            return SE_ERR_FNF;
        return ShellOpen(path);
    }
    return ShellOpen(fileName);
}

// For example, a\\\"b has three backslashes before a quote: one backslash and a literal quote are
// kept, giving a\"b. With two backslashes, one is kept and the quote toggles quoting. Backslashes
// before anything else are kept as they are.
std::vector<std::string> SplitCommandLine(const std::string& params)
{
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false, inQuotes = false;
    size_t i = 0;
    while (i < params.size()) {
        char c = params[i];
        // Only space and tab separate arguments, and only outside quotes.
        if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inArg) {
                args.push_back(cur);
                cur.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        // Setting inArg here makes a bare "" produce an empty argument.
        inArg = true;
        if (c == '\\') {
            size_t n = 0;
            while (i < params.size() && params[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < params.size() && params[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2 == 1) {
                    cur += '"';
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes, "" gives a literal quote and quoting stays on.
            if (inQuotes && i + 1 < params.size() && params[i + 1] == '"') {
                cur += '"';
                i += 2;
                continue;
            }
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        cur += c;
        ++i;
    }
    if (inArg)
        args.push_back(cur);
    return args;
}

bool ProcessRunning(pid_t pid)
{
    // EPERM means the process exists but belongs to someone else, so the check goes on.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a readable /proc stat line, the kill probe alone decides.
    if (!std::getline(stat, line))
        return true;
    // After the command name in parentheses: the state ("Z" for an ended
    // one, "X" dead), five numbers, then the flags. A process whose exit
    // has begun (PF_EXITING) has ended too: its connections may already
    // be closed while it is still being taken down.
    constexpr unsigned long kExiting = 0x4;
    // rfind is used because the command name may itself contain ")" or blanks.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return true;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long skipped = 0;
    unsigned long flags = 0;
    if (!(fields >> state))
        return true;
    if (state == "Z" || state == "X")
        return false;
    // The five numbers skipped are the parent id, group, session, terminal and terminal group; the
    // flags come next.
    for (int i = 0; i < 5; ++i)
        fields >> skipped;
    // When the flags cannot be read, the process counts as running.
    return !(fields >> flags) || (flags & kExiting) == 0;
}
