// The session's wire decoder over any byte stream: frames are cut and
// decoded without crashing or unbounded allocation, a malformed one raises
// EWireError, and a call that decodes encodes to a frame that decodes to
// the same encoding again. An input that starts with 0xFF grows into one
// frame of up to the length bound (and one byte past it): bytes 1-3 give
// a repeat count (little-endian), byte 4 where the head ends in the rest;
// the body is the head followed by the tail repeated that often.
#include "fuzz/FuzzScratch.h"

#include "platform/AutoWire.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

void GrownFrame(const std::uint8_t* data, std::size_t size)
{
    const std::size_t repeats = data[1] | std::size_t(data[2]) << 8 | std::size_t(data[3]) << 16;
    const std::string rest(reinterpret_cast<const char*>(data) + 5, size - 5);
    const std::size_t cut = std::min<std::size_t>(data[4], rest.size());
    const std::string tail = rest.substr(cut);
    std::string body = rest.substr(0, cut);
    const std::size_t limit = std::size_t(kWireMaxFrame) + 1;
    if (repeats > 0 && !tail.empty()) {
        // Doubled rather than appended tail by tail: a frame of millions of
        // repeats is made in a few copies.
        const std::size_t size = std::min(limit, cut + repeats * tail.size());
        body.reserve(size);
        body += tail.substr(0, size - cut);
        while (body.size() < size)
            body.append(body, cut, std::min(body.size() - cut, size - body.size()));
    }
    if (body.empty())
        return;
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<char>(body.size() >> (8 * i));
    TWireSplitter splitter;
    splitter.Feed(frame.data(), frame.size());
    splitter.Feed(body.data(), body.size());
    std::string next;
    try {
        const bool cutOne = splitter.Next(next);
        fuzz::Check(cutOne && next.size() == body.size() && body.size() <= kWireMaxFrame,
                    "a frame within the bound is cut whole");
        CheckFrameBody(next);
    } catch (const EWireError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 5 && data[0] == 0xFF) {
        GrownFrame(data, size);
        return 0;
    }
    TWireSplitter splitter;
    // Fed in two parts, as a socket may deliver it.
    size_t half = size / 2;
    std::string body;
    try {
        splitter.Feed(reinterpret_cast<const char*>(data), half);
        while (splitter.Next(body))
            CheckFrameBody(body);
        splitter.Feed(reinterpret_cast<const char*>(data) + half, size - half);
        while (splitter.Next(body))
            CheckFrameBody(body);
    } catch (const EWireError&) {
        return 0;
    }
    // The whole input once more as one body.
    const std::string whole(reinterpret_cast<const char*>(data), size);
    try {
        TWireReader r(whole);
        if (r.Kind() != TFrameKind::Call)
            return 0;
        TCallFrame f = DecodeCall(r);
        const std::string once = EncodeCall(f, nullptr);
        const std::string onceBody = once.substr(4);
        TWireReader again(onceBody);
        fuzz::Check(EncodeCall(DecodeCall(again), nullptr) == once, "a decoded call encodes differently twice");
    } catch (const EWireError&) {
    }
    return 0;
}
