#pragma once
// Open and save dialogs over QFileDialog, shown through ExecModal so that a
// test can answer them. Filter in the form "description|pattern|...", the
// patterns of one entry separated by ";"; "*.*" means every file.
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

enum TOpenOption : unsigned {
    ofOverwritePrompt = 1u << 0,
    ofAllowMultiSelect = 1u << 1,
    ofFileMustExist = 1u << 2,
    ofPathMustExist = 1u << 3,
};

// The Qt name filters of a "description|pattern" filter.
QStringList ConvertDialogFilter(const QString& filter);

class TOpenDialogEx {
public:
    explicit TOpenDialogEx(QWidget* owner = nullptr) : owner_(owner) {}
    virtual ~TOpenDialogEx() = default;

    QString FileName;
    QStringList Files;       // every chosen file (one without multi-select)
    QString Filter;
    int FilterIndex = 1;     // 1-based, also the chosen filter afterwards
    QString DefaultExt;      // without the dot
    QString InitialDir;
    QString Title;
    unsigned Options = 0;
    bool ShowPlacesBar = true;

    // True when the user chose a file.
    bool Execute();

protected:
    virtual bool IsSave() const { return false; }
    void Prepare(QFileDialog& dialog) const;

private:
    QWidget* owner_;
};

class TSaveDialogEx : public TOpenDialogEx {
public:
    using TOpenDialogEx::TOpenDialogEx;

protected:
    bool IsSave() const override { return true; }
};
