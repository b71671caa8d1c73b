#pragma once
// Top-level windows of every process of the user's session and the
// messages sent and posted to them. A window is registered by its owner
// with a class name, a caption and a window procedure; its handle is
// valid in every process of the user. Messages to it are delivered by
// the owner's session loop (Session.h): sent messages also while the
// owner waits in a call of its own, posted ones from DispatchPending or
// RunMessageLoop. Visibility, the stay-on-top flag, the window order and
// the foreground window are recorded state any process can change.
#include "platform/Windows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_COPYDATA = 0x004A;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uintptr_t VK_RETURN = 0x0D;
constexpr std::uintptr_t VK_ESCAPE = 0x1B;

// The data of WM_COPYDATA: valid only while the window procedure runs.
struct TCopyData {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

struct TWindowMessage {
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    const TCopyData* copyData = nullptr;  // WM_COPYDATA only
    // The sending process as the session knows it; 0 for a posted message.
    pid_t senderPid = 0;
};

using TWindowProc = std::function<std::intptr_t(TWindowHandle wnd, const TWindowMessage& message)>;

struct TWindowInfo {
    TWindowHandle handle = 0;
    std::string className;
    std::string caption;
    pid_t pid = 0;
    bool visible = true;
    bool topmost = false;
};

// Registers a top-level window of this process; 0 when the session
// cannot start.
TWindowHandle CreateSessionWindow(const std::string& className, const std::string& caption, TWindowProc proc,
                                  bool visible = true);
void DestroySessionWindow(TWindowHandle wnd);
bool SetWindowCaption(TWindowHandle wnd, const std::string& caption);

// All windows of the user's processes, the top of the window order first.
std::vector<TWindowInfo> ListSessionWindows();
bool GetSessionWindow(TWindowHandle wnd, TWindowInfo& info);
bool IsWindow(TWindowHandle wnd);
// The process that messages sent to wnd go to, taken from the handle
// without looking the window up (that process refuses a window it does not
// have); 0 for no session window's handle or a gone one of this process.
pid_t WindowMessageProcess(TWindowHandle wnd);
// The first window whose class name and caption equal the given ones (an
// empty text matches any; class names compare without regard to case).
TWindowHandle FindWindow(const std::string& className, const std::string& caption);

// Synchronous: returns when the window procedure has answered. While
// waiting, messages sent to this process's windows and incoming calls are
// served. False (result 0) when the window does not exist, its process
// has ended or timeoutMs (-1: no limit) passed.
bool SendMessageTimeout(TWindowHandle wnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                        const TCopyData* data, int timeoutMs, std::intptr_t& result);
// The window procedure's result, 0 when it could not be delivered.
std::intptr_t SendMessage(TWindowHandle wnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
// WM_COPYDATA with wParam = sender.
bool SendCopyData(TWindowHandle wnd, TWindowHandle sender, std::uintptr_t dataCode, const void* data,
                  std::size_t size, int timeoutMs, std::intptr_t& result);
// Queued for the owner; false when the window does not exist.
bool PostMessage(TWindowHandle wnd, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

// SW_HIDE hides, any other show command shows (platform/Shell.h).
bool ShowWindow(TWindowHandle wnd, int showCmd);
// To the top of the window order, without activation.
bool BringWindowToTop(TWindowHandle wnd);
bool SetForegroundWindow(TWindowHandle wnd);
TWindowHandle GetForegroundWindow();
bool IsWindowVisible(TWindowHandle wnd);
