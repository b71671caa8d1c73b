/*
 * Implements the reply form as a request/reply handshake. Handle creates the hidden window on
 * first use and routes only WM_COPYDATA to WMCopyData. BeginRequest opens one request for a given
 * sender and, optionally, a point count; WMCopyData takes at most one matching reply; EndRequest
 * closes the request and reports the result. A single-point reply goes into the global ReplyPair,
 * and a batch reply goes into batch_.
 */
#include "inhost/TransformProgress.h"

#include "cadlink/service/PointService.h"

TReplyPair ReplyPair;

TTransformProgressFrm::~TTransformProgressFrm()
{
    if (handle_)
        DestroySessionWindow(handle_);
}

TWindowHandle TTransformProgressFrm::Handle()
{
    if (!handle_) {
        handle_ = CreateSessionWindow("TTransformProgressFrm", Caption, [this](TWindowHandle, const TWindowMessage& m) {
            // Any other message is answered with 0 and not acted on.
            return m.msg == WM_COPYDATA ? WMCopyData(m) : std::intptr_t(0);
        }, false);
    }
    return handle_;
}

void TTransformProgressFrm::BeginRequest(pid_t Sender, std::size_t Count)
{
    outstanding_ = true;
    sender_ = Sender;
    count_ = Count;
    answered_ = false;
    transformed_ = false;
}

bool TTransformProgressFrm::EndRequest(bool& Transformed)
{
    outstanding_ = false;
    Transformed = transformed_;
    return answered_;
}

std::intptr_t TTransformProgressFrm::WMCopyData(const TWindowMessage& Message)
{
    const TCopyData* data = Message.copyData;
    // Ignored with 0 when there is no data, no open request, the request already has its reply, or
    // the sender is a different process.
    if (!data || !outstanding_ || answered_ || Message.senderPid != sender_)
        return 0;
    const std::uintptr_t code = data->dwData & 0xFFFFFFFFu;
    if (count_ > 0) {
        if (code != PointBatchServiceCode ||
            !DecodePointBatchReply(data->lpData, data->cbData, count_, batch_, transformed_))
            return 0;
        answered_ = true;
        return 1;
    }
    // A single-point reply that is too short is ignored. Once one is taken, the request counts as
    // answered even if DecodePointReply reports no point.
    if (code != PointServiceCode || data->cbData < PointReplyMinSize)
        return 0;
    answered_ = true;
    double x = 0, y = 0;
    transformed_ = DecodePointReply(data->lpData, data->cbData, x, y);
    if (transformed_)
        ReplyPair = {x, y};
    return 1;
}
