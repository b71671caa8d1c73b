#pragma once
// Every modal window of the program goes through this seam: message boxes
// through MessageDlg, every other modal dialog through ExecModal. A test
// (or a run without a display) installs a responder, so nothing ever
// blocks on a dialog that nobody can answer.
#include <QString>
#include <functional>

class QAbstractButton;
class QDialog;
class QMessageBox;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, combined with |.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3,
    mbAbort = 1u << 4, mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7,
    mbNoToAll = 1u << 8, mbYesToAll = 1u << 9, mbHelp = 1u << 10,
};

enum TModalResult {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11,
};

struct TMessageRequest {
    // As shown: the caller's caption, or when that is empty the type's
    // caption ("Warning", "Error", "Information", "Confirm", or their Polish
    // texts) and the application's title for mtCustom.
    QString caption;
    QString text;      // shown as plain text, never as markup
    TMsgDlgType type = mtInformation;
    unsigned buttons = mbOK;
};

// Shows a message box and returns the modal result of the pressed button
// (buttons 0 means mbOK). Escape and the close box give Cancel, else No,
// else OK. With no responder and no usable display (no QApplication, or the
// "offscreen"/"minimal" platform) nothing is shown: "caption: text" goes to
// standard error and the result is that of the default button: OK, else
// Yes, else the first button (mrCancel for a Cancel-only box).
int MessageDlg(const QString& text, TMsgDlgType type, unsigned buttons,
               const QString& caption = QString());
// The application's display name, "Dorvik" when it has none.
QString ApplicationTitle();

// Information with an OK button.
void ShowMessage(const QString& text);

// Runs a modal dialog (dialog.exec(), or the responder) and returns its result.
// With no responder and no usable display the dialog is not shown, its
// title goes to standard error and the result is mrCancel.
int ExecModal(QDialog& dialog);

using TMessageResponder = std::function<int(const TMessageRequest&)>;
using TModalResponder = std::function<int(QDialog&)>;
// An empty function restores the real windows.
void SetMessageResponder(TMessageResponder responder);
void SetModalResponder(TModalResponder responder);

// The box MessageDlg shows: the request's caption, plain text, icon and
// buttons in the order above with their current texts (DlgResources.h);
// Enter presses OK, else Yes, else the first button; Escape and the close
// box press Cancel, else No, else OK.
void FillMessageBox(QMessageBox& box, const TMessageRequest& request);
// The TMsgDlgBtn a button of such a box stands for; 0 for any other.
unsigned MessageBoxButtonOf(const QAbstractButton* button);
