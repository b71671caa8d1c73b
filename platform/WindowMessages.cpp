/*
 * Keeps the windows this process registers in a local table of procedures, and publishes each
 * window's state as a session entry of five text lines keyed by its handle in hex. Every query,
 * lookup and state change reads or rewrites those entries, so they also see other processes'
 * windows. Messages are routed by the owner process encoded in the handle: this process's windows
 * are called directly or queued, and other owners' windows go through the session's remote send
 * and post. A state change keeps the entry's stamp unless it raises the window, which renews the
 * stamp.
 */
#include "platform/WindowMessages.h"
#include "platform/Session.h"
#include "platform/SessionInternal.h"
#include "platform/Shell.h"

#include <map>
#include <unistd.h>

namespace {

// Local record of a window: the procedure messages are delivered to, and the session file Publish
// returned, which DestroySessionWindow withdraws.
struct TLocalWindow {
    TWindowProc proc;
    std::string file;
};

// Holds only windows created by this process; a handle carrying this pid that is missing here
// counts as gone in OwnerOf.
std::map<TWindowHandle, TLocalWindow> gWindows;
std::uint64_t gNextWindow = 1;

// Writes sixteen lowercase hex digits, zero-padded, filling from the last digit, so publish and
// lookup always build the same key.
std::string HandleKey(TWindowHandle wnd)
{
    static const char* digits = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, wnd >>= 4)
        s[static_cast<size_t>(i)] = digits[wnd & 15];
    return s;
}

// A newline in a class name or caption would split the entry's lines, so it is written as
// backslash-n. The backslash is doubled first: a caption holding a backslash followed by n becomes
// three characters and comes back as two, not as a line break.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Any escaped character other than n stands for itself, and a lone trailing backslash is kept as
// is.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// Content: handle, class, caption, visible, topmost, one per line.
std::string Content(const TWindowInfo& w)
{
    return HandleKey(w.handle) + "\n" + Escape(w.className) + "\n" + Escape(w.caption) + "\n" +
           (w.visible ? "1" : "0") + "\n" + (w.topmost ? "1" : "0") + "\n";
}

// The owner's pid comes from the entry, not from the handle, and a first line that parses to 0
// fails.
bool Parse(const session::TEntry& e, TWindowInfo& w)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is not a line, so an entry cut short has fewer than five lines
    // and is rejected.
    for (size_t nl; (nl = e.content.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(e.content.substr(start, nl - start));
    if (lines.size() < 5)
        return false;
    w.handle = static_cast<TWindowHandle>(std::strtoull(lines[0].c_str(), nullptr, 16));
    w.className = Unescape(lines[1]);
    w.caption = Unescape(lines[2]);
    w.visible = lines[3] == "1";
    w.topmost = lines[4] == "1";
    w.pid = e.pid;
    return w.handle != 0;
}

// When several entries share the key, the first one is used.
bool Lookup(TWindowHandle wnd, TWindowInfo& w, session::TEntry& e)
{
    if (wnd == 0)
        return false;
    auto entries = session::Entries("win", HandleKey(wnd));
    if (entries.empty())
        return false;
    e = entries.front();
    return Parse(e, w);
}

// Changes the recorded state; raise also moves the window to the top.
template <typename F> bool Change(TWindowHandle wnd, bool raise, F change)
{
    TWindowInfo w;
    session::TEntry e;
    if (!Lookup(wnd, w, e))
        return false;
    change(w);
    // Keeping the old stamp leaves the window's place in the window order unchanged.
    session::Rewrite(e.file, raise ? session::NowStamp() : e.stamp, Content(w));
    return true;
}

// A session window's handle carries its owner's process id; the owner
// answers whether the window still exists.
bool OwnerOf(TWindowHandle wnd, pid_t& pid)
{
    // Session handles have 01 in their top two bits, as CreateSessionWindow builds them; the pid
    // sits in bits 24 to 45.
    if ((wnd >> 62) != 1)
        return false;
    pid = static_cast<pid_t>((wnd >> 24) & 0x3FFFFF);
    // Another process's handle is accepted without a lookup; for this process it holds only while
    // the window is still in gWindows.
    return pid != ::getpid() || gWindows.count(wnd) != 0;
}

} // namespace

