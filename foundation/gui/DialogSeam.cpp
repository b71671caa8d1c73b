/*
 * Sends message boxes and modal dialogs to an installed responder when there is one, otherwise to
 * standard error when there is no usable display, otherwise to a real Qt window. MessageDlg builds
 * a TMessageRequest with its caption resolved. RunMessageBox fills a QMessageBox through
 * FillMessageBox, which tags each button with its TMsgDlgBtn in a dynamic property.
 * MessageBoxButtonOf reads that tag back from the clicked button, and ResultOf turns it into a
 * TModalResult. The two responders are file-level std::function objects that every call checks
 * first.
 */
#include "foundation/gui/DialogSeam.h"

#include "foundation/gui/DlgResources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {

TMessageResponder messageResponder;
TModalResponder modalResponder;

// One row per button: its flag, the modal result it returns and the Qt standard button used for
// it.
struct TButtonInfo {
    TMsgDlgBtn button;
    int result;
    QMessageBox::StandardButton standard; // NoButton: a custom button
};

// In the order the buttons appear.
const TButtonInfo kButtons[] = {
    {mbYes, mrYes, QMessageBox::Yes},
    {mbNo, mrNo, QMessageBox::No},
    {mbOK, mrOk, QMessageBox::Ok},
    {mbCancel, mrCancel, QMessageBox::Cancel},
    {mbAbort, mrAbort, QMessageBox::Abort},
    {mbRetry, mrRetry, QMessageBox::Retry},
    {mbIgnore, mrIgnore, QMessageBox::Ignore},
    {mbAll, mrAll, QMessageBox::NoButton},
    {mbNoToAll, mrNoToAll, QMessageBox::NoToAll},
    {mbYesToAll, mrYesToAll, QMessageBox::YesToAll},
    {mbHelp, mrNone, QMessageBox::Help},
};

unsigned EffectiveButtons(unsigned buttons)
{
    // Buttons 0 is read as mbOK here and in FillMessageBox, so a box never ends up with no
    // buttons.
    return buttons == 0 ? unsigned(mbOK) : buttons;
}

int ResultOf(TMsgDlgBtn button)
{
    // Matches only single flags exactly; a combined or unknown value gives mrNone.
    for (const auto& b : kButtons)
        if (b.button == button)
            return b.result;
    return mrNone;
}

// The button Enter presses: OK, else Yes, else the first one shown.
TMsgDlgBtn DefaultButton(unsigned buttons)
{
    if (buttons & mbOK)
        return mbOK;
    if (buttons & mbYes)
        return mbYes;
    // Falls back to table order, e.g. mbRetry|mbCancel gives Cancel because Cancel comes first. A
    // box with only Help gives mbHelp.
    for (const auto& b : kButtons)
        if ((buttons & b.button) && b.button != mbHelp)
            return b.button;
    return mbHelp;
}

// The button Escape and the close box press: Cancel, else No, else OK.
unsigned EscapeButton(unsigned buttons)
{
    if (buttons & mbCancel)
        return mbCancel;
    if (buttons & mbNo)
        return mbNo;
    if (buttons & mbOK)
        return mbOK;
    // 0 means no button answers Escape; RunMessageBox then returns mrCancel for a closed box.
    return 0;
}

