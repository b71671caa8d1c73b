#include "platform/Session.h"
#include "platform/SessionInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <map>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>

namespace {

using TClock = std::chrono::steady_clock;
// After serving, DispatchPending sleeps on the socket this long for the
// next request before the GUI loop gets its turn (at most kAwakeLimitMs).
constexpr int kAwakeGapMicroseconds = 200;
constexpr int kAwakeLimitMs = 10;
// A peer silent this long during a call counts as gone.
constexpr int kDefaultCallTimeoutMs = 60000;
// The wait hook's turn comes at least this often during a call.
constexpr int kHookIntervalMs = 50;
// Connections served at once, and of one peer process. At the bound the
// longest idle one gives way to a new one (EvictIdle).
constexpr size_t kMaxConnections = 16;
constexpr size_t kMaxConnectionsPerPeer = 4;
// Answers a peer leaves unread beyond this (room for one frame of the
// largest size) close its connection.
constexpr size_t kMaxUnsentBytes = size_t(kWireMaxFrame) + (1u << 20);

struct TConn {
    int fd = -1;
    pid_t pid = 0;
    bool closed = false;
    TWireSplitter in;
    std::deque<std::string> frames;
    std::string out;  // queued bytes not yet taken by the peer
    size_t outPos = 0;
    bool watchingOut = false;
    std::chrono::steady_clock::time_point active;  // the last bytes either way
    int serving = 0;  // frames of it being handled (nested calls)
};
using TConnPtr = std::shared_ptr<TConn>;

struct TPending {
    TConnPtr conn;
    bool done = false;
    bool lost = false;  // the connection closed
    TReplyFrame reply;
    bool delivered = false;
    std::int64_t result = 0;
};

struct TExport {
    TAutoObjectPtr object;
    std::map<pid_t, std::uint64_t> refs;
};

struct TState {
    bool started = false;
    bool failed = false;
    std::string dir;
    std::string socketPath;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::unordered_map<int, TConnPtr> byFd;
    std::map<pid_t, TConnPtr> byPid;
    std::unordered_map<std::uint64_t, TPending*> pending;
    std::uint64_t nextCall = 1;
    std::uint64_t nextExport = 1;
    std::unordered_map<std::uint64_t, TExport> exports;
    std::unordered_map<const TAutoObject*, std::uint64_t> exportIds;
    std::deque<TMsgFrame> posted;
    std::shared_ptr<TAutoMessageFilter> filter;
    int callTimeout = kDefaultCallTimeoutMs;
    int retryLimit = 100;
    std::map<pid_t, TClock::time_point> heard;  // the last bytes from each peer
    std::function<void()> waitHook;
    bool inHook = false;
    int waitDepth = 0;
    pid_t owner = 0;  // the process that started the session
};

TState& S()
{
    static TState* s = new TState;  // outlives every proxy released at exit
    return *s;
}

// Registers p under a new call id; removed again by the guard.
struct TPendingGuard {
    std::uint64_t id;
    explicit TPendingGuard(TPending& p) : id(S().nextCall++) { S().pending[id] = &p; }
    ~TPendingGuard() { S().pending.erase(id); }
};

long long MsUntil(TClock::time_point deadline)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return ms < 0 ? 0 : ms;
}

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool SameUser(int fd, pid_t* pid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
        return false;
    if (pid)
        *pid = cred.pid;
    return true;
}

void FailPendingOf(const TConnPtr& c)
{
    for (auto& [id, p] : S().pending)
        if (p->conn == c && !p->done) {
            p->done = true;
            p->lost = true;
        }
}

// Drops the references of the peers gone(pid) says, and the objects no one
// holds then.
void DropRefsOf(const std::function<bool(pid_t)>& gone)
{
    TState& s = S();
    std::vector<TAutoObjectPtr> dropped;  // released after the table is consistent
    for (auto it = s.exports.begin(); it != s.exports.end();) {
        std::erase_if(it->second.refs, [&](const auto& ref) { return gone(ref.first); });
        if (it->second.refs.empty()) {
            dropped.push_back(std::move(it->second.object));
            s.exportIds.erase(dropped.back().get());
            it = s.exports.erase(it);
        } else {
            ++it;
        }
    }
}