bool session::ServeWindowMessage(const TMsgFrame& f, std::int64_t& result, pid_t sender)
{
    auto it = gWindows.find(static_cast<TWindowHandle>(f.window));
    // An unknown window returns false and leaves result untouched.
    if (it == gWindows.end())
        return false;
    TWindowProc proc = it->second.proc;  // the procedure may destroy its window
    TCopyData cd;
    TWindowMessage m;
    m.msg = f.msg;
    m.wParam = static_cast<std::uintptr_t>(f.wParam);
    m.lParam = static_cast<std::intptr_t>(f.lParam);
    m.senderPid = sender;
    if (f.hasData) {
        cd.dwData = static_cast<std::uintptr_t>(f.dataCode);
        cd.cbData = static_cast<std::uint32_t>(f.data.size());
        // cd points into the frame's own bytes, which live only until proc returns.
        cd.lpData = f.data.data();
        m.copyData = &cd;
    }
    result = proc(static_cast<TWindowHandle>(f.window), m);
    return true;
}

TWindowHandle CreateSessionWindow(const std::string& className, const std::string& caption, TWindowProc proc,
                                  bool visible)
{
    // Fails before anything is published when the session cannot start or proc is empty.
    if (!session::Start() || !proc)
        return 0;
    TWindowInfo w;
    // For pid 1234 and counter 1 this gives 0x40000004D2000001, keyed "40000004d2000001"; the
    // counter keeps only its low 24 bits.
    w.handle = (TWindowHandle(1) << 62) | (TWindowHandle(::getpid() & 0x3FFFFF) << 24) | (gNextWindow++ & 0xFFFFFF);
    w.className = className;
    w.caption = caption;
    w.visible = visible;
    // An empty file name means publishing failed; the window is then never recorded locally.
    std::string file = session::Publish("win", HandleKey(w.handle), Content(w));
    if (file.empty())
        return 0;
    gWindows[w.handle] = {std::move(proc), file};
    return w.handle;
}

void DestroySessionWindow(TWindowHandle wnd)
{
    // Only this process's windows can be destroyed; other handles are ignored.
    auto it = gWindows.find(wnd);
    if (it == gWindows.end())
        return;
    session::Withdraw(it->second.file);
    gWindows.erase(it);
}

bool SetWindowCaption(TWindowHandle wnd, const std::string& caption)
{
    return Change(wnd, false, [&](TWindowInfo& w) { w.caption = caption; });
}

std::vector<TWindowInfo> ListSessionWindows()
{
    std::vector<TWindowInfo> out;
    // An empty key selects every window entry, and entries that do not parse are skipped.
    for (const session::TEntry& e : session::Entries("win", std::string())) {
        TWindowInfo w;
        if (Parse(e, w))
            out.push_back(std::move(w));
    }
    return out;
}

bool GetSessionWindow(TWindowHandle wnd, TWindowInfo& info)
{
    session::TEntry e;
    return Lookup(wnd, info, e);
}

bool IsWindow(TWindowHandle wnd)
{
    TWindowInfo w;
    return GetSessionWindow(wnd, w);
}

pid_t WindowMessageProcess(TWindowHandle wnd)
{
    pid_t pid = 0;
    return OwnerOf(wnd, pid) ? pid : 0;
}

TWindowHandle FindWindow(const std::string& className, const std::string& caption)
{
    // The first match in list order wins.
    for (const TWindowInfo& w : ListSessionWindows())
        if ((className.empty() || SameMemberName(w.className, className)) && (caption.empty() || w.caption == caption))
            return w.handle;
    return 0;
}

