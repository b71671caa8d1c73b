#pragma once
// Raw connections to a process of the session, and other processes of the
// user that hold such connections without a word.
#include "platform/AutoWire.h"
#include "platform/Session.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A connection to the socket of process pid; -1 when refused.
inline int ConnectRaw(pid_t pid)
{
    std::string path = RuntimeFolder() + "/p" + std::to_string(pid) + ".sock";
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The body of the next frame on fd; empty when it closed or the time ran out.
inline std::string ReadReply(int fd, int timeoutMs)
{
    TWireSplitter in;
    std::string body;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!in.Next(body) && std::chrono::steady_clock::now() < deadline) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return std::string();
        in.Feed(buf, static_cast<size_t>(n));
    }
    return body;
}

// True when a look-up of progId on the raw connection fd was answered.
inline bool CalledOn(int fd, const std::string& progId)
{
    TCallFrame call;
    call.callId = 1;
    call.op = TCallOp::GetActive;
    call.name = progId;
    const std::string frame = EncodeCall(call, nullptr);
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()) &&
           !ReadReply(fd, 20000).empty();
}

// Processes of the user each holding connections to a server without a
// word after a first look-up of progId answered; with stuck, the first
// one's first connection stops within a frame. Forked, they use raw sockets
// only; CallAgain has them look up again on each connection they still have.
class TIdleHolders {
public:
    TIdleHolders(pid_t server, const std::string& progId, int processes, int each, bool stuck)
    {
        for (int i = 0; i < processes; ++i) {
            int cmd[2], ready[2];
            if (::pipe(cmd) != 0 || ::pipe(ready) != 0)
                return;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(cmd[1]);
                ::close(ready[0]);
                for (const auto& h : holders_) {  // so each sees the end of its own pipe only
                    ::close(h.cmd);
                    ::close(h.ready);
                }
                Hold(server, progId, each, stuck && i == 0, cmd[0], ready[1]);
            }
            ::close(cmd[0]);
            ::close(ready[1]);
            holders_.push_back({pid, cmd[1], ready[0]});
        }
    }
    ~TIdleHolders()
    {
        for (const auto& h : holders_) {
            ::close(h.cmd);
            ::close(h.ready);
            ::waitpid(h.pid, nullptr, 0);  // each ends at the end of its pipe
        }
    }
    TIdleHolders(const TIdleHolders&) = delete;
    TIdleHolders& operator=(const TIdleHolders&) = delete;
    // Every holder has made its calls (answered or not).
    bool Ready()
    {
        for (const auto& h : holders_) {
            char c = 0;
            pollfd p {h.ready, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0 || ::read(h.ready, &c, 1) != 1)
                return false;
        }
        return true;
    }
    bool CallAgain()
    {
        for (const auto& h : holders_)
            if (::write(h.cmd, "p", 1) != 1)
                return false;
        return Ready();
    }

private:
    [[noreturn]] static void Hold(pid_t server, const std::string& progId, int each, bool stuck, int cmd, int ready)
    {
        std::vector<int> fds;
        for (int i = 0; i < each; ++i) {
            const int fd = ConnectRaw(server);
            if (fd >= 0 && CalledOn(fd, progId))
                fds.push_back(fd);
        }
        if (stuck && !fds.empty()) {
            const char part[] = {100, 0, 0, 0, 1};
            (void)!::send(fds[0], part, sizeof part, MSG_NOSIGNAL);
            fds.erase(fds.begin());
        }
        char c = 'r';
        (void)!::write(ready, &c, 1);
        while (::read(cmd, &c, 1) == 1) {
            for (int fd : fds)
                CalledOn(fd, progId);
            (void)!::write(ready, "r", 1);
        }
        ::_exit(0);
    }
    struct THolder {
        pid_t pid;
        int cmd, ready;
    };
    std::vector<THolder> holders_;
};