// keepRefs: the peer stays (a connection given way or ended by a Bye), so
// its references to our objects stay counted.
void CloseConn(const TConnPtr& c, bool keepRefs = false)
{
    if (c->closed)
        return;
    TState& s = S();
    c->closed = true;
    ::epoll_ctl(s.epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    s.byFd.erase(c->fd);
    auto it = s.byPid.find(c->pid);
    if (it != s.byPid.end() && it->second == c)
        s.byPid.erase(it);
    for (auto& [fd, other] : s.byFd)
        if (other->pid == c->pid) {
            s.byPid[c->pid] = other;
            break;
        }
    FailPendingOf(c);
    if (s.byPid.count(c->pid) == 0) {
        s.heard.erase(c->pid);
        // Else the peer is gone: drop its references to our objects.
        const pid_t pid = c->pid;
        if (!keepRefs)
            DropRefsOf([pid](pid_t p) { return p == pid; });
    }
}

TConnPtr AddConn(int fd, pid_t pid)
{
    TState& s = S();
    SetNonBlocking(fd);
    auto c = std::make_shared<TConn>();
    c->fd = fd;
    c->pid = pid;
    c->active = TClock::now();
    epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &ev);
    s.byFd[fd] = c;
    s.byPid.emplace(pid, c);
    return c;
}

size_t ConnectionsOf(pid_t pid)
{
    size_t n = 0;
    for (auto& [fd, c] : S().byFd)
        n += c->pid == pid ? 1 : 0;
    return n;
}

void WatchOut(const TConnPtr& c, bool on)
{
    if (c->watchingOut == on)
        return;
    epoll_event ev {};
    ev.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
    ev.data.fd = c->fd;
    ::epoll_ctl(S().epollFd, EPOLL_CTL_MOD, c->fd, &ev);
    c->watchingOut = on;
}

// Hands the peer what it takes now; the rest waits for the socket to turn
// writable (PollWithin), so a peer that does not read never blocks the loop.
void Flush(const TConnPtr& c)
{
    while (!c->closed && c->outPos < c->out.size()) {
        ssize_t n = ::send(c->fd, c->out.data() + c->outPos, c->out.size() - c->outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->outPos += static_cast<size_t>(n);
            c->active = TClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WatchOut(c, true);
            return;
        }
        CloseConn(c);
        return;
    }
    if (c->closed)
        return;
    c->out.clear();
    c->outPos = 0;
    WatchOut(c, false);
}

// Queues a whole frame and sends what the peer takes; false when the
// connection is closed or the peer left too much unread.
bool WriteFrame(const TConnPtr& c, const std::string& frame)
{
    if (c->closed)
        return false;
    if (c->out.size() - c->outPos + frame.size() > kMaxUnsentBytes) {
        CloseConn(c);
        return false;
    }
    if (c->outPos > 0 && c->outPos == c->out.size()) {
        c->out.clear();
        c->outPos = 0;
    }
    c->out += frame;
    Flush(c);
    return !c->closed;
}

void ReadConn(const TConnPtr& c);
void ProcessFrames(const TConnPtr& c);

TConnPtr Connect(pid_t pid)
{
    TState& s = S();
    auto it = s.byPid.find(pid);
    if (it != s.byPid.end()) {
        TConnPtr c = it->second;
        // One the peer gave way (Bye, then its end) is taken in and replaced.
        pollfd pfd {c->fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            for (int i = 0; i < 2 && !c->closed; ++i)  // the rest, then the end
                ReadConn(c);
            ProcessFrames(c);
        }
        return c->closed ? Connect(pid) : c;
    }
    std::string path = session::SocketPathOf(pid);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return nullptr;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking: a peer whose queue of connections is full is not waited for.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    pid_t peer = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !SameUser(fd, &peer) ||
        peer != pid) {
        ::close(fd);
        if (!session::ProcessAlive(pid))
            session::ForgetProcess(pid);
        return nullptr;
    }
    return AddConn(fd, pid);
}

class TRemoteObject;

enum class TWaitEnd { Done, Deadline, Silent };
constexpr TClock::time_point kNoDeadline = TClock::time_point::max();
TWaitEnd WaitFor(TPending& p, TClock::time_point deadline, pid_t peer);

TWireObjectRef EncodeObject(const TAutoObjectPtr& o, pid_t dest);
TAutoObjectPtr DecodeObject(const TWireObjectRef& ref, pid_t from);

