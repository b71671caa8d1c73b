// TDorvikFrm: the text tab (text and DXF files rewritten in place), the
// clipboard, the command-line transformation and system recognition.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/CommandLineBatch.h"
#include "app/DorvikTopmost.h"
#include "app/FileTransform.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "engine/ProjList.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Win2kdlg.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The text list is being transformed: the list and its buttons wait.
bool gTxtBusy = false;

void RemoveQuietly(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// Keeps the window painted while a long file is read; onPercent (when
// given) hears how far the file is once it takes more than a moment.
std::function<void(double)> ProgressPump(std::function<void(int)> onPercent = nullptr)
{
    auto timer = std::make_shared<QElapsedTimer>();
    auto started = std::make_shared<QElapsedTimer>();
    timer->start();
    started->start();
    return [timer, started, onPercent](double done) {
        if (timer->elapsed() >= 50) {
            if (onPercent && started->elapsed() >= 500)
                onPercent(static_cast<int>(done * 100));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            timer->restart();
        }
    };
}

void ShowStatus(QTreeWidget* list, QTreeWidgetItem* item, const QString& status)
{
    item->setText(1, status);
    item->setToolTip(1, status);
    // The whole status text shows.
    list->resizeColumnToContents(1);
    list->viewport()->repaint();
}

// Transforms one listed file in place: P + "_new.txt" first, then renamed
// over P. On failure the partial new file is removed, P stays as it was
// and the error names the file.
TFileReport TransformListedFile(const std::string& listed, bool saveCopy, const TFileTransformContext& ctx)
{
    // A link keeps pointing at its file: the file it names is replaced.
    std::error_code ec;
    std::string path = listed;
    if (fs::is_symlink(listed, ec)) {
        const fs::path real = fs::canonical(listed, ec);
        if (!ec)
            path = real.string();
    }
    const std::string newPath = path + "_new.txt";
    if (!fs::is_regular_file(path, ec))
        throw EDorvikError(FormatMessageText(
            GetTranslatedMessage("msgFileNotFound", "Nie znaleziono pliku %s"), {path}));
    // A read-only file is not replaced behind its owner's back.
    if (IsReadOnlyFile(path))
        throw EDorvikError(CannotWriteFileText(path));
    const TFileIdentity read = FileIdentityOf(path);
    TFileReport report;
    try {
        report = TransformFileByKind(path, newPath, ctx);
    } catch (...) {
        RemoveQuietly(newPath);
        throw;
    }
    // The copy is made once the transformation is sure to replace P.
    if (saveCopy) {
        try {
            BackupFile(path);
        } catch (...) {
            RemoveQuietly(newPath);
            throw;
        }
    }
    // Another program saved the file meanwhile: its version stays, the
    // result is kept beside it.
    if (FileIdentityOf(path) != read) {
        const std::string kept = KeptResultName(path);
        fs::rename(newPath, kept, ec);
        if (ec) {
            RemoveQuietly(newPath);
            throw EDorvikError(CannotWriteFileText(path));
        }
        throw EDorvikError(FileChangedMeanwhileText(path, kept));
    }
    // The rewritten file keeps the mode of the one it replaces.
    const fs::perms mode = fs::status(path, ec).permissions();
    if (!ec)
        fs::permissions(newPath, mode, ec);
    fs::rename(newPath, path, ec);
    if (ec) {
        RemoveQuietly(newPath);
        throw EDorvikError(CannotWriteFileText(path));
    }
    return report;
}

// The text of the entities a DXF rewrite left alone ("" for none).
std::string UnchangedEntitiesText(const TFileReport& report)
{
    if (report.UnchangedEntities == 0)
        return {};
    return FormatMessageText(GetTranslatedMessage("msgDxfEntitiesUnchanged",
                                                  "Obiekty pozostawione bez zmian: %s"),
                             {std::to_string(report.UnchangedEntities)});
}

// Selects the item equal to name, ignoring case; false when there is none.
bool SelectComboItem(QComboBox* combo, const std::string& name)
{
    if (name.empty())
        return false;
    const QString wanted = Q(name);
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void SelectRecognizedProjection(TDorvikFrm* form, double X, double Y)
{
    std::string name;
    FindProjectionByPoint(name, X, Y);
    if (SelectComboItem(form->ui->ComboBoxProj1, name))
        return;
    TTopmostPause pause(form);
    MessageDlg(Q(GetTranslatedMessage("msgProjectionNotRecognized", "Nie rozpoznano układu współrzędnych.")),
               mtWarning, mbOK);
}

// The first pair of the first listed file, untransformed, with the
// acceptance ranges of the last set-up.
bool GetFirstFilePoint(TDorvikFrm* form, double& X, double& Y)
{
    QTreeWidget* list = form->ui->ListViewTXT;
    if (list->topLevelItemCount() == 0)
        return false;
    X = Y = 1e20;
    const std::string path = LocalFileName(list->topLevelItem(0)->text(2));
    TFileTransformContext ctx = form->FileTransformContext();
    ctx.OnProgress = ProgressPump();
    if (IsDxfPath(path))
        TransformDXF(path, std::string(), true, X, Y, ctx);
    else
        TransformTxtReport(path, std::string(), true, X, Y, ctx);
    return X != 1e20 && Y != 1e20;
}

void RecognizeProjectionByTxt(TDorvikFrm* form)
{
    double X = 0, Y = 0;
    try {
        if (!GetFirstFilePoint(form, X, Y))
            return;
    } catch (const std::exception& e) {
        TTopmostPause pause(form);
        MessageDlg(Q(e.what()), mtError, mbOK);
        return;
    }
    SelectRecognizedProjection(form, X, Y);
}

void RecognizeProjectionByDrawing(TDorvikFrm* form)
{
    double X = 0, Y = 0;
    try {
        if (!vmGetDrawingSamplePoint(X, Y))
            return;
    } catch (const std::exception& e) {
        ShowCadLinkError(form, e);
        return;
    }
    SelectRecognizedProjection(form, X, Y);
}

} // namespace

// ---- The list of the text tab ----

void TDorvikFrm::BtnAddFilesTXTClick()
{
    if (gTxtBusy)
        return;
    OpenDialogDgns->Filter =
        Q("TXT|*.txt|DXF|*.dxf|" + GetTranslatedMessage("msgAllFiles", "Wszystkie pliki") + "|*.*");
    bool chosen = false;
    {
        TTopmostPause pause(this);
        chosen = OpenDialogDgns->Execute();
    }
    if (chosen) {
        for (const QString& file : OpenDialogDgns->Files) {
            const std::string path = LocalFileName(file);
            if (CanTransformAsTxt(path))
                AddFileToList(ui->ListViewTXT, path);
        }
    }
    ControlsUpdate();
}

void TDorvikFrm::BtnClearFilesTXTClick()
{
    if (gTxtBusy)
        return;
    MenuItemTxtSelectAllClick();
    MenuItemTxtDeleteSelectedClick();
}

void TDorvikFrm::MenuItemTxtSelectAllClick()
{
    SelectAllListItems(ui->ListViewTXT);
}

void TDorvikFrm::MenuItemTxtInvertSelectionClick()
{
    InvertListSelection(ui->ListViewTXT);
}

void TDorvikFrm::MenuItemTxtDeleteSelectedClick()
{
    if (gTxtBusy)
        return;
    DeleteSelectedListItems(ui->ListViewTXT);
    ControlsUpdate();
}

// The "Start !" button of the text tab.
void TDorvikFrm::BtnTransformTxtNowClick()
{
    if (gTxtBusy)
        return;
    if (!CheckTransformSetup())
        return;
    QTreeWidget* list = ui->ListViewTXT;
    {
        TTopmostPause pause(this);
        if (list->topLevelItemCount() == 0) {
            MessageDlg(Q(GetTranslatedMessage("msgEmptyListWarning",
                             "Lista plików jest pusta! Dodaj pliki przeciągając je z okna "
                             "eksploratora na listę plików.")),
                       mtInformation, mbOK);
            return;
        }
        bool anyStatus = false;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            anyStatus = anyStatus || !list->topLevelItem(i)->text(1).isEmpty();
        const std::string proceed = GetTranslatedMessage("continueconfirm", "Kontynuować?");
        if (anyStatus &&
            MessageDlg(Q(GetTranslatedMessage("msgListNotEmptyWarning", "Lista zawiera przetransformowane pliki!") +
                         "\n" + proceed),
                       mtWarning, mbYes | mbCancel) != mrYes)
            return;
        if (MessageDlg(Q(SetupSummary + "\n" + proceed), mtConfirmation, mbYes | mbCancel) != mrYes)
            return;

        std::vector<QTreeWidgetItem*> items;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            items.push_back(list->topLevelItem(i));
        const bool saveCopy = ui->MenuItemSaveCopy->isChecked();
        const QString transforming = Q(GetTranslatedMessage("msgTransforming", "Transformowanie") + "...");
        const QString completed = Q(GetTranslatedMessage("msgCompleted", "Gotowe"));
        const std::string failedText = GetTranslatedMessage("msgFailed", "Błąd");

        // The window keeps painting while it works, but takes no input
        // that could change the set-up or the list under the run.
        gTxtBusy = true;
        centralWidget()->setEnabled(false);
        menuBar()->setEnabled(false);
        // A file that fails is marked and the run goes on with the next.
        std::vector<std::string> failures;
        for (QTreeWidgetItem* item : items) {
            const std::string path = LocalFileName(item->text(2));
            ShowStatus(list, item, transforming);
            TFileTransformContext ctx = FileTransformContext();
            int shown = -1;
            ctx.OnProgress = ProgressPump([&](int percent) {
                if (percent != shown) {
                    shown = percent;
                    ShowStatus(list, item, transforming + " " + QString::number(percent) + "%");
                }
            });
            try {
                const std::string unchanged = UnchangedEntitiesText(TransformListedFile(path, saveCopy, ctx));
                ShowStatus(list, item, unchanged.empty() ? completed : completed + " (" + Q(unchanged) + ")");
            } catch (const std::exception& e) {
                ShowStatus(list, item, Q(failedText + ": " + e.what()));
                failures.push_back(e.what());
            }
        }
        gTxtBusy = false;
        centralWidget()->setEnabled(true);
        menuBar()->setEnabled(true);
        ControlsUpdate();
        if (!failures.empty()) {
            std::string text = FormatMessageText(
                GetTranslatedMessage("msgFilesNotTransformed", "Nie przetransformowano plików: %s z %s"),
                {std::to_string(failures.size()), std::to_string(items.size())});
            for (const std::string& f : failures)
                text += "\n" + f;
            MessageDlg(Q(text), mtError, mbOK);
        }
    }
}

// ---- Clipboard ----

void TDorvikFrm::MenuItemTransformClipboardClick()
{
    if (!CheckTransformSetup())
        return;
    const std::string first = UniqueTempFileName(".txt");
    const std::string second = UniqueTempFileName(".txt");
    struct TRemoveBoth {
        std::string a, b;
        ~TRemoveBoth()
        {
            RemoveQuietly(a);
            RemoveQuietly(b);
        }
    } removeBoth{first, second};

    TTopmostPause pause(this);
    QClipboard* clipboard = QGuiApplication::clipboard();
    try {
        // The clipboard holds Unicode: its text travels as UTF-8, which
        // the transformer passes through byte for byte, line ends as they are.
        if (!WriteFileAtomically(first, clipboard->text().toStdString()))
            throw EDorvikError(CannotWriteFileText(first));
        double x = 0, y = 0;
        if (TransformTxtReport(first, second, false, x, y, FileTransformContext()).TransformedPoints == 0) {
            // The clipboard keeps its text.
            MessageDlg(Q(NoCoordinatesInRangeText()), mtWarning, mbOK);
            return;
        }
        std::string result;
        if (!ReadFileBytes(second, result))
            throw EDorvikError(CannotReadFileText(second));
        clipboard->setText(Q(result));
    } catch (const std::exception& e) {
        std::string text = GetTranslatedMessage("msgClipboardTransformError",
                                                "Wystąpił błąd podczas transformacji współrzędnych w schowku.");
        if (const auto* point = dynamic_cast<const EPointNotTransformed*>(&e))
            text += "\n" + PointNotTransformedInLineText(point->Line);
        MessageDlg(Q(text), mtError, mbOK);
        return;
    }
    MessageDlg(Q(GetTranslatedMessage("msgClipboardTransformed", "Schowek przetransformowany.")), mtInformation,
               mbOK);
}

// ---- Command line ----

bool TransformBatchFile(const std::string& srcPath, const std::string& dstPath,
                        const TFileTransformContext& ctx)
{
    try {
        const std::string unchanged = UnchangedEntitiesText(TransformFileByKind(srcPath, dstPath, ctx));
        if (!unchanged.empty())
            std::cerr << srcPath << ": " << unchanged << std::endl;
        return true;
    } catch (const std::exception& e) {
        // Without a display the message goes to standard error.
        MessageDlg(Q(e.what()), mtError, mbOK);
        return false;
    }
}

bool TDorvikFrm::BatchTransformFile(const std::string& srcPath, const std::string& dstPath)
{
    return CheckTransformSetup() && TransformBatchFile(srcPath, dstPath, FileTransformContext());
}

// ---- Recognition ----

void TDorvikFrm::ButtonRecognizeProjectionClick()
{
    if (ui->ListViewTXT->topLevelItemCount() > 0 && CurrentCadLinkView().Platform != 0) {
        QToolButton* button = ui->ButtonRecognizeProjection;
        PopupMenuRecognizeSystem1->popup(button->mapToGlobal(QPoint(0, button->height())));
    } else if (ui->ListViewTXT->topLevelItemCount() == 0) {
        RecognizeProjectionByDrawing(this);
    } else {
        RecognizeProjectionByTxt(this);
    }
}

void TDorvikFrm::MenuItemRecognizeProjByTXTClick()
{
    RecognizeProjectionByTxt(this);
}

void TDorvikFrm::MenuItemRecognizeProjByDrawingClick()
{
    RecognizeProjectionByDrawing(this);
}
