#pragma once
// Window messages the CAD link sends to other programs' windows and the
// two things it needs of Dorvik's own window. All go through a replaceable
// window layer; the built-in one sends and posts over the user's session;
// Dorvik's window handle and raising its main window come from the program
// (empty: no handle, nothing raised).
#include "platform/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <string>

struct TCadWindowLayer {
    // WM_COPYDATA: wParam Sender, the data code and the bytes; the
    // message's result (0 when it could not be delivered).
    std::function<std::intptr_t(TWindowHandle Window, TWindowHandle Sender, std::uintptr_t DataCode,
                                const std::string& Bytes)>
        SendCopyData;
    std::function<void(TWindowHandle Window, unsigned Message, std::uintptr_t WParam, std::intptr_t LParam)>
        PostMessage;
    std::function<TWindowHandle()> OwnWindow;
    std::function<void()> RaiseMainWindow;
};

// Members left empty keep doing nothing; an empty layer restores the built-in one.
void SetCadWindowLayer(TCadWindowLayer layer);
const TCadWindowLayer& CadWindowLayer();
std::intptr_t vmSendCopyData(TWindowHandle Window, TWindowHandle Sender, std::uintptr_t DataCode,
                             const std::string& Bytes);
void vmPostMessage(TWindowHandle Window, unsigned Message, std::uintptr_t WParam, std::intptr_t LParam);
// Dorvik's application window, the sender of its WM_COPYDATA messages.
TWindowHandle vmOwnWindowHandle();
// Brings Dorvik's main window to the front.
void vmRaiseOwnWindow();
