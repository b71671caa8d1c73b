// The session's wire decoder over any byte stream: frames are cut and
// decoded without crashing or unbounded allocation, a malformed one raises
// EWireError, and a call that decodes encodes to a frame that decodes to
// the same encoding again. Frames near the length bound are
// fuzz_wire_large's: one of them costs a second here.
#include "fuzz/FuzzScratch.h"

#include "platform/AutoWire.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
