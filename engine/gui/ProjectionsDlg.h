#pragma once
// The coordinate-system list dialog: switches the systems of "proj.txt" on
// and off, changes their order and filters the list. It works on the
// user's own copy of the file, which is rewritten whole with OK.
#include "foundation/Encoding.h"
#include "foundation/IntList.h"

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TProjectionsFrm;
}
class QListWidgetItem;
class QMenu;
class QAction;
class QShowEvent;

class TProjectionsFrm : public QDialog {
    Q_OBJECT

public:
    explicit TProjectionsFrm(QWidget* parent = nullptr);
    ~TProjectionsFrm() override;

    // The lines of the list file, comments included.
    std::vector<std::string> ProjList;
    // For each shown row, the index of its line in ProjList.
    TIntegerList ProjIdList;
    // True once the list was saved with OK.
    bool Changed = false;
    // True once restoring the defaults replaced the user's file.
    bool FileReplaced = false;

    // Translates the form, clears Changed and loads the list; runs when
    // the form is shown. Raises EDorvikError when the file cannot be read.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FillList(bool Reload);
    bool SaveList();

    void BtnUpClick();
    void BtnDownClick();
    void EditFilterTextChange();
    void EditFilterTextRightButtonClick();
    void CheckListBoxProjectionsClick();
    void CheckListBoxProjectionsClickCheck(QListWidgetItem* item);
    void MenuItemAllOnClick();
    void MenuItemAllOffClick();
    void MenuItemShowEnabledOnlyClick();
    void MenuItemEditCfgFileClick();
    void MenuItemOpenCfgLocationClick();
    void MenuItemRestoreDefaultsClick();
    void ButtonOKClick();
    void ButtonCancelClick();

    void SwitchLine(int row, bool checked);
    void SetAllShown(bool checked);
    void ExchangeRows(int row1, int row2);

    std::unique_ptr<Ui::TProjectionsFrm> ui;
    QMenu* PopupMenu1 = nullptr;
    QAction* FilterClearButton = nullptr;

    // How the file was stored, kept when it is written back.
    TTextEncoding FileEncoding = TTextEncoding::Ansi;
    bool FileCrLf = false;
    // The file's bytes as last read or written, to notice outside edits.
    std::string FileBytes;
    bool Loaded = false;
};

// Makes sure the user's folder holds a copy of "proj.txt" (with Force, the
// copy is made again from the shared one) and makes it TransfDir.
void EnsureUserProjTxt(bool Force);

// Shows the dialog modally; true when the list file was changed.
bool ShowProjectionsDialog();

// The "#" rules of switching a system on and off, on one line of the file:
// the line with its system switched on or off. Blank lines stay as they are.
std::string SwitchProjLine(const std::string& line, bool on);
