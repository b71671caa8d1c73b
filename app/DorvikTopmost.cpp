#include "app/DorvikTopmost.h"

#include "app/DorvikMain.h"

#include <QWidget>

void SetFormTopmost(QWidget* window, bool onTop)
{
    if (!window)
        return;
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

TTopmostPause::TTopmostPause(TDorvikFrm* form) : form_(form)
{
    SetFormTopmost(form_, false);
}

TTopmostPause::~TTopmostPause()
{
    SetFormTopmost(form_, form_->StayOnTop());
}
