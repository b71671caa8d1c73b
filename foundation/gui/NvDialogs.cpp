/*
 * Builds a fixed-size input dialog from a label, a line edit and three buttons, and uses it as a
 * modal message window. RunMessageForm hides the edit and the OK/Cancel pair, shows the centred
 * third button and sets translated button captions. FitText then grows the window to the label's
 * wrapped height before it runs modally. OK sets rslt to true and closes with mrOk. Each showing
 * centres the dialog on its screen and resets rslt, so rslt is true only after OK in that showing.
 */
#include "foundation/gui/NvDialogs.h"

#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kClientWidth = 358;
constexpr int kClientHeight = 94;
constexpr int kLabelLeft = 14;
constexpr int kLabelTop = 8;
constexpr int kLabelWidth = 329;
constexpr int kLabelHeight = 49;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// Looks the message up by key in the current language and falls back to the given text.
QString Translated(const char* key, const char* defaultText)
{
    return QString::fromStdString(GetTranslatedMessage(key, defaultText));
}

void RunMessageForm(const QString& caption, const QString& text, bool centred)
{
    TNvInputQueryFrm form;
    TNvInputQueryFrm* frm = &form;
    frm->setWindowTitle(caption);
    frm->Label1->setText(text);
    if (centred)
        frm->Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    frm->Edit1->hide();
    frm->BitBtn1->hide();
    frm->BitBtn2->hide();
    frm->BitBtn3->show();
    frm->BitBtn1->setText(Translated("msgOK", "OK"));
    frm->BitBtn3->setText(Translated("msgOK", "OK"));
    frm->BitBtn2->setText(Translated("msgCancel", "Anuluj"));
    // FitText must run after the label text is set, since it measures that text.
    frm->FitText();
    ExecModal(form);
}

} // namespace

TNvInputQueryFrm::TNvInputQueryFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("NvInputQueryFrm"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText); // no markup, no accelerators
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(kLabelLeft, kLabelTop, kLabelWidth, kLabelHeight);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(kLabelLeft, kLabelTop + 26, kLabelWidth, 21);

    // 94 - 25 - 8 = 61 is the top of every button at the design size.
    const int buttonTop = kClientHeight - kButtonHeight - 8;
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    // x = 358 - 2*75 - 16 = 192, left of the Cancel button at 275.
    BitBtn1->setGeometry(kClientWidth - 2 * kButtonWidth - 2 * 8, buttonTop, kButtonWidth,
                         kButtonHeight);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        done(mrOk);
    });

    BitBtn2 = new QPushButton(QStringLiteral("Anuluj"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(kClientWidth - kButtonWidth - 8, buttonTop, kButtonWidth, kButtonHeight);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(mrCancel); });

    BitBtn3 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setDefault(true);
    // (358 - 75) / 2 = 141 centres the button in the client width.
    BitBtn3->setGeometry((kClientWidth - kButtonWidth) / 2, buttonTop, kButtonWidth, kButtonHeight);
    BitBtn3->hide();
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        done(mrOk);
    });

    setFixedSize(kClientWidth, kClientHeight);
}

void TNvInputQueryFrm::FitText()
{
    // Example: wrapped text needing 80 pixels gives extra = 31, so the buttons move to 61 + 31 =
    // 92 and the window is 125 pixels high. Shorter text keeps the label at 49 pixels and the
    // window at its design size.
    const int needed = Label1->heightForWidth(kLabelWidth);
    const int labelHeight = needed > kLabelHeight ? needed : kLabelHeight;
    const int extra = labelHeight - kLabelHeight;
    Label1->setGeometry(kLabelLeft, kLabelTop, kLabelWidth, labelHeight);
    const int buttonTop = kClientHeight - kButtonHeight - 8 + extra;
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3})
        b->move(b->x(), buttonTop);
    setFixedSize(kClientWidth, kClientHeight + extra);
}

void TNvInputQueryFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centring runs after the base class shows the window, so width() and height() hold the final
    // fixed size. Without a screen, the primary one is used.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // rslt is reset on every showing, so a reused form does not report an earlier OK.
    FormShow();
}

void TNvInputQueryFrm::FormShow()
{
    rslt = false;
}

void TNvInputQueryFrm::BitBtn1Click()
{
    rslt = true;
}

void TNvInputQueryFrm::Button2Click()
{
    close();
}

void ShowMessageDialog(const QString& Caption, const QString& Text)
{
    RunMessageForm(Caption, Text, false);
}

void ShowMessageDialogCentered(const QString& Caption, const QString& Text)
{
    RunMessageForm(Caption, Text, true);
}

void ShowMessageDialog(const std::string& Caption, const std::string& Text)
{
    ShowMessageDialog(QString::fromStdString(Caption), QString::fromStdString(Text));
}

void ShowMessageDialogCentered(const std::string& Caption, const std::string& Text)
{
    ShowMessageDialogCentered(QString::fromStdString(Caption), QString::fromStdString(Text));
}
