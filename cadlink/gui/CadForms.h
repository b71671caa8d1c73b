#pragma once
// The CAD link's windows: detection progress, platform choice, the
// not-running dialog and the CAD settings. Each is modal, created and freed
// for each use, and shown through ExecModal.
#include <QDialog>

#include <memory>

namespace Ui {
class TVelmordetectFrm;
class TVelmorselectFrm;
class TVelmorrunerrFrm;
class TVelmorcplFrm;
}
class QListWidgetItem;
class QTimer;
class QWidget;

class TVelmordetectFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVelmordetectFrm(QWidget* parent = nullptr);
    ~TVelmordetectFrm() override;
    std::unique_ptr<Ui::TVelmordetectFrm> ui;
    QTimer* Timer1 = nullptr;
    // One detection step; an event that comes while a candidate is tried
    // is ignored.
    void Timer1Timer();
    // The user chooses the platform; a choice cancelled ends the detection.
    void BitBtn1Click();
    // Stops the timer and closes the window.
    void CloseForm();
    bool Closed() const { return closed_; }
    // Closed by the user otherwise (Escape, the window's close): the
    // detection ends with no platform, and the call tries nothing more.
    void reject() override;
    bool EndedByUser() const { return endedByUser_; }

private:
    void EndByUser();
    bool busy_ = false;
    bool closed_ = false;
    bool endedByUser_ = false;
};

class TVelmorselectFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVelmorselectFrm(QWidget* parent = nullptr);
    ~TVelmorselectFrm() override;
    std::unique_ptr<Ui::TVelmorselectFrm> ui;
    void FormShow();
    void ListBox1Click();
    // OK and the double click: the selected entry's platform is taken.
    void Choose();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
};

class TVelmorrunerrFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVelmorrunerrFrm(QWidget* parent = nullptr);
    ~TVelmorrunerrFrm() override;
    std::unique_ptr<Ui::TVelmorrunerrFrm> ui;
    bool rslt = false;
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

class TVelmorcplFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVelmorcplFrm(QWidget* parent = nullptr);
    ~TVelmorcplFrm() override;
    std::unique_ptr<Ui::TVelmorcplFrm> ui;
    bool ConfigIsChanged = false;
    // Removes the sheets that do not apply and activates the current
    // platform's sheet.
    void ShowSheetByCAD(int Platform, int VersionCode, bool ShowOtherSheets);
    void FormShow();
    void OptionClick();
    void ListBoxCadsClick();
    void MoveCad(int Step);
    void BitBtn1Click();
    bool HasSheet(const QWidget* sheet) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool loading_ = false;
};

// The detection window while a detection runs, else null.
TVelmordetectFrm* vmDetectionForm();
