// The session's wire splitter and decoder on frames near the length
// bound: bytes 0-2 of the input give a repeat count (little-endian), byte 3
// where the head ends in the rest; the frame's body is the head followed
// by the tail repeated that often, up to the bound and one byte past it.
// A frame within the bound is cut whole and decodes or raises EWireError;
// one past it raises.
#include "fuzz/FuzzScratch.h"

#include "platform/AutoWire.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::size_t repeats = data[0] | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16;
    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t cut = std::min<std::size_t>(data[3], rest.size());
    const std::string tail = rest.substr(cut);
    std::string body = rest.substr(0, cut);
    const std::size_t limit = std::size_t(kWireMaxFrame) + 1;
    if (repeats > 0 && !tail.empty()) {
        // Doubled rather than appended tail by tail.
        const std::size_t grown = std::min(limit, cut + repeats * tail.size());
        body.reserve(grown);
        body += tail.substr(0, grown - cut);
        while (body.size() < grown)
            body.append(body, cut, std::min(body.size() - cut, grown - body.size()));
    }
    if (body.empty())
        return 0;
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<char>(body.size() >> (8 * i));
    TWireSplitter splitter;
    splitter.Feed(frame.data(), frame.size());
    splitter.Feed(body.data(), body.size());
    std::string next;
    try {
        const bool cutOne = splitter.Next(next);
        fuzz::Check(cutOne && next == body && body.size() <= kWireMaxFrame, "a frame within the bound is cut whole");
        CheckFrameBody(next);
    } catch (const EWireError&) {
    }
    return 0;
}
