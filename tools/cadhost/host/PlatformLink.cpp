/*
 * Places the host session in the desktop through two session windows: the main window hands
 * WM_COPYDATA to the host, builds typed characters into command lines and journals every other
 * message, while the reply window takes point replies. Start hooks the host's window handle,
 * caption listener and point requester to these windows, then registers one DDE service per name
 * and the CAD-side server. Stop undoes this and clears the hooks before destroying the windows.
 * RequestPoint sends a point by WM_COPYDATA to a target window and reads the coordinates that the
 * reply window's handler stored.
 */
#include "tools/cadhost/host/PlatformLink.h"

#include <cmath>
#include <cstring>

#include "platform/Dde.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"

namespace {

// The dwData code marking both a point request and its reply; kPointTimeoutMs is the wait passed
// to SendCopyData.
constexpr std::uintptr_t kPointData = 1;
constexpr int kPointTimeoutMs = 30000;

// The point request: X, Y, the reply window (8 bytes), one spare byte;
// the reply carries X and Y.
constexpr std::size_t kRequestSize = 25;

} // namespace

bool TPlatformLink::Start(const std::vector<std::string>& ddeServices, const std::vector<std::string>& ddeTopics)
{
    // An existing main window makes Start a no-op that reports success.
    if (main_ != 0)
        return true;
    main_ = CreateSessionWindow(host_.WindowClass(), host_.Caption(),
                                [this](TWindowHandle, const TWindowMessage& m) -> std::intptr_t {
                                    if (m.msg == WM_COPYDATA && m.copyData) {
                                        const TCopyData& d = *m.copyData;
                                        std::string bytes(static_cast<const char*>(d.lpData), d.cbData);
                                        return host_.CopyData(d.dwData, bytes);
                                    }
                                    if (m.msg == WM_CHAR) {
                                        // Enter sends the buffered line plus "\r", so typing LINE
                                        // then Enter calls KeyIn("LINE\r"). Escape discards the
                                        // buffer, and only printable ASCII from 0x20 to 0x7E is
                                        // kept, so a backspace, for instance, is ignored.
                                        if (m.wParam == '\r') {
                                            std::string line = typed_ + "\r";
                                            typed_.clear();
                                            host_.KeyIn(line);
                                        } else if (m.wParam == VK_ESCAPE) {
                                            typed_.clear();
                                        } else if (m.wParam >= 0x20 && m.wParam < 0x7F) {
                                            typed_ += static_cast<char>(m.wParam);
                                        }
                                        return 0;
                                    }
                                    TJson o = TJson::Object();
                                    o.Set("msg", static_cast<long long>(m.msg));
                                    o.Set("wParam", static_cast<long long>(m.wParam));
                                    o.Set("lParam", static_cast<long long>(m.lParam));
                                    host_.Journal().Add("message", "", o);
                                    return 0;
                                });
    // Without a main window, nothing else is set up.
    if (main_ == 0)
        return false;
    reply_ = CreateSessionWindow("CadHostPointReply", "", [this](TWindowHandle, const TWindowMessage& m) -> std::intptr_t {
        // A reply needs code kPointData and at least 16 bytes: the X double in bytes 0 to 7 and Y
        // in bytes 8 to 15. The handler answers 1 once it has stored them.
        if (m.msg != WM_COPYDATA || !m.copyData || m.copyData->dwData != kPointData ||
            m.copyData->cbData < 16 || !m.copyData->lpData)
            return 0;
        std::memcpy(&replyX_, m.copyData->lpData, 8);
        std::memcpy(&replyY_, static_cast<const char*>(m.copyData->lpData) + 8, 8);
        replied_ = true;
        return 1;
    }, false);
    host_.SetWindowHandle(static_cast<long long>(main_));
    host_.SetCaptionListener([this] { SetWindowCaption(main_, host_.Caption()); });
    host_.SetPointRequester([this](long long target, double x, double y, double& nx, double& ny) {
        return RequestPoint(target, x, y, nx, ny);
    });
    // Every service gets the same topic list; its name is captured so DdeExecute can check it
    // against the profile.
    for (const auto& service : ddeServices)
        dde_.push_back(RegisterDdeService(service, ddeTopics,
                                          [this, service](const std::string& topic, const std::string& text) {
                                              return host_.DdeExecute(service, topic, text);
                                          }));
    RegisterCadSideServer();
    return true;
}

void TPlatformLink::Stop()
{
    if (main_ == 0)
        return;
    RevokeCadSideServer();
    for (int cookie : dde_)
        RevokeDdeService(cookie);
    dde_.clear();
    // The host's hooks are cleared before the windows go, so the host can no longer retitle or
    // send through destroyed windows.
    host_.SetPointRequester(nullptr);
    host_.SetCaptionListener(nullptr);
    DestroySessionWindow(reply_);
    DestroySessionWindow(main_);
    reply_ = main_ = 0;
}

bool TPlatformLink::RequestPoint(long long target, double x, double y, double& nx, double& ny)
{
    // Record layout: X in bytes 0 to 7, Y in 8 to 15, the reply window handle in 16 to 23, and
    // byte 24 left zero.
    unsigned char record[kRequestSize] = {};
    const std::uint64_t replyWindow = reply_;
    std::memcpy(record, &x, 8);
    std::memcpy(record + 8, &y, 8);
    std::memcpy(record + 16, &replyWindow, 8);
    // replied_ is reset so that a reply to an earlier request is not taken. Success needs a
    // completed send, a result of 1 from the target, and a reply already stored when SendCopyData
    // returns.
    replied_ = false;
    std::intptr_t result = 0;
    if (!SendCopyData(static_cast<TWindowHandle>(target), main_, kPointData, record, sizeof record,
                      kPointTimeoutMs, result) ||
        result != 1 || !replied_)
        return false;
    // A point Dorvik could not transform is answered with NaN.
    if (std::isnan(replyX_) || std::isnan(replyY_))
        return false;
    // nx and ny are written only on success and stay untouched on every failure.
    nx = replyX_;
    ny = replyY_;
    return true;
}
