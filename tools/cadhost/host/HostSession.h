#pragma once
// The seam between the simulated CAD program and the platform's window,
// DDE and server layers. Everything that reaches the CAD program from
// outside arrives through these calls: key-ins, DDE executes and
// WM_COPYDATA texts run on the command line (AutoCAD, IntelliCAD) or go
// to the key-in queue (MicroStation); the point service of the VBA
// transformation goes out through the point requester.
#include <string>
#include <vector>

#include "tools/cadhost/acad/CadSession.h"

namespace mstn {
class TMstnSession;
}

class THostSession {
public:
    explicit THostSession(TCadSession& session) : cad_(&session) {}
    // MicroStation (DDE service "Ustn", topic "keyin"), TurboCAD, DesignCAD, Corel.
    explicit THostSession(mstn::TMstnSession& session) : mstn_(&session) {}
    ~THostSession() { Stop(); }
    THostSession(const THostSession&) = delete;
    THostSession& operator=(const THostSession&) = delete;

    // Registers the application object under the profile's ProgIDs (for
    // MicroStation when its profile has the object model).
    void Start();
    void Stop();

    // A line typed at the command line or the key-in field (or read from a script).
    void KeyIn(const std::string& text);
    // A DDE execute to one of the profile's services (topic "SYSTEM"; for
    // MicroStation "keyin", queued until Idle); false when the service or
    // topic is not the product's.
    bool DdeExecute(const std::string& service, const std::string& topic, const std::string& text);
    // WM_COPYDATA to the main window: data code 0 carries a command-line
    // text as UTF-16 with its terminating zero. Returns the message result.
    long CopyData(unsigned long long dwData, const std::string& utf16Bytes);
    // Runs what waits: queued SendCommand texts, MicroStation's key-in queue.
    void Idle();
    // QUIT (EXIT for MicroStation) was given.
    bool QuitRequested() const;

    // The window layer's handle of the main window (Application.Hwnd).
    void SetWindowHandle(long long hwnd);
    // How the VBA transformation asks the point service for a point.
    void SetPointRequester(TPointRequester r);

    const TCadProfile& Profile() const;
    std::string Caption() const;
    // Called when the caption may have changed (another drawing).
    void SetCaptionListener(std::function<void()> listener);
    const std::string& WindowClass() const { return Profile().windowClass; }

    // The run's journal (the platform link adds the window messages).
    TJournal& Journal();

private:
    TCadSession* cad_ = nullptr;
    mstn::TMstnSession* mstn_ = nullptr;
    std::vector<int> cookies_;  // MicroStation and the others
    std::vector<int> factories_;
    bool started_ = false;
};

// UTF-16LE bytes (up to a terminating zero) as UTF-8.
std::string Utf16ToUtf8(const std::string& bytes);
