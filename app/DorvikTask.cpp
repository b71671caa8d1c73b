// Task files of TDorvikFrm: the active task, reading, saving, the
// unsaved-changes question and the File menu.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/DorvikTopmost.h"
#include "app/TransformSetup.h"
#include "foundation/AppIniFile.h"
#include "foundation/Errors.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Win2kdlg.h"

#include <QCoreApplication>

#include <filesystem>
#include <unistd.h>

namespace {

// Looked up when a dialog opens, after the language file is in force.
QString TaskFileFilter()
{
    return QString::fromStdString(
        GetTranslatedMessage("msgTaskFileFilter", "Zadanie transformacji (*.tra)|*.tra"));
}

// A menu caption as it reads in a message: "&&" is one "&", any other "&"
// only marks the accelerator.
std::string WithoutAccelerators(const QString& caption)
{
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
                text += caption[++i];
            continue;
        }
        text += caption[i];
    }
    return text.toStdString();
}

}  // namespace

namespace fs = std::filesystem;

static bool TaskFileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::vector<QObject*> TDorvikFrm::TaskControls() const
{
    const Ui::TDorvikFrm& f = *ui;
    return {f.CalGrd,
            f.RadioButtonTtProj,
            f.RadioButtonTtPoints,
            f.CheckBoxGlobCor,
            f.CheckBoxHausbrandt,
            f.CheckBoxMsSetGlobalOrigin,
            f.ValEditMsGlobalOriginX,
            f.ValEditMsGlobalOriginY,
            f.CheckBoxProcessXrefs,
            f.CheckBoxProcessImages,
            f.ComboBoxTransMet};
}

void TDorvikFrm::Setactivefilepath(const std::string& fp)
{
    factivefilepath = fp;
    QString caption = QCoreApplication::applicationName();
    if (!fp.empty())
        caption += " [" + QString::fromStdString(fs::path(fp).filename().string()) + "]";
    setWindowTitle(caption);
}

void TDorvikFrm::ReadFile(const std::string& path)
{
    ui->PageControl1->setVisible(false);
    try {
        const TIniFile ini(path);
        LoadControlsFromIni(ini, TaskControls());
        // The file holds the grid's header as it was saved; this window
        // shows it in its own language.
        ApplyGridHeaderTexts();
        const std::string name1 = ini.ReadString("Projections", "1", "");
        const std::string name2 = ini.ReadString("Projections", "2", "");
        SelectProjectionByName(ui->ComboBoxProj1, name1);
        SelectProjectionByName(ui->ComboBoxProj2, name2);
        const bool found1 = ui->ComboBoxProj1->currentIndex() >= 0;
        const bool found2 = ui->ComboBoxProj2->currentIndex() >= 0;
        const bool missing1 = !name1.empty() && !found1;
        const bool missing2 = !name2.empty() && !found2;
        // The corrections box follows the systems now chosen, as after a
        // change of system.
        UpdateGlobalCorrectionBox();
        if ((missing1 || missing2) && ui->RadioButtonTtProj->isChecked()) {
            const std::string menuPath = WithoutAccelerators(ui->MenuItemTools->title()) + "-" +
                                         WithoutAccelerators(ui->MenuItemManageProjections->text());
            std::string text;
            if (found1 || found2) {
                text = FormatMessageText(
                    GetTranslatedMessage("msgProjDisabled2",
                                         "Obsługa układu %s jest aktualnie wyłączona. Włącz "
                                         "obsługę układu w \"%s\" i ponownie wczytaj zadanie."),
                    {missing1 ? name1 : name2, menuPath});
            } else {
                text = FormatMessageText(
                    GetTranslatedMessage("msgProjDisabled1",
                                         "Obsługa układów %s oraz %s jest aktualnie wyłączona. "
                                         "Włącz obsługę układu w \"%s\" i ponownie wczytaj "
                                         "zadanie."),
                    {name1, name2, menuPath});
            }
            MessageDlg(QString::fromStdString(text), mtWarning, mbOK);
        }
    } catch (const std::exception&) {
        // What was loaded so far stays.
    }
    ui->PageControl1->setVisible(true);
    // A task may be opened from the calculator's tab: its next computation
    // sets up anew instead of using the previous task's control points, and
    // the previous task's result goes.
    NeedCalc = true;
    ClearCalculatorResults();
    // The file's residuals are of a fit this set-up has not made.
    ClearResidualColumns(ui->CalGrd->Data());
    ControlsUpdate();
    ui->PageControl1->update();
}

