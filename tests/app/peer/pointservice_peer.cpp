// A requester of the point service for the main window's tests:
//   pointservice_peer CODE SIZE X Y [REPLY-HANDLE] [hang]
// sends one WM_COPYDATA of SIZE bytes (X, Y and its own reply window, or
// REPLY-HANDLE when not 0) with dwData CODE to the window "TDorvikFrm" and
// prints "result R replies N X Y" (the last reply's point, "-" when none
// carried one). With "hang" the reply window prints "hung" and blocks
// until standard input ends.
#include "cadlink/service/PointService.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string Text(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5)
        return 2;
    const unsigned long code = std::strtoul(argv[1], nullptr, 10);
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    double x = 0, y = 0;
    std::from_chars(argv[3], argv[3] + std::string(argv[3]).size(), x);
    std::from_chars(argv[4], argv[4] + std::string(argv[4]).size(), y);
    const TWindowHandle foreign = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
    const bool hang = argc > 6 && std::string(argv[6]) == "hang";

    int replies = 0;
    std::string last = "-";
    const TWindowHandle own = CreateSessionWindow("TPointPeer", "", [&](TWindowHandle, const TWindowMessage& m) {
        if (m.msg != WM_COPYDATA || !m.copyData)
            return std::intptr_t(0);
        if (hang) {
            std::puts("hung");
            std::fflush(stdout);
            char c;
            while (::read(0, &c, 1) > 0) {
            }
        }
        ++replies;
        double rx = 0, ry = 0;
        last = DecodePointReply(m.copyData->lpData, m.copyData->cbData, rx, ry) ? Text(rx) + " " + Text(ry)
                                                                                : std::string("-");
        return std::intptr_t(1);
    }, false);
    const TWindowHandle dorvik = FindWindow("TDorvikFrm", "");
    if (!own || !dorvik)
        return 3;
    std::string record = EncodePointRequest({x, y, foreign ? foreign : own});
    record.resize(size, '\0');
    std::intptr_t result = 0;
    SendCopyData(dorvik, own, code, record.data(), record.size(), 20000, result);
    std::printf("result %ld replies %d %s\n", static_cast<long>(result), replies, last.c_str());
    SessionShutdown();
    return 0;
}