class TRemoteObject : public TAutoObject {
public:
    TRemoteObject(pid_t pid, std::uint64_t id) : pid_(pid), id_(id) {}
    ~TRemoteObject() override
    {
        if (!S().started)
            return;
        TConnPtr c = Connect(pid_);
        if (c) {
            TWireWriter w(TFrameKind::Release);
            w.U64(id_);
            WriteFrame(c, w.Finish());
        }
    }
    TVariant Get(const std::string& name, TAutoArgs& args) override
    {
        return session::RemoteCall(pid_, TCallOp::Get, id_, name, args, nullptr);
    }
    void Put(const std::string& name, TAutoArgs& args, const TVariant& value) override
    {
        session::RemoteCall(pid_, TCallOp::Put, id_, name, args, &value);
    }
    TVariant Invoke(const std::string& name, TAutoArgs& args) override
    {
        return session::RemoteCall(pid_, TCallOp::Invoke, id_, name, args, nullptr);
    }
    pid_t Pid() const { return pid_; }
    std::uint64_t Id() const { return id_; }

private:
    pid_t pid_;
    std::uint64_t id_;
};

TWireObjectRef EncodeObject(const TAutoObjectPtr& o, pid_t dest)
{
    TState& s = S();
    if (auto* r = dynamic_cast<TRemoteObject*>(o.get())) {
        if (r->Pid() != dest) {
            // A third process gets the reference: its owner counts it
            // before the reference is passed on, so that no release of the
            // receiver can overtake the count.
            TConnPtr c = Connect(r->Pid());
            if (!c)
                throw EAutoError(aeDisconnected, "The object's process has ended");
            TPending p;
            p.conn = c;
            TPendingGuard guard(p);
            TWireWriter w(TFrameKind::AddRef);
            w.U64(guard.id);
            w.U64(r->Id());
            w.U32(static_cast<std::uint32_t>(dest));
            WriteFrame(c, w.Finish());
            if (WaitFor(p, kNoDeadline, r->Pid()) == TWaitEnd::Silent)
                throw EAutoError(aeDisconnected, "The object's process does not answer");
            if (p.lost || !p.delivered)
                throw EAutoError(aeDisconnected, "The object has been released");
        }
        return {static_cast<std::uint32_t>(r->Pid()), r->Id()};
    }
    std::uint64_t id;
    auto it = s.exportIds.find(o.get());
    if (it != s.exportIds.end()) {
        id = it->second;
    } else {
        id = s.nextExport++;
        s.exportIds[o.get()] = id;
        s.exports[id].object = o;
    }
    ++s.exports[id].refs[dest];
    return {static_cast<std::uint32_t>(::getpid()), id};
}

TAutoObjectPtr DecodeObject(const TWireObjectRef& ref, pid_t)
{
    TState& s = S();
    if (static_cast<pid_t>(ref.pid) == ::getpid()) {
        auto it = s.exports.find(ref.id);
        return it == s.exports.end() ? nullptr : it->second.object;
    }
    return std::make_shared<TRemoteObject>(static_cast<pid_t>(ref.pid), ref.id);
}

TObjectEncoder EncoderFor(pid_t dest)
{
    return [dest](const TAutoObjectPtr& o) { return EncodeObject(o, dest); };
}

TObjectDecoder DecoderFrom(pid_t from)
{
    return [from](const TWireObjectRef& r) { return DecodeObject(r, from); };
}

