#pragma once
// The headless Dorvik (cad-demo-run) as a process the test may kill: the
// scratch folders both it and cadhost use, its start with its messages in a
// file, a bounded wait for its end, and the count of a text in cadhost's
// journal as it grows. Every wait is bounded; nothing sleeps for a fixed time.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// Lines of the journal holding the text, counted as the journal grows.
class TJournalCount {
public:
    TJournalCount(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}
    int Count()
    {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(at_);
        const std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = more.rfind('\n');
        if (end == std::string::npos)
            return count_;
        for (size_t at = more.find(text_); at != std::string::npos && at < end; at = more.find(text_, at + 1))
            ++count_;
        at_ += static_cast<std::streamoff>(end + 1);
        return count_;
    }

private:
    std::string path_, text_;
    std::streamoff at_ = 0;
    int count_ = 0;
};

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
        Set("XDG_CONFIG_HOME", r + "/config");
        Set("XDG_DATA_HOME", r + "/data");
        Set("XDG_DATA_DIRS", r + "/common");
        Set("HOME", r + "/home");
        Set("TMPDIR", r + "/tmp");
        Set("DORVIK_TEMP_DIR", r + "/tmp");
        Set("DORVIK_REGISTRY_USER", r + "/reg-user");
        Set("DORVIK_REGISTRY_MACHINE", r + "/reg-machine");
        Set("QT_QPA_PLATFORM", "offscreen");
    }
    ~TScratchSession()
    {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    TScratchSession(const TScratchSession&) = delete;
    TScratchSession& operator=(const TScratchSession&) = delete;

private:
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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

// The program's exit status, -1 when it did not end within the bound (it
// is then killed).
inline int FinishWithin(pid_t pid, int timeoutMs = 15000)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        ::poll(nullptr, 0, 5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGKILL once the journal has counted `after` lines of its text; false
// when the program ended or the bound passed first.
inline bool KillAfter(pid_t pid, TJournalCount& lines, int after, int timeoutMs = 15000)
{
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (lines.Count() >= after) {
            killed = ::kill(pid, SIGKILL) == 0;
            break;
        }
        ::poll(nullptr, 0, 1);
    }
    ::waitpid(pid, nullptr, 0);
    return killed;
}