bool SendMessageTimeout(TWindowHandle wnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                        const TCopyData* data, int timeoutMs, std::intptr_t& result)
{
    // Zeroed first so every failure path leaves result 0.
    result = 0;
    TMsgFrame f;
    f.window = wnd;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    if (data) {
        f.hasData = true;
        f.dataCode = data->dwData;
        // A nonzero size with no buffer is refused before anything is sent.
        if (data->cbData > 0 && !data->lpData)
            return false;
        f.data.assign(static_cast<const char*>(data->lpData), data->cbData);
    }
    pid_t pid = 0;
    if (!OwnerOf(wnd, pid))
        return false;
    std::int64_t r = 0;
    // A window of this process is served right here, with this pid as sender, and timeoutMs plays
    // no part; other owners are reached by RemoteSend.
    bool ok = pid == ::getpid() ? session::ServeWindowMessage(f, r, ::getpid()) : session::RemoteSend(pid, f, timeoutMs, r);
    result = static_cast<std::intptr_t>(r);
    return ok;
}

std::intptr_t SendMessage(TWindowHandle wnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::intptr_t result = 0;
    // With no time limit, a failed delivery cannot be told apart from a procedure that answered 0.
    SendMessageTimeout(wnd, msg, wParam, lParam, nullptr, -1, result);
    return result;
}

bool SendCopyData(TWindowHandle wnd, TWindowHandle sender, std::uintptr_t dataCode, const void* data,
                  std::size_t size, int timeoutMs, std::intptr_t& result)
{
    // Sizes over half of kWireMaxFrame are refused before the window is looked up.
    if (size > kWireMaxFrame / 2) {
        result = 0;
        return false;
    }
    TCopyData cd;
    cd.dwData = dataCode;
    cd.cbData = static_cast<std::uint32_t>(size);
    cd.lpData = data;
    return SendMessageTimeout(wnd, WM_COPYDATA, sender, 0, &cd, timeoutMs, result);
}

bool PostMessage(TWindowHandle wnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    TMsgFrame f;
    f.window = wnd;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    pid_t pid = 0;
    // A posted frame never carries data, so WM_COPYDATA cannot be posted.
    if (msg == WM_COPYDATA || !OwnerOf(wnd, pid))
        return false;
    if (pid == ::getpid()) {
        // For this process the message is queued and delivered later by the loop, never during
        // this call.
        session::QueuePosted(f);
        return true;
    }
    return session::RemotePost(pid, f);
}

bool ShowWindow(TWindowHandle wnd, int showCmd)
{
    // Showing renews the stamp and so raises the window; hiding keeps its place.
    return Change(wnd, showCmd != SW_HIDE, [&](TWindowInfo& w) { w.visible = showCmd != SW_HIDE; });
}

bool BringWindowToTop(TWindowHandle wnd)
{
    // The empty change only renews the stamp.
    return Change(wnd, true, [](TWindowInfo&) {});
}

bool SetForegroundWindow(TWindowHandle wnd)
{
    if (!BringWindowToTop(wnd))
        return false;
    // The foreground is recorded only after the raise succeeded, in one fixed entry holding the
    // handle's key.
    session::Rewrite("fg.0.0.0", session::NowStamp(), HandleKey(wnd) + "\n");
    return true;
}

TWindowHandle GetForegroundWindow()
{
    session::TEntry e;
    if (!session::Start() || !session::ReadEntry("fg.0.0.0", e))
        return 0;
    // Parses the hex up to the newline; a recorded window that no longer exists gives 0, not a
    // stale handle.
    TWindowHandle wnd = static_cast<TWindowHandle>(std::strtoull(e.content.c_str(), nullptr, 16));
    return IsWindow(wnd) ? wnd : 0;
}

bool IsWindowVisible(TWindowHandle wnd)
{
    TWindowInfo w;
    return GetSessionWindow(wnd, w) && w.visible;
}

// Used by platform/Windows.cpp.
bool RecordWindowTopmost(TWindowHandle wnd, bool onTop, bool& own)
{
    // own is set whether or not the session knows the window; the stamp is kept, so the flag does
    // not move the window in the order.
    own = gWindows.count(wnd) != 0;
    return Change(wnd, false, [&](TWindowInfo& w) { w.topmost = onTop; });
}