void TDorvikFrm::SaveFile(const std::string& path)
{
    // A complete new file takes the place of the old one, so a failed save
    // never leaves a damaged task behind.
    const fs::path target(path);
    // A read-only task is not replaced behind its owner's back.
    if (IsReadOnlyFile(path))
        throw EDorvikError(CannotWriteFileText(path));
    const fs::path temp = target.parent_path() /
                          (".~" + target.filename().string() + "." + std::to_string(getpid()) + ".tmp");
    std::error_code ec;
    fs::remove(temp, ec);
    try {
        TIniFile ini(temp.string());
        SaveControlsToIni(ini, TaskControls());
        ini.WriteString("Projections", "1", SelectedProjection(ui->ComboBoxProj1));
        ini.WriteString("Projections", "2", SelectedProjection(ui->ComboBoxProj2));
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw EDorvikError("Cannot write " + path + ": " + ec.message());
    }
}

bool TDorvikFrm::TaskMatchesFile(const std::string& path) const
{
    const TIniFile ini(path);
    std::vector<QObject*> others = TaskControls();
    std::erase(others, static_cast<QObject*>(ui->CalGrd));
    if (!ControlsMatchIni(ini, others))
        return false;
    // Residuals come from the fit, not from the task.
    TNvGrid stored;
    stored.setObjectName(ui->CalGrd->objectName());
    stored.SetColCount(ui->CalGrd->ColCount());
    LoadControlFromIni(ini, &stored);
    return SameControlPoints(stored.Data(), ui->CalGrd->Data());
}

// Saves and reports a failure; True when the task was written.
static bool SaveFileReported(TDorvikFrm& form, const std::string& path)
{
    try {
        form.SaveFile(path);
        return true;
    } catch (const std::exception& e) {
        MessageDlg(QString::fromStdString(e.what()), mtError, mbOK);
        return false;
    }
}

bool TDorvikFrm::SaveProject()
{
    const std::string base = factivefilepath.empty() ? NewTaskTemplatePath() : factivefilepath;
    if (!TaskFileExists(base))
        return true;
    if (ui->CalGrd->RowCount() < 3)
        return true;
    bool same = false;
    try {
        same = TaskMatchesFile(base);
    } catch (const std::exception&) {
        same = false;
    }
    if (same)
        return true;
    const int answer = MessageDlg(
        QString::fromStdString(GetTranslatedMessage(
            "msgTaskNotSavedWarning", "Nie zapisano zadania transformacji. Czy chcesz zapisać?")),
        mtWarning, mbYes | mbNo | mbCancel);
    if (answer == mrNo)
        return true;
    if (answer != mrYes)
        return false;
    if (!factivefilepath.empty())
        return SaveFileReported(*this, factivefilepath);
    SaveDialogEx1->Filter = TaskFileFilter();
    if (!SaveDialogEx1->Execute())
        return false;
    const std::string file = LocalFileName(SaveDialogEx1->FileName);
    if (!SaveFileReported(*this, file))
        return false;
    Setactivefilepath(file);
    return true;
}

void TDorvikFrm::MenuItemNewTransformationTaskClick()
{
    TTopmostPause pause(this);
    if (!SaveProject())
        return;
    const std::string templ = NewTaskTemplatePath();
    if (TaskFileExists(templ))
        ReadFile(templ);
    Setactivefilepath("");
}

void TDorvikFrm::MenuItemOpenTransformationTaskClick()
{
    TTopmostPause pause(this);
    if (!SaveProject())
        return;
    OpenDialogEx1->Filter = TaskFileFilter();
    if (!OpenDialogEx1->Execute())
        return;
    const std::string file = LocalFileName(OpenDialogEx1->FileName);
    ReadFile(file);
    Setactivefilepath(file);
}

void TDorvikFrm::MenuItemSaveTransformationTaskClick()
{
    if (factivefilepath.empty()) {
        MenuItemSaveTransformationTaskAsClick();
        return;
    }
    TTopmostPause pause(this);
    SaveFileReported(*this, factivefilepath);
}

void TDorvikFrm::MenuItemSaveTransformationTaskAsClick()
{
    TTopmostPause pause(this);
    SaveDialogEx1->Filter = TaskFileFilter();
    if (!SaveDialogEx1->Execute())
        return;
    const std::string file = LocalFileName(SaveDialogEx1->FileName);
    if (SaveFileReported(*this, file))
        Setactivefilepath(file);
}