bool DisplayUsable()
{
    // A QGuiApplication without widgets cannot show a QMessageBox, and on the offscreen and
    // minimal platforms nobody sees the window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void WriteUnshown(const QString& caption, const QString& text)
{
    const QByteArray line = (caption + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // Flushed so the line appears even if the process ends right after.
    std::fflush(stderr);
}

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

int RunMessageBox(const TMessageRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    FillMessageBox(box, request);
    const unsigned escapeButton = EscapeButton(request.buttons);
    for (;;) {
        // Help must not answer the box: it shows a note and the loop reopens the same box. The
        // nested MessageDlg goes through this seam too, so a responder or a run without a display
        // handles it.
        box.exec();
        const unsigned pressed = MessageBoxButtonOf(box.clickedButton());
        if (pressed == mbHelp) {
            MessageDlg(DlgNoHelpText(), mtInformation, mbOK, DlgHelpCaption());
            continue;
        }
        // No tagged button was clicked (box closed with no escape button set): the escape button's
        // result if there is one, else mrCancel.
        if (pressed == 0)
            return escapeButton ? ResultOf(TMsgDlgBtn(escapeButton)) : int(mrCancel);
        return ResultOf(TMsgDlgBtn(pressed));
    }
}

const char* const kButtonProperty = "dorvikDlgButton";

} // namespace

QString ApplicationTitle()
{
    QString title;
    // GUI applications use the display name, others the core name; an empty title falls back to
    // the fixed name.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        title = QGuiApplication::applicationDisplayName();
    else if (QCoreApplication::instance())
        title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Dorvik") : title;
}

int MessageDlg(const QString& text, TMsgDlgType type, unsigned buttons, const QString& caption)
{
    TMessageRequest request;
    request.text = text;
    request.type = type;
    request.buttons = EffectiveButtons(buttons);
    request.caption = caption;
    // The caption is resolved before the responder is asked, so responders see the caption that
    // would be shown.
    if (request.caption.isEmpty())
        request.caption = type == mtCustom ? ApplicationTitle() : DlgCaptionText(type);

    if (messageResponder)
        return messageResponder(request);
    if (!DisplayUsable()) {
        WriteUnshown(request.caption, request.text);
        // Without a display the default button answers, e.g. mbOK|mbCancel gives mrOk and a
        // Cancel-only box gives mrCancel.
        return ResultOf(DefaultButton(request.buttons));
    }
    return RunMessageBox(request);
}

void FillMessageBox(QMessageBox& box, const TMessageRequest& request)
{
    // Applied again because FillMessageBox can be called directly with buttons 0.
    const unsigned buttons = EffectiveButtons(request.buttons);
    box.setWindowTitle(request.caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    box.setIcon(IconOf(request.type));
    const TMsgDlgBtn defaultButton = DefaultButton(buttons);
    const unsigned escapeButton = EscapeButton(buttons);
    for (const auto& b : kButtons) {
        if (!(buttons & b.button))
            continue;
        QPushButton* button = b.standard != QMessageBox::NoButton
            ? box.addButton(b.standard)
            : box.addButton(DlgButtonText(b.button), QMessageBox::AcceptRole);
        // Standard buttons get their text replaced so they follow the language DlgResources
        // selects.
        button->setText(DlgButtonText(b.button));
        // The tag lets MessageBoxButtonOf recover the flag, including for the custom All button.
        button->setProperty(kButtonProperty, unsigned(b.button));
        if (b.button == defaultButton)
            box.setDefaultButton(button);
        if (b.button == escapeButton)
            box.setEscapeButton(button);
    }
}

unsigned MessageBoxButtonOf(const QAbstractButton* button)
{
    if (!button)
        return 0;
    const QVariant v = button->property(kButtonProperty);
    // Buttons without the tag, such as ones added elsewhere, give 0.
    return v.isValid() ? v.toUInt() : 0u;
}

void ShowMessage(const QString& text)
{
    MessageDlg(text, mtCustom, mbOK);
}

int ExecModal(QDialog& dialog)
{
    if (modalResponder)
        return modalResponder(dialog);
    if (!DisplayUsable()) {
        WriteUnshown(dialog.windowTitle(), QStringLiteral("[dialog not shown]"));
        // The result is also stored on the dialog, so callers that read dialog.result() see
        // mrCancel too.
        dialog.setResult(mrCancel);
        return mrCancel;
    }
    return dialog.exec();
}

void SetMessageResponder(TMessageResponder responder)
{
    messageResponder = std::move(responder);
}

void SetModalResponder(TModalResponder responder)
{
    modalResponder = std::move(responder);
}