void ServeCall(const TConnPtr& c, TCallFrame f)
{
    TState& s = S();
    TReplyFrame r;
    r.callId = f.callId;
    int verdict = s.filter ? s.filter->HandleInComingCall(f.name) : SERVERCALL_ISHANDLED;
    if (verdict == SERVERCALL_RETRYLATER || verdict == SERVERCALL_REJECTED) {
        r.status = verdict == SERVERCALL_RETRYLATER ? TReplyStatus::RetryLater : TReplyStatus::Rejected;
    } else {
        try {
            switch (f.op) {
            case TCallOp::GetActive:
            case TCallOp::Create: {
                TAutoObjectPtr o = f.op == TCallOp::GetActive ? session::LocalActiveObject(f.name)
                                                              : session::LocalCreate(f.name);
                if (!o)
                    throw EAutoError(f.op == TCallOp::GetActive ? aeNotRunning : aeClassNotRegistered,
                                     (f.op == TCallOp::GetActive ? "Operation unavailable: "
                                                                 : "Class not registered: ") +
                                         f.name);
                r.result = TVariant(o);
                break;
            }
            default: {
                auto it = s.exports.find(f.objId);
                if (it == s.exports.end())
                    throw EAutoError(aeDisconnected, "The object has been released");
                TAutoObjectPtr o = it->second.object;
                if (f.op == TCallOp::Get)
                    r.result = o->Get(f.name, f.args);
                else if (f.op == TCallOp::Put)
                    o->Put(f.name, f.args, f.value);
                else
                    r.result = o->Invoke(f.name, f.args);
                r.args = std::move(f.args);
            }
            }
            r.status = TReplyStatus::Ok;
        } catch (const EAutoError& e) {
            // An object that answers "busy" is retried as a busy callee is.
            if (e.Code() == aeCallRejected) {
                r.status = TReplyStatus::RetryLater;
            } else {
                r.status = TReplyStatus::Error;
                r.code = e.Code();
                r.text = e.what();
            }
        } catch (const std::exception& e) {
            r.status = TReplyStatus::Error;
            r.code = aeException;
            r.text = e.what();
        } catch (...) {
            r.status = TReplyStatus::Error;
            r.code = aeException;
            r.text = "Unknown error";
        }
    }
    std::string frame;
    try {
        frame = EncodeReply(r, EncoderFor(c->pid));
    } catch (const std::exception& e) {
        TReplyFrame err;
        err.callId = f.callId;
        err.status = TReplyStatus::Error;
        err.code = aeFailed;
        err.text = e.what();
        frame = EncodeReply(err, nullptr);
    }
    WriteFrame(c, frame);
}

void Release(std::uint64_t id, pid_t pid)
{
    TState& s = S();
    auto it = s.exports.find(id);
    if (it == s.exports.end())
        return;
    auto ref = it->second.refs.find(pid);
    if (ref == it->second.refs.end())
        return;
    if (--ref->second == 0)
        it->second.refs.erase(ref);
    if (it->second.refs.empty()) {
        TAutoObjectPtr dropped = std::move(it->second.object);
        s.exportIds.erase(dropped.get());
        s.exports.erase(it);
    }
}

TPending* PendingFor(std::uint64_t callId, const TConnPtr& c)
{
    auto it = S().pending.find(callId);
    return it == S().pending.end() || it->second->conn != c ? nullptr : it->second;
}

void HandleFrame(const TConnPtr& c, const std::string& body)
{
    TWireReader r(body, DecoderFrom(c->pid));
    switch (r.Kind()) {
    case TFrameKind::Call: ServeCall(c, DecodeCall(r)); break;
    case TFrameKind::Reply: {
        TReplyFrame f = DecodeReply(r);
        if (TPending* p = PendingFor(f.callId, c)) {
            p->reply = std::move(f);
            p->done = true;
        }
        break;
    }
    case TFrameKind::Release: {
        std::uint64_t id = r.U64();
        r.End();
        Release(id, c->pid);
        break;
    }
    case TFrameKind::AddRef: {
        std::uint64_t callId = r.U64();
        std::uint64_t id = r.U64();
        pid_t forPid = static_cast<pid_t>(r.U32());
        r.End();
        auto it = S().exports.find(id);
        if (it != S().exports.end())
            ++it->second.refs[forPid];
        WriteFrame(c, EncodeMsgReply(callId, it != S().exports.end(), 0));
        break;
    }
    case TFrameKind::SendMsg: {
        TMsgFrame f = DecodeMsg(r);
        std::int64_t result = 0;
        bool delivered = false;
        try {
            delivered = session::ServeWindowMessage(f, result, c->pid);
        } catch (...) {
            delivered = true;
            result = 0;
        }
        WriteFrame(c, EncodeMsgReply(f.callId, delivered, result));
        break;
    }
    case TFrameKind::MsgReply: {
        std::uint64_t id = r.U64();
        bool delivered = r.Bool();
        std::int64_t result = static_cast<std::int64_t>(r.U64());
        r.End();
        if (TPending* p = PendingFor(id, c)) {
            p->delivered = delivered;
            p->result = result;
            p->done = true;
        }
        break;
    }
    case TFrameKind::PostMsg: session::QueuePosted(DecodeMsg(r)); break;
    case TFrameKind::Bye:
        r.End();
        CloseConn(c, true);
        break;
    case TFrameKind::DdeExec: {
        TDdeFrame f = DecodeDde(r);
        bool ok = false;
        try {
            ok = session::ServeDde(f);
        } catch (...) {
            ok = false;
        }
        if (f.callId)
            WriteFrame(c, EncodeMsgReply(f.callId, true, ok ? 1 : 0));
        break;
    }
    }
}

