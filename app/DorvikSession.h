#pragma once
// Dorvik's main window in the user's session: a session window of class
// "TDorvikFrm" with the window's caption, whose messages reach the form
// (WM_COPYDATA: the point service). The session's descriptor is watched
// by the Qt loop, so sent messages are served whenever the loop turns,
// also inside modal waits; while a call to another process waits, the Qt
// loop turns without user input. Installs the CAD link's own-window handle, the
// raising of the main window and Dorvik's caption for as long as it lives.
#include "platform/Windows.h"

#include <memory>

class QSocketNotifier;
class TDorvikFrm;

class TDorvikSession {
public:
    explicit TDorvikSession(TDorvikFrm* form);
    ~TDorvikSession();
    TDorvikSession(const TDorvikSession&) = delete;
    TDorvikSession& operator=(const TDorvikSession&) = delete;

    // 0 when the session could not start.
    TWindowHandle Handle() const { return handle_; }

private:
    TDorvikFrm* form_;
    TWindowHandle handle_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};
