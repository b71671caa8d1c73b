/*
 * Keeps at most one borderless notice window. ShowSmallMessage first frees the previous notice
 * through CloseSmallMessage, then creates, shows and paints a new one and remembers it.
 * CurrentSmallMessage reports the remembered notice.
 */
#include "foundation/gui/SmallMessage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A guarded pointer that becomes null if the notice is deleted elsewhere, so it never points at a
// freed window.
QPointer<TSmallMessageFrm> shown;

} // namespace

TSmallMessageFrm::TSmallMessageFrm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SmallMessageFrm"));
    setWindowTitle(QStringLiteral("Proszę czekać"));
    setFixedSize(255, 42);

    Panel1 = new QLabel(QStringLiteral("Proszę czekać..."), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setTextFormat(Qt::PlainText);
    Panel1->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);

    // Centred on the primary screen's available area; with no screen the window keeps its default
    // position.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TSmallMessageFrm::Timer1Timer()
{
    close();
}

void ShowSmallMessage(const QString& Text)
{
    // Any exception is swallowed, so a failing notice never stops the caller's work.
    try {
        CloseSmallMessage();
        auto* frm = new TSmallMessageFrm;
        frm->Panel1->setText(Text);
        frm->show();
        // Paints at once, so the text appears even if the caller starts long work before the event
        // loop runs again.
        frm->repaint();
        shown = frm;
    } catch (...) {
    }
}

void ShowSmallMessage(const std::string& Text)
{
    ShowSmallMessage(QString::fromStdString(Text));
}

void CloseSmallMessage()
{
    try {
        if (shown) {
            TSmallMessageFrm* frm = shown;
            // Cleared before closing and deleting, so a call made during close finds no notice and
            // cannot free it twice.
            shown = nullptr;
            frm->close();
            delete frm;
        }
    } catch (...) {
    }
}

TSmallMessageFrm* CurrentSmallMessage()
{
    return shown;
}