// Reads what is there and cuts it into frames; a malformed stream closes
// the connection.
void ReadConn(const TConnPtr& c)
{
    char buf[65536];
    while (!c->closed) {
        ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            S().heard[c->pid] = c->active = TClock::now();
            try {
                c->in.Feed(buf, static_cast<size_t>(n));
                std::string body;
                while (c->in.Next(body))
                    c->frames.push_back(std::move(body));
            } catch (const EWireError&) {
                CloseConn(c);
            }
            if (static_cast<size_t>(n) < sizeof buf)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // What came before the end (releases, a Bye) is taken first.
        ProcessFrames(c);
        CloseConn(c);
    }
}

void ProcessFrames(const TConnPtr& c)
{
    while (!c->closed && !c->frames.empty()) {
        std::string body = std::move(c->frames.front());
        c->frames.pop_front();
        struct TServing {
            TConn& c;
            explicit TServing(TConn& conn) : c(conn) { ++c.serving; }
            ~TServing() { --c.serving; }
        } serving(*c);
        try {
            HandleFrame(c, body);
        } catch (const EWireError&) {
            CloseConn(c);
        } catch (const EAutoError&) {
            // An object reference that could not be passed on.
        }
    }
}

// Makes room at the bound: the connection silent longest that no call of
// ours waits on and none is served through says Bye and closes; its peer
// stays counted. Peers that have ended meanwhile are let go. False when
// every connection is in use.
bool EvictIdle()
{
    TState& s = S();
    TConnPtr idle;
    for (auto& entry : s.byFd) {
        const TConnPtr& c = entry.second;
        const bool waited = std::any_of(s.pending.begin(), s.pending.end(),
                                        [&](const auto& p) { return p.second->conn == c && !p.second->done; });
        if (c->serving == 0 && !waited && (!idle || c->active < idle->active))
            idle = c;
    }
    if (!idle)
        return false;
    TWireWriter w(TFrameKind::Bye);
    WriteFrame(idle, w.Finish());
    CloseConn(idle, true);
    DropRefsOf([&s](pid_t p) { return s.byPid.count(p) == 0 && !session::ProcessAlive(p); });
    return true;
}

void AcceptAll()
{
    TState& s = S();
    for (;;) {
        int fd = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        pid_t pid = 0;
        if (!SameUser(fd, &pid) || ConnectionsOf(pid) >= kMaxConnectionsPerPeer ||
            (s.byFd.size() >= kMaxConnections && !EvictIdle())) {
            ::close(fd);
            continue;
        }
        AddConn(fd, pid);
    }
}

// Sleeps up to timeout (null: no limit) for something to arrive and serves
// it; the number of events served.
// epoll_pwait2 where the kernel has it (5.11 on), else epoll_wait with the
// timeout rounded up to a millisecond.
int EpollWithin(int epollFd, epoll_event* evs, int count, const timespec* timeout)
{
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        const int n = ::epoll_pwait2(epollFd, evs, count, timeout, nullptr);
        if (n >= 0 || errno != ENOSYS)
            return n;
        missing.store(true, std::memory_order_relaxed);
    }
    int ms = -1;
    if (timeout) {
        const long long ns = static_cast<long long>(timeout->tv_sec) * 1000000000LL + timeout->tv_nsec;
        ms = static_cast<int>(std::min<long long>((ns + 999999) / 1000000, std::numeric_limits<int>::max()));
    }
    return ::epoll_wait(epollFd, evs, count, ms);
}

