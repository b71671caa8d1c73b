// The drawing transformation of the CAD tab and the point service.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "cadlink/CadWindowMessages.h"
#include "cadlink/LibraryParamFile.h"
#include "cadlink/PointService.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "platform/WindowMessages.h"

#include <QCheckBox>

namespace {

// A reply window that takes nothing for this long is given up.
constexpr int kReplyTimeoutMs = 5000;

} // namespace

std::intptr_t TDorvikFrm::WMCopyData(const TWindowMessage& message)
{
    const TCopyData* data = message.copyData;
    if (!DrawingTransformationRuns || !data || data->dwData != PointServiceCode)
        return 0;
    TPointServiceData request;
    if (!DecodePointRequest(data->lpData, data->cbData, request))
        return 0;
    // The reply goes only to a window of the process that asked.
    TWindowInfo replyTo;
    if (!GetSessionWindow(request.ReplyWindow, replyTo) || message.senderPid == 0 ||
        replyTo.pid != message.senderPid)
        return 0;
    double xw = 0, yw = 0;
    bool ok = false;
    try {
        ok = TransformPoint(request.X, request.Y, xw, yw);
    } catch (const std::exception&) {
        ok = false;
    }
    const std::string reply = EncodePointReply(xw, yw, ok);
    std::intptr_t result = 0;
    if (!SendCopyData(request.ReplyWindow, vmOwnWindowHandle(), PointServiceCode, reply.data(), reply.size(),
                      kReplyTimeoutMs, result))
        return 0;
    return 1;
}

void TDorvikFrm::WriteLibraryParamFile(const std::string& name)
{
    TLibraryParams p;
    p.TargetWindow = vmOwnWindowHandle();
    p.CancelFile = CancelMarkerPath;
    p.ProcessXrefs = ui->CheckBoxProcessXrefs->isChecked();
    p.ProcessImages = ui->CheckBoxProcessImages->isChecked();
    p.NoRotateUnrotatedText = ui->CheckBoxNoRotateUnrotatedText->isChecked();
    p.NoRotateUnrotatedSymbol = ui->CheckBoxNoRotateUnrotatedSymbol->isChecked();
    p.NoScaleSymbol = ui->CheckBoxNoScaleSymbol->isChecked();
    p.ProgressText = GetTranslatedMessage("msgDrawingTransformationInProgress", "Trwa transformacja rysunku");
    const std::string path = GetTempDir() + name;
    if (!WriteFileAtomically(path, LibraryParamFileBytes(p)))
        throw EDorvikError("Cannot create file \"" + path + "\"");
}
