// The drawing transformation of the CAD tab and the point service.
#include "app/DorvikMain.h"

#include "cadlink/CadWindowMessages.h"
#include "cadlink/PointService.h"
#include "platform/WindowMessages.h"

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
