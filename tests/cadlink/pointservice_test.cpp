// The point service's record, byte for byte.
#include "cadlink/service/PointService.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string Bytes(double x, double y, std::uint64_t window, std::size_t size)
{
    std::string out(size, '\x7F');
    std::memcpy(out.data(), &x, 8);
    std::memcpy(out.data() + 8, &y, 8);
    for (std::size_t i = 16; i < size && i < 24; ++i)
        out[i] = static_cast<char>((window >> (8 * (i - 16))) & 0xFF);
    return out;
}

} // namespace

TEST(PointServiceRecord, RequestOfA64BitSenderIs25LittleEndianBytes)
{
    const TWindowHandle w = 0x4000123400ABCDEFull;
    const std::string r = EncodePointRequest({5560000.25, 7450000.5, w});
    ASSERT_EQ(r.size(), PointRequestSize64);
    std::string expected = Bytes(5560000.25, 7450000.5, w, 25);
    expected[24] = '\0';
    EXPECT_EQ(r, expected);
}

TEST(PointServiceRecord, RequestsAreReadWithinTheirSize)
{
    const TWindowHandle w = 0x4000123400ABCDEFull;
    struct TCase {
        std::size_t size;
        bool read;
        TWindowHandle window;
    } cases[] = {
        {19, false, 0},
        {20, true, 0x00ABCDEF},  // a 32-bit sender: 4 bytes
        {21, true, 0x00ABCDEF},
        {24, true, w},
        {25, true, w},
    };
    for (const TCase& c : cases) {
        const std::string bytes = Bytes(1.5, -2.25, w, c.size);
        TPointServiceData d;
        EXPECT_EQ(DecodePointRequest(bytes.data(), bytes.size(), d), c.read) << c.size;
        if (!c.read)
            continue;
        EXPECT_EQ(d.X, 1.5);
        EXPECT_EQ(d.Y, -2.25);
        EXPECT_EQ(d.ReplyWindow, c.window) << c.size;
    }
}

TEST(PointServiceRecord, ReplyIs21BytesAndAFailureIsNoPoint)
{
    const std::string ok = EncodePointReply(497955.012, 502514.992, true);
    ASSERT_EQ(ok.size(), PointReplySize);
    double x = 0, y = 0;
    ASSERT_TRUE(DecodePointReply(ok.data(), ok.size(), x, y));
    EXPECT_EQ(x, 497955.012);
    EXPECT_EQ(y, 502514.992);
    EXPECT_FALSE(DecodePointReply(ok.data(), 15, x, y));
    EXPECT_TRUE(DecodePointReply(ok.data(), 16, x, y));

    const std::string failed = EncodePointReply(0, 0, false);
    ASSERT_EQ(failed.size(), PointReplySize);
    x = y = 7;
    EXPECT_FALSE(DecodePointReply(failed.data(), failed.size(), x, y));
    EXPECT_EQ(x, 7);
}
