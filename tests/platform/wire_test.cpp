/*
 * Tests the call-frame codec. EncodeCall writes a frame of a 4-byte length followed by a body,
 * DecodeCall and CheckFrameBody read bodies, and TWireSplitter cuts frames out of a byte stream.
 * Body strips the length prefix, so tests work on bodies directly. Malformed or oversized bodies
 * must throw EWireError, and the writer refuses the same depth and item limits with EAutoError.
 */
#include "SessionFixture.h"

#include "platform/AutoWire.h"

#include <gtest/gtest.h>

namespace {

std::string Body(const std::string& frame)
{
    return frame.substr(4);
}

// Wraps the double 1.0 in depth one-element arrays. Depth 0 gives the bare double.
TVariant Nested(int depth)
{
    TVariant v(1.0);
    for (int i = 0; i < depth; ++i) {
        TVarArray a;
        a.items.push_back(v);
        v = TVariant::Array(a);
    }
    return v;
}

TEST(Wire, VariantsSurviveACallFrame)
{
    TVarArray mixed;
    // A negative lower bound, together with items of different kinds, checks that bounds and
    // nested arrays are carried.
    mixed.lowerBound = -2;
    mixed.items = {TVariant(std::int32_t(7)), TVariant("a"), TVariant::DoubleArray({2.5}, 1)};
    const TAutoArgs values = {TVariant(),
                              TVariant::Null(),
                              TVariant(true),
                              TVariant(std::int32_t(-5)),
                              TVariant(std::int64_t(1) << 40),
                              TVariant(-0.125),
                              TVariant(std::string("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\0x", 12)),
                              TVariant::DoubleArray({1.5, -3, 1e300}, 1),
                              TVariant::Array(mixed),
                              TVariant(TAutoObjectPtr())};
    TCallFrame f;
    f.callId = 77;
    f.op = TCallOp::Put;
    f.objId = 9;
    f.name = "Value";
    f.args = values;
    f.value = TVariant("put");
    const std::string body = Body(EncodeCall(f, nullptr));
    TWireReader r(body);
    ASSERT_EQ(r.Kind(), TFrameKind::Call);
    TCallFrame back = DecodeCall(r);
    EXPECT_EQ(back.callId, 77u);
    EXPECT_EQ(back.op, TCallOp::Put);
    EXPECT_EQ(back.objId, 9u);
    EXPECT_EQ(back.name, "Value");
    EXPECT_EQ(Describe(back.value), "str:put");
    ASSERT_EQ(back.args.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(Describe(back.args[i]), Describe(values[i])) << i;
}

TEST(Wire, MalformedBodiesAreRefused)
{
    TCallFrame call;
    call.name = "Add";
    call.args = {TVariant(1.0)};
    // good is a one-argument call. The cases below patch its bytes at fixed offsets.
    const std::string good = Body(EncodeCall(call, nullptr));
    // Byte 25 is the argument count, 29 the first argument's type.
    auto patched = [&](size_t at, std::string bytes) {
        // Overwrites bytes starting at offset at. The body keeps its length unless the patch runs
        // past the end.
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    TCallFrame deep;
    deep.args = {Nested(kWireMaxDepth + 2)};
    // The writer would refuse to encode this depth, so the body is built by hand. One 10-byte
    // prefix is repeated kWireMaxDepth + 2 times in front of the original argument bytes.
    std::string tooDeep = good.substr(0, 29);
    for (int i = 0; i < kWireMaxDepth + 2; ++i)
        tooDeep += std::string("\x08\0\0\0\0\0\x01\0\0\0", 10);
    tooDeep += good.substr(29);
    TCallFrame longName;
    longName.name = "Add";
    std::string named = Body(EncodeCall(longName, nullptr));
    named[18] = '\x7F';  // name length far beyond the body
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"unknown kind", std::string("\x0A", 1)},
        {"Bye with a byte", std::string("\x09x", 2)},
        {"truncated", good.substr(0, good.size() - 3)},
        {"trailing byte", good + "x"},
        {"unknown operation", patched(9, std::string("\x09", 1))},
        {"argument count", patched(25, std::string("\xFF\xFF\xFF\x7F", 4))},
        {"unknown type", patched(29, std::string("\x2A", 1))},
        {"Boolean of 7", patched(29, std::string("\x02\x07", 2)).substr(0, good.size() - 7)},
        {"string beyond the body", named},
        {"array count", patched(29, std::string("\x08\0\0\0\0\0\xFF\xFF\xFF\x0F", 10))},
        {"nested too deep", tooDeep},
    };
    EXPECT_THROW(EncodeCall(deep, nullptr), EAutoError) << "the writer keeps the same bound";
    for (const auto& c : cases)
        EXPECT_THROW(CheckFrameBody(c.body), EWireError) << c.what;
    // The unpatched body, a bare Bye, and a value exactly kWireMaxDepth deep are all accepted, so
    // the depth limit is inclusive.
    EXPECT_NO_THROW(CheckFrameBody(good));
    EXPECT_NO_THROW(CheckFrameBody(std::string("\x09", 1))) << "Bye";
    TCallFrame atLimit;
    atLimit.args = {Nested(kWireMaxDepth)};
    EXPECT_NO_THROW(CheckFrameBody(Body(EncodeCall(atLimit, nullptr))));
}

// A call whose one argument is an array of count values of one byte each
// (Empty), as many as the count says.
std::string EmptyItems(std::uint32_t count)
{
    TCallFrame call;
    call.name = "Add";
    call.args = {TVariant::Array(TVarArray{})};
    std::string body = Body(EncodeCall(call, nullptr));
    // Overwrites the last four bytes, which hold the empty array's count, lowest byte first. For
    // example, 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        body[body.size() - 4 + static_cast<size_t>(i)] = static_cast<char>(count >> (8 * i));
    return body + std::string(count, '\0');
}

TEST(Wire, ValuesOfAFrameAreBoundedBeforeTheyAreMade)
{
    // A value of one byte would otherwise cost a hundred times that decoded.
    EXPECT_NO_THROW(CheckFrameBody(EmptyItems(1000)));
    EXPECT_THROW(CheckFrameBody(EmptyItems(kWireMaxItems)), EWireError) << "with the argument one too many";
    EXPECT_THROW(CheckFrameBody(EmptyItems(kWireMaxFrame - 64)), EWireError);
    // The writer keeps the same bound.
    TVarArray many;
    // kWireMaxItems items plus the array holding them come to one more than the limit.
    many.items.resize(kWireMaxItems);
    TCallFrame call;
    call.args = {TVariant::Array(many)};
    EXPECT_THROW(EncodeCall(call, nullptr), EAutoError);
}

TEST(Wire, SplitterBoundsTheLength)
{
    TWireSplitter s;
    const std::string frame = EncodeMsgReply(5, true, -1);
    // Three bytes are not even a full length prefix, so Next yields nothing yet.
    s.Feed(frame.data(), 3);
    std::string body;
    EXPECT_FALSE(s.Next(body));
    s.Feed(frame.data() + 3, frame.size() - 3);
    ASSERT_TRUE(s.Next(body));
    // Once the rest arrives, Next returns the body without its 4-byte length.
    EXPECT_EQ(body, frame.substr(4));
    // A zero length and an all-ones length both throw. So the splitter neither yields an empty
    // body nor waits for about 4 GB.
    for (const std::string& len : {std::string("\0\0\0\0", 4), std::string("\xFF\xFF\xFF\xFF", 4)}) {
        TWireSplitter bad;
        bad.Feed(len.data(), len.size());
        EXPECT_THROW(bad.Next(body), EWireError);
    }
}

} // namespace
