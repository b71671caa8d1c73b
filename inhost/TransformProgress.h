#pragma once
// Module TransformProgress: the hidden form whose window receives Dorvik's
// replies to the library's point requests, and the reply pair they leave.
#include "platform/Windows.h"
#include "platform/WindowMessages.h"

#include <cstddef>
#include <sys/types.h>
#include <vector>

// The last transformed X and Y that arrived from Dorvik; (0, 0) when the
// library is loaded. Survives between points and between runs.
struct TReplyPair {
    double X = 0;
    double Y = 0;
};
extern TReplyPair ReplyPair;

class TTransformProgressFrm {
public:
    static constexpr int ClientWidth = 259;
    static constexpr int ClientHeight = 51;
    static constexpr const char* Caption = "TransformProgressFrm";

    TTransformProgressFrm() = default;
    ~TTransformProgressFrm();
    TTransformProgressFrm(const TTransformProgressFrm&) = delete;
    TTransformProgressFrm& operator=(const TTransformProgressFrm&) = delete;

    // The window, created (never shown) on the first use; 0 when the
    // session cannot start.
    TWindowHandle Handle();

    // One request is outstanding from here until EndRequest: the only
    // reply taken is the first one of at least 16 bytes that comes from
    // the process Sender; with Count, the first many-point reply of Count
    // results from it.
    void BeginRequest(pid_t Sender, std::size_t Count = 0);
    // True when a reply came; Transformed tells whether it carried a point
    // (then it is in ReplyPair), for a many-point one whether every result
    // is a point (then they are in BatchReply).
    bool EndRequest(bool& Transformed);
    const std::vector<double>& BatchReply() const { return batch_; }

    // WM_COPYDATA: dwData 1 (low 32 bits) with the reply, or the
    // many-point code; result 1 when it was taken, 0 for anything left
    // alone.
    std::intptr_t WMCopyData(const TWindowMessage& Message);

private:
    TWindowHandle handle_ = 0;
    bool outstanding_ = false;
    pid_t sender_ = 0;
    bool answered_ = false;
    bool transformed_ = false;
    std::size_t count_ = 0;
    std::vector<double> batch_;
};
