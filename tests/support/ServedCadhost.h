#pragma once
// The simulated CAD program as a process of its own, serving the user's
// session (cadhost --serve): started, awaited until it is ready, stopped.
// Every wait is bounded; nothing sleeps for a fixed time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Session.h"
#include "platform/Windows.h"

extern char** environ;

class TServedCadhost {
public:
    TServedCadhost() = default;
    ~TServedCadhost() { Kill(); }
    TServedCadhost(const TServedCadhost&) = delete;
    TServedCadhost& operator=(const TServedCadhost&) = delete;

    // Starts cadhost --serve with the arguments (the environment is this
    // process's, so both meet in one runtime folder); true once its
    // "ready" line came within the time limit.
    bool Start(std::vector<std::string> args, const std::string& errFile = "/dev/null", int timeoutMs = 30000)
    {
        args.insert(args.begin(), std::string(DORVIK_BIN_DIR) + "/cadhost");
        args.push_back("--serve");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buf[64];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (line.rfind("ready ", 0) != 0)
            return false;
        window_ = static_cast<TWindowHandle>(std::strtoull(line.c_str() + 6, nullptr, 10));
        return true;
    }

    // SIGTERM (the program saves and ends), then the exit status within
    // the time limit; -1 when it did not end (it is then killed).
    int Stop(int timeoutMs = 30000)
    {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        return Wait(timeoutMs);
    }

    // The exit status once the program ended by itself (QUIT), -1 on time-out.
    int Wait(int timeoutMs = 30000)
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        const bool ended = RunMessageLoop([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
        if (!ended) {
            Kill();
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t Pid() const { return pid_; }
    TWindowHandle MainWindow() const { return window_; }

private:
    pid_t pid_ = -1;
    TWindowHandle window_ = 0;
};
