// The point service's record, byte for byte.
#include "cadlink/service/PointService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Bytes lays out an expected record: x and y copied as 8-byte doubles in host byte order at
// offsets 0 and 8, then the window handle low byte first at offsets 16 to 23, as far as size
// reaches. For size 20 only four handle bytes land, e.g. 0x4000123400ABCDEF gives EF CD AB 00.
std::string Bytes(double x, double y, std::uint64_t window, std::size_t size)
{
    // Every byte not written below stays 0x7F, so a reader that takes padding or a short handle's
    // missing bytes as data gives a wrong value.
    std::string out(size, '\x7F');
    std::memcpy(out.data(), &x, 8);
    std::memcpy(out.data() + 8, &y, 8);
    // Stopping at size as well as at 24 cuts the handle short, as a 32-bit sender's record would
    // be.
    for (std::size_t i = 16; i < size && i < 24; ++i)
        out[i] = static_cast<char>((window >> (8 * (i - 16))) & 0xFF);
    return out;
}

} // namespace

TEST(PointServiceRecord, RequestOfA64BitSenderIs25LittleEndianBytes)
{
    // Bits set in both halves of the handle make a reader that keeps only four bytes give a
    // different value.
    const TWindowHandle w = 0x4000123400ABCDEFull;
    const std::string r = EncodePointRequest({5560000.25, 7450000.5, w});
    ASSERT_EQ(r.size(), PointRequestSize64);
    std::string expected = Bytes(5560000.25, 7450000.5, w, 25);
    // The encoder puts a zero in the 25th byte, where Bytes would leave 0x7F.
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
    // From the same padded bytes: 19 fails, 20 to 23 give only the low four handle bytes
    // (0x00ABCDEF, so byte 20 is ignored at size 21), and 24 or more give the whole handle.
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
    // Only the first 16 bytes are needed to read the point: 15 fails, 16 succeeds.
    EXPECT_FALSE(DecodePointReply(ok.data(), 15, x, y));
    EXPECT_TRUE(DecodePointReply(ok.data(), 16, x, y));

    const std::string failed = EncodePointReply(0, 0, false);
    ASSERT_EQ(failed.size(), PointReplySize);
    x = y = 7;
    // A reply encoded as a failure decodes false and leaves x and y as they were, here 7.
    EXPECT_FALSE(DecodePointReply(failed.data(), failed.size(), x, y));
    EXPECT_EQ(x, 7);
}

