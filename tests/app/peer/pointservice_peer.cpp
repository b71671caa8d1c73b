// A requester of the point service for the main window's tests:
//   pointservice_peer CODE SIZE X Y [REPLY-HANDLE] [hang | batch:N[:COUNT]]
// sends one WM_COPYDATA of SIZE bytes (X, Y and its own reply window, or
// REPLY-HANDLE when not 0) with dwData CODE to the window "TDorvikFrm" and
// prints "result R replies N X Y" (the last reply's point, "-" when none
// carried one). With "hang" the reply window prints "hung" and blocks
// until standard input ends. With "batch:N" the record is the many-point
// one of N times (X, Y), its count field COUNT when given, cut or padded
// to SIZE unless SIZE is 0; its reply prints every point ("-" for one not
// transformed, the whole reply "-" when it is not one of N results).
#include "cadlink/service/PointService.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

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
    const std::string mode = argc > 6 ? argv[6] : "";
    const bool hang = mode == "hang";
    std::size_t batch = 0, count = 0;
    if (mode.rfind("batch:", 0) == 0) {
        char* end = nullptr;
        batch = std::strtoul(mode.c_str() + 6, &end, 10);
        count = *end == ':' ? std::strtoul(end + 1, nullptr, 10) : batch;
    }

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
        if (batch > 0) {
            std::vector<double> xy;
            bool transformed = false;
            last = "-";
            if (DecodePointBatchReply(m.copyData->lpData, m.copyData->cbData, batch, xy, transformed)) {
                last.clear();
                for (std::size_t k = 0; k < xy.size(); k += 2)
                    last += (k ? " " : "") + (std::isfinite(xy[k]) ? Text(xy[k]) + " " + Text(xy[k + 1]) : "-");
            }
            return std::intptr_t(1);
        }
        double rx = 0, ry = 0;
        last = DecodePointReply(m.copyData->lpData, m.copyData->cbData, rx, ry) ? Text(rx) + " " + Text(ry)
                                                                                : std::string("-");
        return std::intptr_t(1);
    }, false);
    const TWindowHandle dorvik = FindWindow("TDorvikFrm", "");
    if (!own || !dorvik)
        return 3;
    std::string record = EncodePointRequest({x, y, foreign ? foreign : own});
    if (batch > 0) {
        std::vector<double> xy;
        for (std::size_t k = 0; k < batch; ++k)
            xy.insert(xy.end(), {x, y});
        // Encoded within the bound, then given the count asked for.
        record = EncodePointBatchRequest(foreign ? foreign : own, std::vector<double>(xy.begin(), xy.begin() + 2));
        record.resize(PointBatchHeaderSize);
        for (double v : xy)
            record.append(reinterpret_cast<const char*>(&v), sizeof v);
        for (int i = 0; i < 4; ++i)
            record[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    }
    if (batch == 0 || size > 0)
        record.resize(size, '\0');
    std::intptr_t result = 0;
    SendCopyData(dorvik, own, code, record.data(), record.size(), 20000, result);
    std::printf("result %ld replies %d %s\n", static_cast<long>(result), replies, last.c_str());
    SessionShutdown();
    return 0;
}
