// The drawing transformation of the CAD tab and the point service.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/DorvikTopmost.h"
#include "cadlink/CadLink.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Win2kdlg.h"

#include "cadlink/link/CadWindowMessages.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/service/PointService.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "platform/WindowMessages.h"

#include <QCheckBox>
#include <QTreeWidget>

namespace {

// A reply window that takes nothing for this long is given up.
constexpr int kReplyTimeoutMs = 5000;

} // namespace

// The callback form of TransformPoint, for callers that take no result flag: a missing main window
// or a point that fails both raise EPointNotTransformed.
void TransformPointCallback(double xp, double yp, double& xw, double& yw)
{
    if (!DorvikFrm || !DorvikFrm->TransformPoint(xp, yp, xw, yw))
        throw EPointNotTransformed(PointNotTransformedText(), 0);
}

// Requests are taken only while a drawing transformation runs. The data's code sends a batch to
// AnswerPointBatchRequest, and any code other than the single-point one is ignored. The return is
// 1 only when a reply was delivered.
std::intptr_t TDorvikFrm::WMCopyData(const TWindowMessage& message)
{
    const TCopyData* data = message.copyData;
    if (!DrawingTransformationRuns || !data)
        return 0;
    if (data->dwData == PointBatchServiceCode)
        return AnswerPointBatchRequest(message);
    if (data->dwData != PointServiceCode)
        return 0;
    TPointServiceData request;
    if (!DecodePointRequest(data->lpData, data->cbData, request))
        return 0;
    // The reply goes only to a window of the process that asked (the send
    // fails when that process has no such window).
    if (message.senderPid == 0 || WindowMessageProcess(request.ReplyWindow) != message.senderPid)
        return 0;
    double xw = 0, yw = 0;
    bool ok = false;
    // A raised exception counts as a failed point instead of leaving the message handler; the
    // reply is still sent, with ok false.
    try {
        ok = TransformPoint(request.X, request.Y, xw, yw);
    } catch (const std::exception&) {
        ok = false;
    }
    // These counters are raised before the reply is sent, so a point counts even when its reply is
    // not delivered; a drawing counts as transformed only while PointServiceFailures records no
    // failure.
    if (!ok)
        ++PointServiceFailures;
    else
        ++PointServiceAnswered;
    const std::string reply = EncodePointReply(xw, yw, ok);
    std::intptr_t result = 0;
    // The send waits at most kReplyTimeoutMs for the asking window to take the reply.
    if (!SendCopyData(request.ReplyWindow, vmOwnWindowHandle(), PointServiceCode, reply.data(), reply.size(),
                      kReplyTimeoutMs, result))
        return 0;
    return 1;
}

// Reached only from WMCopyData, which has already checked that the data is present. The same
// sender check applies here, and AnswerPointBatch transforms every pair in xy and raises the same
// two counters.
std::intptr_t TDorvikFrm::AnswerPointBatchRequest(const TWindowMessage& message)
{
    const TCopyData* data = message.copyData;
    TWindowHandle replyWindow = 0;
    std::vector<double> xy;
    if (!DecodePointBatchRequest(data->lpData, data->cbData, replyWindow, xy))
        return 0;
    if (message.senderPid == 0 || WindowMessageProcess(replyWindow) != message.senderPid)
        return 0;
    const std::string reply = AnswerPointBatch(
        xy, [this](double x, double y, double& nx, double& ny) { return TransformPoint(x, y, nx, ny); },
        PointServiceAnswered, PointServiceFailures);
    std::intptr_t result = 0;
    if (!SendCopyData(replyWindow, vmOwnWindowHandle(), PointBatchServiceCode, reply.data(), reply.size(),
                      kReplyTimeoutMs, result))
        return 0;
    return 1;
}

void TDorvikFrm::WriteLibraryParamFile(const std::string& name)
{
    // Gathers the options the in-host library reads: this window as the target for its messages,
    // the cancel marker file, the five tick boxes, the progress text and the current run.
    TLibraryParams p;
    p.TargetWindow = vmOwnWindowHandle();
    p.CancelFile = CancelMarkerPath;
    p.ProcessXrefs = ui->CheckBoxProcessXrefs->isChecked();
    p.ProcessImages = ui->CheckBoxProcessImages->isChecked();
    p.NoRotateUnrotatedText = ui->CheckBoxNoRotateUnrotatedText->isChecked();
    p.NoRotateUnrotatedSymbol = ui->CheckBoxNoRotateUnrotatedSymbol->isChecked();
    p.NoScaleSymbol = ui->CheckBoxNoScaleSymbol->isChecked();
    p.ProgressText = GetTranslatedMessage("msgDrawingTransformationInProgress", "Trwa transformacja rysunku");
    p.Run = CurrentDrawingRun();
    const std::string path = GetTempDir() + name;
    // The file goes to the temporary directory under the given name; a failed write raises
    // EDorvikError naming the path.
    if (!WriteFileAtomically(path, LibraryParamFileBytes(p)))
        throw EDorvikError("Cannot create file \"" + path + "\"");
}

// ---- The drawing list ----

void TDorvikFrm::SelectAllListItems(QTreeWidget* list)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(true);
}

void TDorvikFrm::InvertListSelection(QTreeWidget* list)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        item->setSelected(!item->isSelected());
    }
}

void TDorvikFrm::DeleteSelectedListItems(QTreeWidget* list)
{
    // Walks from the last item down, so that removing one does not shift the indices still to be
    // checked; takeTopLevelItem hands the item over, so it is deleted here.
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i)
        if (list->topLevelItem(i)->isSelected())
            delete list->takeTopLevelItem(i);
}

void TDorvikFrm::BtnAddFilesCADClick()
{
    // The CAD link is connected first because the file filter depends on the platform; if the user
    // ended that call, nothing is added.
    vmEnsureConnected();
    if (vmCallEndedByUser())
        return;
    const std::string all = GetTranslatedMessage("msgAllFiles", "Wszystkie pliki") + "|*.*";
    switch (vmPlatform()) {
    case cpMicroStation7:
    case cpMicroStation8:
        OpenDialogDgns->Filter = QString::fromStdString("DGN,RDL|*.dgn;*.rdl|" + all);
        break;
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad:
        OpenDialogDgns->Filter = QString::fromStdString("DWG|*.dwg|" + all);
        break;
    default:
        OpenDialogDgns->Filter = QString::fromStdString(all);
    }
    bool chosen = false;
    {
        // The pause lives only for the dialog's run and ends before the chosen files are added.
        TTopmostPause pause(this);
        chosen = OpenDialogDgns->Execute();
    }
    if (chosen)
        for (const QString& file : OpenDialogDgns->Files)
            AddFileToList(ui->ListViewDGN, LocalFileName(file));
    ControlsUpdate();
}

void TDorvikFrm::BtnClearFilesCADClick()
{
    // Clearing is select all followed by delete selected, and the delete step also refreshes the
    // controls.
    MenuItemDgnSelectAllClick();
    MenuItemDgnDeleteSelectedClick();
}

void TDorvikFrm::MenuItemDgnSelectAllClick()
{
    SelectAllListItems(ui->ListViewDGN);
}

void TDorvikFrm::MenuItemDgnInvertSelectionClick()
{
    InvertListSelection(ui->ListViewDGN);
}

void TDorvikFrm::MenuItemDgnDeleteSelectedClick()
{
    DeleteSelectedListItems(ui->ListViewDGN);
    ControlsUpdate();
}
