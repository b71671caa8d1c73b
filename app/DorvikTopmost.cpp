/*
 * Moves the program's windows into and out of the stay-on-top band and exposes them to the
 * platform layer. InstallWindowSeams registers a lister of shown top-level windows, plus a setter
 * that maps a native handle back to its widget before applying SetFormTopmost. TTopmostPause
 * clears the main form's topmost state for its scope, and on destruction restores whatever the
 * form's StayOnTop reports.
 */
#include "app/DorvikTopmost.h"

#include "app/DorvikMain.h"

#include "platform/Windows.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

void SetFormTopmost(QWidget* window, bool onTop)
{
    if (!window)
        return;
    // An unchanged state returns early, which avoids the hide and re-show that setting the flag
    // causes.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        // Changing the flag hides the window; show it again where it was.
        window->setGeometry(geometry);
        window->show();
    }
}

namespace {

// The shown top-level window of a handle; null when none.
QWidget* WindowOfHandle(TWindowHandle handle)
{
    if (!qApp || handle == 0)
        return nullptr;
    // Only shown windows match, so a hidden window's handle yields null and SetFormTopmost then
    // does nothing.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && static_cast<TWindowHandle>(w->internalWinId()) == handle)
            return w;
    return nullptr;
}

std::vector<TTopLevelWindow> ListWindows()
{
    std::vector<std::pair<int, TTopLevelWindow>> ranked;
    if (!qApp)
        return {};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const TWindowHandle handle = static_cast<TWindowHandle>(w->internalWinId());
        if (!w->isVisible() || handle == 0)
            continue;
        // Topmost windows get rank 0, the active window 1 and all others 2; the stable sort keeps
        // Qt's order within each rank.
        const int rank = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 0
                         : w->isActiveWindow()                              ? 1
                                                                            : 2;
        ranked.push_back({rank, {handle, w->windowTitle().toStdString()}});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TTopLevelWindow> windows;
    for (auto& r : ranked)
        windows.push_back(std::move(r.second));
    return windows;
}

} // namespace

void InstallWindowSeams()
{
    SetWindowLister(ListWindows);
    SetTopmostSetter([](TWindowHandle handle, bool onTop) { SetFormTopmost(WindowOfHandle(handle), onTop); });
}

void RemoveWindowSeams()
{
    SetWindowLister(nullptr);
    SetTopmostSetter(nullptr);
}

TTopmostPause::TTopmostPause(TDorvikFrm* form) : form_(form)
{
    SetFormTopmost(form_, false);
}

TTopmostPause::~TTopmostPause()
{
    SetFormTopmost(form_, form_->StayOnTop());
}
