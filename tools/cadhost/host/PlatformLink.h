#pragma once
// Puts the simulated CAD program into the user's session: its main window
// (class and caption of the profile) takes WM_COPYDATA and keys, its DDE
// services take executes, the CAD-side server can be created inside it,
// and the VBA transformation asks Dorvik's point service by WM_COPYDATA.
#include <string>
#include <vector>

#include "platform/Windows.h"
#include "tools/cadhost/host/HostSession.h"

class TPlatformLink {
public:
    explicit TPlatformLink(THostSession& host) : host_(host) {}
    ~TPlatformLink() { Stop(); }
    TPlatformLink(const TPlatformLink&) = delete;
    TPlatformLink& operator=(const TPlatformLink&) = delete;

    // False when the session cannot start (no usable runtime folder).
    bool Start(const std::vector<std::string>& ddeServices, const std::vector<std::string>& ddeTopics);
    void Stop();

    TWindowHandle MainWindow() const { return main_; }

private:
    bool RequestPoint(long long target, double x, double y, double& nx, double& ny);

    THostSession& host_;
    TWindowHandle main_ = 0;
    TWindowHandle reply_ = 0;
    std::vector<int> dde_;
    std::string typed_;
    bool replied_ = false;
    double replyX_ = 0, replyY_ = 0;
};
