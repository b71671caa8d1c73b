/*
 * Routes copy-data sends, message posts and the own-window queries through a replaceable callback
 * layer held in one function-local static. Each wrapper checks its callback first, so an unset one
 * returns 0 or does nothing.
 */
#include "cadlink/CadWindowMessages.h"

namespace {

TCadWindowLayer& Layer()
{
    static TCadWindowLayer layer;
    return layer;
}

} // namespace

void SetCadWindowLayer(TCadWindowLayer layer)
{
    Layer() = std::move(layer);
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
