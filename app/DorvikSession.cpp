/*
 * Ties the main form to a session window. The constructor creates the window with the form's title
 * and routes WM_COPYDATA to the form. It watches the session descriptor so that pending messages
 * are dispatched from the Qt loop. It then installs a wait hook along with the CAD link's
 * own-window, raise and caption callbacks. The destructor removes all of these before it destroys
 * the window, so no callback outlives the form or the handle it captures.
 */
#include "app/DorvikSession.h"

#include "app/DorvikMain.h"

#include "cadlink/link/CadWindowMessages.h"
#include "cadlink/link/CadWindowOps.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QSocketNotifier>

TDorvikSession::TDorvikSession(TDorvikFrm* form) : form_(form)
{
    handle_ = CreateSessionWindow("TDorvikFrm", form_->windowTitle().toStdString(),
                                  [this](TWindowHandle, const TWindowMessage& message) -> std::intptr_t {
                                      // Every message other than WM_COPYDATA is answered with 0.
                                      return message.msg == WM_COPYDATA ? form_->WMCopyData(message) : 0;
                                  });
    const int fd = SessionDescriptor();
    if (fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { DispatchPending(); });
    }
    // A call to another process keeps the window painted and its timers
    // running (user input waits for the call's end).
    SetSessionWaitHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    // The notifier is the connection's context object, so resetting it in the destructor ends the
    // connection. Without a descriptor there is no notifier, and the session caption then never
    // follows the form's title.
    if (notifier_)
        QObject::connect(form_, &QWidget::windowTitleChanged, notifier_.get(), [this](const QString& title) {
            if (handle_)
                SetWindowCaption(handle_, title.toStdString());
        });
    TCadWindowLayer layer = CadWindowLayer();
    layer.OwnWindow = [this] { return handle_; };
    layer.RaiseMainWindow = [this] {
        form_->showNormal();
        form_->raise();
        form_->activateWindow();
        if (handle_)
            SetForegroundWindow(handle_);
    };
    SetCadWindowLayer(std::move(layer));
    TCadWindowOps ops = CadWindowOps();
    ops.MainCaption = [this] { return form_->windowTitle().toStdString(); };
    ops.SetMainCaption = [this](const std::string& caption) { form_->setWindowTitle(QString::fromStdString(caption)); };
    SetCadWindowOps(std::move(ops));
}

TDorvikSession::~TDorvikSession()
{
    SetSessionWaitHook(nullptr);
    TCadWindowLayer layer = CadWindowLayer();
    layer.OwnWindow = nullptr;
    layer.RaiseMainWindow = nullptr;
    SetCadWindowLayer(std::move(layer));
    TCadWindowOps ops = CadWindowOps();
    ops.MainCaption = nullptr;
    ops.SetMainCaption = nullptr;
    SetCadWindowOps(std::move(ops));
    // The notifier goes before the window, which also drops the caption connection that still uses
    // handle_.
    notifier_.reset();
    if (handle_)
        DestroySessionWindow(handle_);
}
