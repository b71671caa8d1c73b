#pragma once
// A one-button message window and the input form it is built on.
#include <QDialog>
#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TNvInputQueryFrm : public QDialog {
    Q_OBJECT
public:
    explicit TNvInputQueryFrm(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Cancel
    QPushButton* BitBtn3 = nullptr; // OK of the message form, centred
    bool rslt = false;

    void FormShow();
    void BitBtn1Click();
    void Button2Click();
    // Grows the window (never below its design size) so the whole label shows.
    void FitText();

protected:
    void showEvent(QShowEvent* event) override;
};

// Modal message window with Caption and Text and one OK button.
void ShowMessageDialog(const QString& Caption, const QString& Text);
// The same with the text centred.
void ShowMessageDialogCentered(const QString& Caption, const QString& Text);
// UTF-8 forms.
void ShowMessageDialog(const std::string& Caption, const std::string& Text);
void ShowMessageDialogCentered(const std::string& Caption, const std::string& Text);
