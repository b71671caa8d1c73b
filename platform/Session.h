#pragma once
// The user's session: the processes of one user reach each other's
// running objects, class factories, windows and DDE services over local
// sockets in the per-user runtime folder. A process joins when it first
// registers or looks something up. Everything runs on the thread that
// uses the layer (one thread per process); nothing starts a thread.
//
// A blocking call (an automation call, SendMessage, a DDE execute with
// wait) keeps serving the calls, sent window messages and DDE requests
// that arrive meanwhile, as COM's modal loop does. Posted messages wait
// for DispatchPending or RunMessageLoop.
//
// How it works: each process that joins listens on p<pid>.sock in the
// runtime folder; running objects, factories, windows and DDE services are
// small entry files there ("rot.", "fac.", "win.", "dde." + key + pid), so a
// lookup lists the folder and asks the owner over its socket. Peers of
// another user are refused by SO_PEERCRED. Frames (AutoWire.h) are checked
// field by field before anything is made; a malformed one closes the
// connection. Answers are queued and sent as the peer takes them (a peer
// leaving 17 MiB unread is dropped). A process serves 16 connections, 4 of
// one peer: at 16 the one silent longest that no call waits on or is served
// through gives way to the newcomer (a Bye frame, then its end; both sides
// keep the peer's object references and its next call connects again), so
// idle or stuck peers never shut others out. A normal exit removes the process's
// socket and entries; a joining process clears those of ended processes.
// An object passed to another process crosses as a reference counted by its
// owner per peer (released when the proxy dies or the peer's connection
// closes). A waiting call keeps serving incoming calls and sent messages
// (nested delivery); posted messages wait for the top-level loop.
#include <functional>
#include <memory>
#include <string>

// $DORVIK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/dorvik (created with mode
// 0700, narrowed to it, refused with a message on stderr when it belongs to
// another user, is a link or is not a folder: an empty result), else the
// user's folder "dorvik-<uid>" in $TMPDIR (default /tmp) by
// UserPrivateFolder (platform/UserFolder.h), which GetTempDir uses too: a
// name taken by another user gives way, with a message, to the same next
// one in every process of the user. Its path must leave room for a socket
// name (about 90 bytes at most). Without a usable folder objects and
// windows stay within this process.
std::string RuntimeFolder();

// A descriptor that turns readable when something arrives (a GUI loop
// watches it and then calls DispatchPending); -1 when the session cannot
// start.
int SessionDescriptor();
// Serves whatever has arrived, without waiting.
void DispatchPending();
// Serves until done() is true or timeoutMs passed (-1: no limit); the
// loop of a process without a GUI. Returns done().
bool RunMessageLoop(const std::function<bool()>& done, int timeoutMs = -1);
// Leaves the session: connections closed, this process's entries withdrawn.
void SessionShutdown();

// Time limit of a call to another process in milliseconds (0: the
// default, 60 s): a call, sent message or DDE request whose peer has sent
// nothing for that long fails as one to an ended process does (its
// connections are closed; automation calls raise aeDisconnected). A peer
// that keeps calling back or asking meanwhile (a walk asking for points)
// is still there.
void SetAutoCallTimeout(int ms);
int AutoCallTimeout();
// Called about every 50 ms while a call waits (not within itself), so a
// GUI loop keeps turning; posted messages still wait for the top-level
// loop. Empty: none.
void SetSessionWaitHook(std::function<void()> hook);
// At most this many retries of a call answered busy (default 100).
void SetAutoRetryLimit(int retries);

// Answers of HandleInComingCall.
constexpr int SERVERCALL_ISHANDLED = 0;
constexpr int SERVERCALL_REJECTED = 1;
constexpr int SERVERCALL_RETRYLATER = 2;

// The thread's message filter. The callee's HandleInComingCall decides
// whether an incoming call is served; on a rejected or busy answer the
// caller's RetryRejectedCall returns the pause in milliseconds before
// the call is repeated, or a negative value to fail it with
// aeCallRejected. Without a filter a busy answer fails at once.
class TAutoMessageFilter {
public:
    virtual ~TAutoMessageFilter() = default;
    virtual int HandleInComingCall(const std::string& member);
    virtual int RetryRejectedCall(int elapsedMs, int rejectType) = 0;
};
// Returns the previous filter.
std::shared_ptr<TAutoMessageFilter> RegisterMessageFilter(std::shared_ptr<TAutoMessageFilter> filter);