TEST(PointServiceRecord, ManyPointRequestIsReadOnlyWhole)
{
    const TWindowHandle w = 0x4000123400ABCDEFull;
    const std::vector<double> xy{5560000.25, 7450000.5, -1.5, 2.25, 0, 1e300};
    // Three points follow the header. The header starts with the count as four little-endian
    // bytes, then the handle's eight bytes low first, as the next two checks show.
    const std::string r = EncodePointBatchRequest(w, xy);
    ASSERT_EQ(r.size(), PointBatchHeaderSize + 16 * 3);
    EXPECT_EQ(r.substr(0, 4), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(r.substr(4, 8), std::string("\xEF\xCD\xAB\x00\x34\x12\x00\x40", 8));
    TWindowHandle back = 0;
    std::vector<double> read;
    ASSERT_TRUE(DecodePointBatchRequest(r.data(), r.size(), back, read));
    EXPECT_EQ(back, w);
    EXPECT_EQ(read, xy);

    // A count that is not the points', out of bounds, or a size not the count's.
    auto withCount = [&](std::uint32_t count, std::size_t points) {
        // withCount encodes max(points, 1) points of 3.0, trims the bytes to the header plus 16
        // per point, then overwrites the count. Zero points still encode one point, since no
        // points encode to an empty string, and the trim leaves a bare header.
        std::string b = EncodePointBatchRequest(w, std::vector<double>(2 * std::max<std::size_t>(points, 1), 3.0));
        b.resize(PointBatchHeaderSize + 16 * points);
        std::memcpy(b.data(), &count, 4);
        return b;
    };
    struct TCase {
        const char* name;
        std::string bytes;
        bool read;
    } cases[] = {
        {"the bound", withCount(PointBatchMax, PointBatchMax), true},
        {"over the bound", withCount(PointBatchMax + 1, PointBatchMax + 1), false},
        {"none", withCount(0, 0), false},
        {"count above", withCount(3, 2), false},
        {"count below", withCount(2, 3), false},
        {"a byte short", r.substr(0, r.size() - 1), false},
        {"a byte over", r + '\0', false},
        {"header cut", r.substr(0, 11), false},
        {"a huge count", withCount(0xFFFFFFFFu, 1), false},
    };
    // PointBatchMax passes and one more fails even with matching bytes. A count of zero fails, as
    // does a count that disagrees with the byte length either way, a size one byte off, a header
    // of 11 bytes, or a count of 0xFFFFFFFF over one point's bytes.
    for (const TCase& c : cases)
        EXPECT_EQ(DecodePointBatchRequest(c.bytes.data(), c.bytes.size(), back, read), c.read) << c.name;
    // A null buffer fails even though it claims 60 bytes.
    EXPECT_FALSE(DecodePointBatchRequest(nullptr, 60, back, read));
    // What cannot be read is not written either.
    EXPECT_EQ(EncodePointBatchRequest(w, {}), "");
    EXPECT_EQ(EncodePointBatchRequest(w, {1, 2, 3}), "");
    EXPECT_EQ(EncodePointBatchRequest(w, std::vector<double>(2 * (PointBatchMax + 1), 1.0)), "");
}

TEST(PointServiceRecord, ManyPointReplyHoldsEveryResultInOrder)
{
    // The second point cannot be transformed, the routine raises for the third.
    const std::vector<double> xy{1, 2, 3, 4, 5, 6};
    int answered = 0, failed = 0;
    // Trace: (1,2) gives (20,10) and counts as answered. (3,4) returns false and (5,6) throws.
    // Both count as failed and come back as NaN pairs, so answered is 1, failed is 2, and the
    // reply is a 4-byte prefix plus 16 bytes per point.
    const std::string reply = AnswerPointBatch(
        xy,
        [](double x, double y, double& nx, double& ny) {
            if (x == 5)
                throw std::runtime_error("no");
            nx = y * 10;
            ny = x * 10;
            return x != 3;
        },
        answered, failed);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(failed, 2);
    ASSERT_EQ(reply.size(), 4u + 16 * 3);
    std::vector<double> back;
    bool transformed = true;
    // The decoder is told to expect 3 points; transformed comes out false here because two of them
    // failed.
    ASSERT_TRUE(DecodePointBatchReply(reply.data(), reply.size(), 3, back, transformed));
    EXPECT_FALSE(transformed);
    ASSERT_EQ(back.size(), 6u);
    EXPECT_EQ(back[0], 20);
    EXPECT_EQ(back[1], 10);
    for (std::size_t k = 2; k < 6; ++k)
        EXPECT_TRUE(std::isnan(back[k])) << k;

    answered = failed = 0;
    const std::string ok = AnswerPointBatch(
        {7, 8}, [](double x, double y, double& nx, double& ny) { nx = x + y; ny = x - y; return true; }, answered,
        failed);
    // The single point (7,8) gives (15,-1), and transformed is true because no point failed.
    ASSERT_TRUE(DecodePointBatchReply(ok.data(), ok.size(), 1, back, transformed));
    EXPECT_TRUE(transformed);
    EXPECT_EQ(back, (std::vector<double>{15, -1}));
    // A reply of another count or size is none.
    EXPECT_FALSE(DecodePointBatchReply(ok.data(), ok.size(), 2, back, transformed));
    EXPECT_FALSE(DecodePointBatchReply(ok.data(), ok.size() - 1, 1, back, transformed));
    std::string recounted = ok;
    // Altering the reply's first byte makes it fail to decode against the expected count of 1.
    recounted[0] = 2;
    EXPECT_FALSE(DecodePointBatchReply(recounted.data(), recounted.size(), 1, back, transformed));
}