int PollWithin(const timespec* timeout)
{
    TState& s = S();
    epoll_event evs[16];
    int n = EpollWithin(s.epollFd, evs, 16, timeout);
    for (int i = 0; i < n; ++i) {
        int fd = evs[i].data.fd;
        if (fd == s.listenFd) {
            AcceptAll();
            continue;
        }
        if (fd == s.wakeFd) {
            std::uint64_t v;
            (void)!::read(s.wakeFd, &v, sizeof v);
            continue;
        }
        auto it = s.byFd.find(fd);
        if (it == s.byFd.end())
            continue;
        TConnPtr c = it->second;
        if (evs[i].events & EPOLLOUT)
            Flush(c);
        if (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
            ReadConn(c);
    }
    std::vector<TConnPtr> conns;
    for (auto& [fd, c] : s.byFd)
        if (!c->frames.empty())
            conns.push_back(c);
    for (auto& c : conns)
        ProcessFrames(c);
    return n < 0 ? 0 : n;
}

// Sleeps until the time point (at most a second) unless something arrives.
int PollUntil(TClock::time_point until)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - TClock::now()).count();
    const long long left = std::clamp<long long>(ns, 0, 1000000000LL);
    const timespec t{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
    return PollWithin(&t);
}

// Keeps serving while requests follow each other closely (a point after a
// point), asleep on the socket between them, for at most kAwakeLimitMs
// before the GUI loop gets its turn again.
void StayAwake()
{
    const auto limit = TClock::now() + std::chrono::milliseconds(kAwakeLimitMs);
    const timespec gap{0, kAwakeGapMicroseconds * 1000L};
    while (TClock::now() < limit && PollWithin(&gap) > 0) {
    }
}

// Posted messages left for DispatchPending keep the descriptor readable.
void Rearm()
{
    TState& s = S();
    std::uint64_t v = 1;
    if (!s.posted.empty() && s.wakeFd >= 0)
        (void)!::write(s.wakeFd, &v, sizeof v);
}

// Gives the wait hook its turn (not within itself).
void RunWaitHook()
{
    TState& s = S();
    if (!s.waitHook || s.inHook)
        return;
    s.inHook = true;
    try {
        s.waitHook();
    } catch (...) {
    }
    s.inHook = false;
}

struct TWaitDepth {
    TWaitDepth() { ++S().waitDepth; }
    ~TWaitDepth() { --S().waitDepth; }
};

// Serves until p is done. Ends early at the deadline, or when the peer
// (0: none) has sent nothing for the call time-out: its connections are
// then closed as those of a process that has ended.
TWaitEnd WaitFor(TPending& p, TClock::time_point deadline, pid_t peer)
{
    TState& s = S();
    TWaitDepth depth;
    const auto start = TClock::now();
    const auto silence = std::chrono::milliseconds(s.callTimeout);
    auto nextHook = start + std::chrono::milliseconds(kHookIntervalMs);
    // Asleep on the sockets until something arrives: on a loaded machine a
    // spin here takes the core the peer needs to answer.
    while (!p.done) {
        const auto now = TClock::now();
        if (now >= deadline) {
            Rearm();
            return TWaitEnd::Deadline;
        }
        auto heard = start;
        if (auto it = s.heard.find(peer); peer != 0 && it != s.heard.end() && it->second > heard)
            heard = it->second;
        const auto silentAt = peer != 0 ? heard + silence : kNoDeadline;
        if (now >= silentAt) {
            std::vector<TConnPtr> conns;
            for (auto& [fd, c] : s.byFd)
                if (c->pid == peer)
                    conns.push_back(c);
            for (auto& c : conns)
                CloseConn(c);
            Rearm();
            return TWaitEnd::Silent;
        }
        if (now >= nextHook) {
            RunWaitHook();
            nextHook = TClock::now() + std::chrono::milliseconds(kHookIntervalMs);
            continue;
        }
        const auto until = std::min({deadline, silentAt, s.waitHook ? nextHook : now + std::chrono::seconds(1)});
        PollUntil(until);
    }
    Rearm();
    return TWaitEnd::Done;
}

void DeliverPosted()
{
    TState& s = S();
    while (!s.posted.empty()) {
        TMsgFrame f = std::move(s.posted.front());
        s.posted.pop_front();
        std::int64_t result = 0;
        try {
            session::ServeWindowMessage(f, result, 0);
        } catch (...) {
            // A posted message has nobody to report to.
        }
    }
}

} // namespace

pid_t AutoObjectProcess(const TAutoObjectPtr& object)
{
    const auto* remote = dynamic_cast<const TRemoteObject*>(object.get());
    return remote ? remote->Pid() : 0;
}

int TAutoMessageFilter::HandleInComingCall(const std::string&)
{
    return SERVERCALL_ISHANDLED;
}

