#pragma once
// The headless Dorvik (cad-demo-run) as a process the test may kill: the
// scratch folders both it and cadhost use, its start with its messages in a
// file, a wait for its end and its kill at a moment the journal shows.
// Every wait is bounded; nothing sleeps for a fixed time.
#include "tests/support/EnvScope.h"
#include "tests/support/JournalCount.h"
#include "tests/support/PeerProgress.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program's folders under one scratch root for this process and the
// programs it starts (the runtime folder stays the test executable's); put
// back when it ends.
class TScratchSession {
public:
    explicit TScratchSession(const std::filesystem::path& root)
    {
        for (const char* sub : {"config", "data", "common", "tmp", "home"})
            std::filesystem::create_directories(root / sub);
        const std::string r = root.string();
        env_.Set("XDG_CONFIG_HOME", r + "/config");
        env_.Set("XDG_DATA_HOME", r + "/data");
        env_.Set("XDG_DATA_DIRS", r + "/common");
        env_.Set("HOME", r + "/home");
        env_.Set("TMPDIR", r + "/tmp");
        env_.Set("DORVIK_TEMP_DIR", r + "/tmp");
        env_.Set("DORVIK_REGISTRY_USER", r + "/reg-user");
        env_.Set("DORVIK_REGISTRY_MACHINE", r + "/reg-machine");
        env_.Set("QT_QPA_PLATFORM", "offscreen");
        // The cancel helper a run starts writes its pid here once it is up.
        env_.Set("DORVIK_KARVEX_LOG", r + "/karvex.log");
    }
    TScratchSession(const TScratchSession&) = delete;
    TScratchSession& operator=(const TScratchSession&) = delete;

private:
    TEnvScope env_;
};

// The files under a temporary folder, by their names inside it (sorted).
inline std::vector<std::string> FilesUnder(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            names.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The program with no input and output, its messages (stderr) in a file;
// -1 when it could not be started.
inline pid_t SpawnQuiet(std::vector<std::string> args, const std::string& messages)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The program's exit status; -1 when it was not started or stalled
// (neither it nor a peer it waits on moved for the stall time: it is then
// killed).
inline int FinishWithin(pid_t pid, std::initializer_list<pid_t> peers = {}, int stallMs = 10000)
{
    if (pid <= 0)
        return -1;
    std::vector<pid_t> watched = {pid};
    watched.insert(watched.end(), peers.begin(), peers.end());
    TPeerProgress progress(watched, {}, stallMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (!progress.Moving()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        ::poll(nullptr, 0, 5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pid on the first line of a log once the log is there; 0 when it
// did not come within the bound.
inline pid_t LoggedPid(const std::string& log, int timeoutMs = 15000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(log)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        ::poll(nullptr, 0, 5);
    }
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    return first.empty() || first.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stoi(first);
}

// Whether a process that is not this one's child ends within the bound:
// gone, or ended and left to its new parent to reap.
inline bool EndsWithin(pid_t pid, int timeoutMs = 15000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (!stat || close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
            text[close + 2] == 'X')
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::poll(nullptr, 0, 5);
    }
}

// Kills the run once the journal has counted `after` lines of its text:
// the CAD program is stopped first, so that the run gets no further with
// the drawing, and goes on once the run is gone. False when the run ended
// first, or it and the CAD program stalled (the run is then killed).
inline bool KillAfter(pid_t pid, TJournalCount& lines, int after, pid_t cad, int stallMs = 10000)
{
    TPeerProgress progress({pid, cad}, {lines.Path()}, stallMs);
    while (progress.Moving()) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return false;
        if (lines.Count() >= after) {
            ::kill(cad, SIGSTOP);
            const bool killed = ::kill(pid, SIGKILL) == 0;
            ::waitpid(pid, nullptr, 0);
            ::kill(cad, SIGCONT);
            return killed;
        }
        ::poll(nullptr, 0, 1);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}
