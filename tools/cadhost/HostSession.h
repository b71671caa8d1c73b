#pragma once
// The seam between the simulated CAD program and the platform's window,
// DDE and server layers. Everything that reaches the CAD program from
// outside arrives through these calls: key-ins, DDE executes and
// WM_COPYDATA texts run on the command line; the point service of the VBA
// transformation goes out through the point requester.
#include <string>

#include "tools/cadhost/CadSession.h"

class THostSession {
public:
    explicit THostSession(TCadSession& session) : s_(session) {}
    ~THostSession() { Stop(); }

    // Registers the application object under the profile's ProgIDs.
    void Start();
    void Stop();

    // A line typed at the command line (or read from a script).
    void KeyIn(const std::string& text);
    // A DDE execute to one of the profile's services (topic "SYSTEM");
    // false when the service is not the product's.
    bool DdeExecute(const std::string& service, const std::string& topic, const std::string& text);
    // WM_COPYDATA to the main window: data code 0 carries a command-line
    // text as UTF-16 with its terminating zero. Returns the message result.
    long CopyData(unsigned long long dwData, const std::string& utf16Bytes);
    // Runs the commands that a queued SendCommand left waiting.
    void Idle();

    // The window layer's handle of the main window (Application.Hwnd).
    void SetWindowHandle(long long hwnd) { s_.windowHandle = hwnd; }
    // How the VBA transformation asks the point service for a point.
    void SetPointRequester(TPointRequester r) { s_.pointRequester = std::move(r); }

    const std::string& Caption() const { return s_.Profile().caption; }
    const std::string& WindowClass() const { return s_.Profile().windowClass; }

private:
    TCadSession& s_;
    bool started_ = false;
};

// UTF-16LE bytes (up to a terminating zero) as UTF-8.
std::string Utf16ToUtf8(const std::string& bytes);