std::shared_ptr<TAutoMessageFilter> RegisterMessageFilter(std::shared_ptr<TAutoMessageFilter> filter)
{
    std::swap(S().filter, filter);
    return filter;
}

void SetAutoCallTimeout(int ms)
{
    S().callTimeout = ms <= 0 ? kDefaultCallTimeoutMs : ms;
}

int AutoCallTimeout()
{
    return S().callTimeout;
}

void SetSessionWaitHook(std::function<void()> hook)
{
    S().waitHook = std::move(hook);
}

void SetAutoRetryLimit(int retries)
{
    S().retryLimit = retries < 0 ? 0 : retries;
}

const std::string& session::Folder()
{
    return S().dir;
}

namespace {

// A normal exit withdraws the socket and entries of the process that
// joined (not those of a forked child's parent).
void LeaveAtExit()
{
    TState& s = S();
    if (!s.started || s.owner != ::getpid())
        return;
    session::ForgetProcess(::getpid());
    ::unlink(s.socketPath.c_str());
}

} // namespace

bool session::Start()
{
    TState& s = S();
    if (s.started)
        return true;
    if (s.failed)
        return false;
    s.dir = RuntimeFolder();
    s.socketPath = s.dir.empty() ? std::string() : session::SocketPathOf(::getpid());
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (s.dir.empty() || s.socketPath.size() >= sizeof addr.sun_path) {
        s.failed = true;
        return false;
    }
    std::memcpy(addr.sun_path, s.socketPath.c_str(), s.socketPath.size() + 1);
    // A socket or entries of ours are left by an ended process that had our id;
    // those of other ended processes are cleared too.
    ::unlink(s.socketPath.c_str());
    ForgetProcess(::getpid());
    ForgetEndedProcesses();
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t old = ::umask(0177);
    bool bound = s.listenFd >= 0 && ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(s.listenFd, 64) != 0) {
        if (s.listenFd >= 0)
            ::close(s.listenFd);
        s.listenFd = -1;
        s.failed = true;
        return false;
    }
    s.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (int fd : {s.listenFd, s.wakeFd}) {
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
    s.owner = ::getpid();
    static const bool leaveAtExit = std::atexit(LeaveAtExit) == 0;
    (void)leaveAtExit;
    s.started = true;
    return true;
}

int SessionDescriptor()
{
    return session::Start() ? S().epollFd : -1;
}

void DispatchPending()
{
    if (!session::Start())
        return;
    const timespec none{0, 0};
    if (PollWithin(&none) > 0)
        StayAwake();
    // Within a call's wait (its hook turning a GUI loop) posted messages
    // wait for the top-level loop.
    if (S().waitDepth == 0)
        DeliverPosted();
}

bool RunMessageLoop(const std::function<bool()>& done, int timeoutMs)
{
    if (!session::Start())
        return done();
    auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        DeliverPosted();
        if (done())
            return true;
        if (timeoutMs >= 0 && TClock::now() >= deadline)
            return false;
        PollUntil(timeoutMs < 0 ? TClock::now() + std::chrono::seconds(1) : deadline);
    }
}

void SessionShutdown()
{
    TState& s = S();
    if (!s.started)
        return;
    std::vector<TConnPtr> conns;
    for (auto& [fd, c] : s.byFd)
        conns.push_back(c);
    // What is still queued (releases, last answers) gets a short while.
    const auto flushUntil = TClock::now() + std::chrono::milliseconds(200);
    for (auto& c : conns)
        while (!c->closed && c->outPos < c->out.size() && TClock::now() < flushUntil) {
            pollfd pfd {c->fd, POLLOUT, 0};
            if (::poll(&pfd, 1, static_cast<int>(MsUntil(flushUntil))) <= 0)
                break;
            Flush(c);
        }
    for (auto& c : conns)
        CloseConn(c);
    session::ForgetProcess(::getpid());
    ::close(s.listenFd);
    ::close(s.wakeFd);
    ::close(s.epollFd);
    ::unlink(s.socketPath.c_str());
    std::unordered_map<std::uint64_t, TExport> exports;
    exports.swap(s.exports);
    s.exportIds.clear();
    s.posted.clear();
    s.listenFd = s.wakeFd = s.epollFd = -1;
    s.started = false;
    exports.clear();
}

