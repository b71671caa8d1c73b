#pragma once
// Module TransformProgress: the hidden form whose window receives Dorvik's
// replies to the library's point requests, and the reply pair they leave.
#include "platform/Windows.h"
#include "platform/WindowMessages.h"

#include <sys/types.h>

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
    // the process Sender.
    void BeginRequest(pid_t Sender);
    // True when a reply came; Transformed tells whether it carried a point
    // (then it is in ReplyPair).
    bool EndRequest(bool& Transformed);

    // WM_COPYDATA: dwData 1 (low 32 bits) with the reply; result 1 when it
    // was taken, 0 for anything left alone.
    std::intptr_t WMCopyData(const TWindowMessage& Message);

private:
    TWindowHandle handle_ = 0;
    bool outstanding_ = false;
    pid_t sender_ = 0;
    bool answered_ = false;
    bool transformed_ = false;
};
