/*
 * A clickable label. Address() builds the target from UrlType, URL and the mail subject or custom
 * prefix. A left press followed by a left release inside the label calls Click, which hands that
 * address to the shell. Mouse enter and leave switch the text to ActiveColor and back to blue
 * while DetectMouse is set, then call the optional callbacks.
 */
#include "foundation/gui/RUrllabel.h"

#include "foundation/gui/DialogSeam.h"
#include "platform/Shell.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPalette>

TRUrllabel::TRUrllabel(QWidget* anOwner)
    : QLabel(anOwner)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    SetFontColor(Qt::blue);
    setCursor(Qt::PointingHandCursor);
}

TRUrllabel::~TRUrllabel() = default;

void TRUrllabel::SetFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TRUrllabel::SetMailSubject(const QString& value)
{
    if (FUrlType != TUrlType::Mail) {
        ShowMessage(QStringLiteral("Must be only on MAIL type"));
        return;
    }
    FMailSubject = value;
}

void TRUrllabel::SetURL(const QString& value)
{
    if (FURL != value)
        FURL = value;
}

QString TRUrllabel::Address() const
{
    switch (FUrlType) {
    case TUrlType::Http: return QStringLiteral("http://") + FURL;
    case TUrlType::Mail: return QStringLiteral("mailto:") + FURL + QStringLiteral("?Subject=") + FMailSubject;
    case TUrlType::Ftp: return QStringLiteral("ftp://") + FURL;
    case TUrlType::Custom: break;
    }
    // Custom puts CustomUrlType before URL exactly as stored, with no separator added.
    return FCustomUrlType + FURL;
}

void TRUrllabel::Click()
{
    ShellOpen(Address().toStdString());
}

void TRUrllabel::CMMouseEnter()
{
    if (FDetectMouse)
        SetFontColor(FActiveColor);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TRUrllabel::CMMouseLeave()
{
    // Leaving always restores blue, whatever colour was shown before entering.
    if (FDetectMouse)
        SetFontColor(Qt::blue);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TRUrllabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    CMMouseEnter();
}

void TRUrllabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    CMMouseLeave();
}

void TRUrllabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    QLabel::mousePressEvent(event);
}

void TRUrllabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on this label and a left release inside its rectangle, so
    // pressing, dragging out and releasing opens nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    // Cleared on every release, so a later release without a fresh press is not a click.
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Click();
}