namespace {

// The deadline of a wait of timeoutMs (-1: none).
TClock::time_point DeadlineIn(int timeoutMs)
{
    return timeoutMs < 0 ? kNoDeadline : TClock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

TVariant session::RemoteCall(pid_t pid, TCallOp op, std::uint64_t objId, const std::string& name, TAutoArgs& args,
                             const TVariant* value)
{
    TState& s = S();
    if (!Start())
        throw EAutoError(aeDisconnected, "The session is not available");
    const auto start = TClock::now();
    for (int retries = 0;; ++retries) {
        TConnPtr c = Connect(pid);
        if (!c)
            throw EAutoError(aeDisconnected, "The object's process has ended");
        TPending p;
        p.conn = c;
        TPendingGuard guard(p);
        TCallFrame f;
        f.callId = guard.id;
        f.op = op;
        f.objId = objId;
        f.name = name;
        f.args = args;
        if (value)
            f.value = *value;
        if (!WriteFrame(c, EncodeCall(f, EncoderFor(pid))) && !p.done)
            throw EAutoError(aeDisconnected, "The object's process has ended");
        if (WaitFor(p, kNoDeadline, pid) == TWaitEnd::Silent)
            throw EAutoError(aeDisconnected, "The object's process does not answer: " + name);
        if (p.lost)
            throw EAutoError(aeDisconnected, "The object's process has ended");
        switch (p.reply.status) {
        case TReplyStatus::Ok:
            if (op != TCallOp::GetActive && op != TCallOp::Create) {
                if (p.reply.args.size() != args.size()) {
                    CloseConn(c);
                    throw EAutoError(aeFailed, "Malformed answer");
                }
                for (size_t i = 0; i < args.size(); ++i)
                    args[i] = std::move(p.reply.args[i]);
            }
            return p.reply.result;
        case TReplyStatus::Error: throw EAutoError(p.reply.code, p.reply.text);
        default: break;
        }
        int rejectType = p.reply.status == TReplyStatus::RetryLater ? SERVERCALL_RETRYLATER : SERVERCALL_REJECTED;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
        std::shared_ptr<TAutoMessageFilter> filter = s.filter;
        int pause = filter && retries < s.retryLimit ? filter->RetryRejectedCall(static_cast<int>(elapsed), rejectType)
                                                     : -1;
        if (pause < 0 || elapsed + pause >= s.callTimeout)
            throw EAutoError(aeCallRejected, "Call was rejected by callee: " + name);
        // The pause keeps serving what arrives.
        TPending never;
        WaitFor(never, DeadlineIn(pause), 0);
    }
}

bool session::RemoteSend(pid_t pid, TMsgFrame f, int timeoutMs, std::int64_t& result)
{
    result = 0;
    if (!Start())
        return false;
    TConnPtr c = Connect(pid);
    if (!c)
        return false;
    TPending p;
    p.conn = c;
    TPendingGuard guard(p);
    f.callId = guard.id;
    if (!WriteFrame(c, EncodeMsg(TFrameKind::SendMsg, f)) && !p.done)
        return false;
    if (WaitFor(p, DeadlineIn(timeoutMs), pid) != TWaitEnd::Done || p.lost || !p.delivered)
        return false;
    result = p.result;
    return true;
}

bool session::RemotePost(pid_t pid, const TMsgFrame& f)
{
    if (!Start())
        return false;
    TConnPtr c = Connect(pid);
    return c && WriteFrame(c, EncodeMsg(TFrameKind::PostMsg, f));
}

bool session::RemoteDde(pid_t pid, TDdeFrame f, bool wait, int timeoutMs, bool& accepted)
{
    accepted = false;
    if (!Start())
        return false;
    TConnPtr c = Connect(pid);
    if (!c)
        return false;
    if (!wait) {
        f.callId = 0;
        accepted = WriteFrame(c, EncodeDde(f));
        return accepted;
    }
    TPending p;
    p.conn = c;
    TPendingGuard guard(p);
    f.callId = guard.id;
    if (!WriteFrame(c, EncodeDde(f)) && !p.done)
        return false;
    if (WaitFor(p, DeadlineIn(timeoutMs), pid) != TWaitEnd::Done || p.lost)
        return false;
    accepted = p.result != 0;
    return true;
}

void session::QueuePosted(const TMsgFrame& f)
{
    TState& s = S();
    s.posted.push_back(f);
    std::uint64_t v = 1;
    if (s.wakeFd >= 0)
        (void)!::write(s.wakeFd, &v, sizeof v);
}
