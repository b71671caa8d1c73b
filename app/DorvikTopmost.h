#pragma once
// The stay-on-top state of a window.
#include <exception>

class QWidget;
class TDorvikFrm;

// Puts a top-level window into the topmost band or takes it out, keeping
// its place and size; a hidden window only remembers the state.
void SetFormTopmost(QWidget* window, bool onTop);

// The program's own top-level windows for FindWindowByCaption and
// SetWindowTopmost of platform/Windows.h: the lister gives the shown ones
// (handle: the native window id), topmost band first, then the active
// window; the setter applies SetFormTopmost to the window of a handle.
void InstallWindowSeams();
void RemoveWindowSeams();

// Drops the main window's topmost state for a dialog of its own and
// restores it afterwards from the stay-on-top option.
class TTopmostPause {
public:
    explicit TTopmostPause(TDorvikFrm* form);
    ~TTopmostPause();
    TTopmostPause(const TTopmostPause&) = delete;
    TTopmostPause& operator=(const TTopmostPause&) = delete;

private:
    TDorvikFrm* form_;
};

// Shows an error of the CAD link that reached a handler, with the topmost
// state dropped.
void ShowCadLinkError(TDorvikFrm* form, const std::exception& error);
