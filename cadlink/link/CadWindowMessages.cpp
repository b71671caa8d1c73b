/*
 * Routes the link's window messages through one process-wide layer, built on first use from the
 * session's SendCopyData and PostMessage. Each entry point calls its layer member only when that
 * member is set, so a missing member gives 0 or does nothing. The built-in layer never sets
 * OwnWindow or RaiseMainWindow, so these give 0 and do nothing until a layer sets them.
 */
#include "cadlink/link/CadWindowMessages.h"

namespace {

// A window that takes no WM_COPYDATA for this long counts as not answering.
constexpr int kSendTimeoutMs = 10000;

TCadWindowLayer SessionLayer()
{
    TCadWindowLayer layer;
    layer.SendCopyData = [](TWindowHandle Window, TWindowHandle Sender, std::uintptr_t DataCode,
                            const std::string& Bytes) -> std::intptr_t {
        std::intptr_t result = 0;
        // A failed or timed-out send gives 0, the same as a message that was not delivered.
        return ::SendCopyData(Window, Sender, DataCode, Bytes.data(), Bytes.size(), kSendTimeoutMs, result) ? result
                                                                                                          : 0;
    };
    layer.PostMessage = [](TWindowHandle Window, unsigned Message, std::uintptr_t WParam, std::intptr_t LParam) {
        ::PostMessage(Window, Message, WParam, LParam);
    };
    return layer;
}

TCadWindowLayer& Layer()
{
    static TCadWindowLayer layer = SessionLayer();
    return layer;
}

} // namespace

void SetCadWindowLayer(TCadWindowLayer layer)
{
    // Setting any one member makes the new layer replace the whole current one, so members it
    // leaves empty do nothing from then on.
    const bool none = !layer.SendCopyData && !layer.PostMessage && !layer.OwnWindow && !layer.RaiseMainWindow;
    Layer() = none ? SessionLayer() : std::move(layer);
}

const TCadWindowLayer& CadWindowLayer()
{
    return Layer();
}

std::intptr_t vmSendCopyData(TWindowHandle Window, TWindowHandle Sender, std::uintptr_t DataCode,
                             const std::string& Bytes)
{
    return Layer().SendCopyData ? Layer().SendCopyData(Window, Sender, DataCode, Bytes) : 0;
}

void vmPostMessage(TWindowHandle Window, unsigned Message, std::uintptr_t WParam, std::intptr_t LParam)
{
    if (Layer().PostMessage)
        Layer().PostMessage(Window, Message, WParam, LParam);
}

TWindowHandle vmOwnWindowHandle()
{
    return Layer().OwnWindow ? Layer().OwnWindow() : 0;
}

void vmRaiseOwnWindow()
{
    if (Layer().RaiseMainWindow)
        Layer().RaiseMainWindow();
}
